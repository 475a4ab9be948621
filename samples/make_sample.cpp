// Writes the sample image of the README: an 800 x 600, 24-bit BMP of an
// evening landscape (sky, sun, mountain ranges fading with distance, a lake
// that mirrors them, a meadow in front), drawn from fixed seeds, so every
// build writes the same bytes.
//
//   make-sample OUT.bmp
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr int kHorizon = 390;  // rows from the top: the lake's far shore

struct Rgb {
  double r, g, b;
};

Rgb mix(Rgb a, Rgb b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// A small deterministic generator: the same picture on every machine.
std::uint32_t hash(std::uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  x ^= x >> 16;
  return x;
}

double noise1(double x, std::uint32_t seed) {
  const double i = std::floor(x);
  const double f = x - i;
  const double a = double(hash(std::uint32_t(std::int32_t(i)) ^ seed) & 0xffff) / 65535.0;
  const double b = double(hash(std::uint32_t(std::int32_t(i) + 1) ^ seed) & 0xffff) / 65535.0;
  const double s = f * f * (3 - 2 * f);
  return a + (b - a) * s;
}

// Fractal ridge: octaves of smooth value noise, 0 to about 1.
double ridge(double x, std::uint32_t seed) {
  double sum = 0, amp = 0.5, freq = 1.0 / 180.0;
  for (int o = 0; o < 6; ++o) {
    sum += amp * noise1(x * freq, seed + std::uint32_t(o) * 7919u);
    amp *= 0.5;
    freq *= 2.1;
  }
  return sum;
}

double grain(int x, int y, std::uint32_t seed) {
  return double(hash(std::uint32_t(x) * 73856093u ^ std::uint32_t(y) * 19349663u ^ seed) & 0xff) / 255.0 - 0.5;
}

Rgb sky(int y, int x) {
  const double t = double(y) / kHorizon;
  Rgb c = mix(Rgb{38, 52, 120}, Rgb{120, 110, 170}, t * 1.2);
  c = mix(c, Rgb{250, 170, 90}, std::pow(t, 2.2));
  // The sun, low over the right-hand mountains, with its glow.
  const double dx = x - 560.0, dy = y - 175.0;
  const double d = std::sqrt(dx * dx + dy * dy);
  c = mix(c, Rgb{255, 210, 140}, 0.55 * std::exp(-d / 90.0));
  if (d < 34) c = mix(c, Rgb{255, 245, 215}, std::min(1.0, (34 - d) / 3));
  // Thin clouds: bands of noise lit from below.
  const double band = noise1(x / 90.0 + y / 30.0, 11u) * noise1(x / 37.0, 23u);
  const double cloud = std::max(0.0, band - 0.35) * std::exp(-std::abs(y - 150.0) / 60.0);
  c = mix(c, Rgb{250, 190, 170}, cloud * 1.6);
  return c;
}

// The colour of the land at (x, y) above the horizon, or false for sky.
bool mountains(int x, int y, Rgb& out) {
  struct Range {
    double base, height;
    std::uint32_t seed;
    Rgb colour;
  };
  // Nearest last: each nearer range covers the ones behind it.
  const Range ranges[] = {
      {kHorizon - 40.0, 190, 101u, Rgb{150, 120, 160}},
      {kHorizon - 15.0, 150, 202u, Rgb{100, 80, 120}},
      {kHorizon + 0.0, 95, 303u, Rgb{52, 56, 78}},
  };
  bool hit = false;
  for (const Range& r : ranges) {
    const double top = r.base - r.height * ridge(x, r.seed);
    if (y < top) continue;
    const double depth = (y - top) / std::max(1.0, r.base - top + 40);
    // Lit slopes face the sun on the right.
    const double slope = ridge(x + 12, r.seed) - ridge(x - 12, r.seed);
    Rgb c = mix(r.colour, Rgb{230, 150, 120}, std::clamp(slope * 4 + 0.2, 0.0, 0.45) * (1 - depth));
    c = mix(c, Rgb{30, 36, 60}, depth * 0.5);
    out = c;
    hit = true;
  }
  return hit;
}

Rgb meadow(int x, int y) {
  const double t = double(y - 470) / (kHeight - 470);
  Rgb c = mix(Rgb{70, 90, 40}, Rgb{30, 60, 25}, t);
  c = mix(c, Rgb{200, 150, 70}, 0.25 * noise1(x / 40.0 + y / 9.0, 404u));
  const double blade = grain(x, y / 3, 505u);
  return {c.r + blade * 40, c.g + blade * 50, c.b + blade * 20};
}

Rgb pixel(int x, int y) {
  // The meadow's edge rolls a little.
  const double shore = 470 + 25 * ridge(x * 0.7, 606u);
  if (y >= shore) return meadow(x, y);
  if (y < kHorizon) {
    Rgb land;
    return mountains(x, y, land) ? land : sky(y, x);
  }
  // The lake: the scene mirrored about the horizon, rippled and darkened.
  const int dy = y - kHorizon;
  const double ripple = 3.0 * std::sin(y * 0.9 + 2.0 * noise1(x / 25.0, 707u) * 6.28) * (dy / 80.0 + 0.2);
  const int mx = std::clamp(int(x + ripple), 0, kWidth - 1);
  const int my = std::clamp(kHorizon - 1 - dy, 0, kHorizon - 1);
  Rgb land;
  Rgb c = mountains(mx, my, land) ? land : sky(my, mx);
  c = mix(c, Rgb{20, 30, 60}, 0.25 + 0.3 * dy / 100.0);
  // Glints of the sun on the water below it.
  const double glint = std::exp(-std::abs(x - 560.0 + ripple * 4) / (12.0 + dy * 0.5));
  c = mix(c, Rgb{255, 225, 170}, glint * (0.5 + 0.5 * std::sin(y * 1.7 + noise1(x / 9.0, 808u) * 4)));
  return c;
}

void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  b[at] = std::uint8_t(v);
  b[at + 1] = std::uint8_t(v >> 8);
}
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  put16(b, at, v & 0xffff);
  put16(b, at + 2, v >> 16);
}

std::uint8_t channel(double v) { return std::uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-sample OUT.bmp\n");
    return 2;
  }
  const std::uint32_t row = kWidth * 3;  // 2400: a multiple of 4, no padding
  const std::uint32_t pixels = row * kHeight;
  std::vector<std::uint8_t> file(54 + pixels, 0);
  file[0] = 'B';
  file[1] = 'M';
  put32(file, 2, std::uint32_t(file.size()));  // bfSize
  put32(file, 10, 54);                         // bfOffBits
  put32(file, 14, 40);                         // biSize
  put32(file, 18, kWidth);
  put32(file, 22, kHeight);  // positive: rows stored bottom up
  put16(file, 26, 1);        // biPlanes
  put16(file, 28, 24);       // biBitCount
  put32(file, 34, pixels);   // biSizeImage
  put32(file, 38, 2835);     // 72 dpi
  put32(file, 42, 2835);
  for (int y = 0; y < kHeight; ++y) {
    std::uint8_t* out = file.data() + 54 + std::size_t(kHeight - 1 - y) * row;
    for (int x = 0; x < kWidth; ++x) {
      const Rgb c = pixel(x, y);
      out[3 * x] = channel(c.b);
      out[3 * x + 1] = channel(c.g);
      out[3 * x + 2] = channel(c.r);
    }
  }
  std::FILE* f = std::fopen(argv[1], "wb");
  if (f == nullptr || std::fwrite(file.data(), 1, file.size(), f) != file.size() || std::fclose(f) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
