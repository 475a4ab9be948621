#include "support/resample_reference.h"

namespace tavir::test {

namespace {

int channels(int bits) { return bits == 24 ? 3 : 1; }

unsigned channel(std::uint32_t value, int bits, int c) {
  return bits == 24 ? (value >> (8 * c)) & 255 : value;
}

// Truncated mean of the n x n block with lower left pixel (x0, r0), per
// channel for 24-bit.
std::uint32_t block_mean(const Image& src, int x0, int r0, int n) {
  std::uint32_t mean = 0;
  for (int c = 0; c < channels(src.bits); ++c) {
    unsigned s = 0;
    for (int r = r0; r < r0 + n; ++r)
      for (int x = x0; x < x0 + n; ++x) s += channel(src.get(x, r), src.bits, c);
    mean |= (s / unsigned(n * n)) << (8 * c);
  }
  return mean;
}

}  // namespace

// 24- and 8-bit blocks start at row H - H'n (the lowest rows are dropped) and
// across line keeps a block's top row; 4-bit blocks start at row 0 and
// across line keeps a block's bottom row.
Image reduced(const Image& src, int n, bool summary) {
  Image t(src.width / n, src.height / n, src.bits);
  t.palette = src.palette;
  const bool four = src.bits == 4;
  const int first = four ? 0 : src.height - t.height * n;
  for (int b = 0; b < t.height; ++b) {
    const int r = first + b * n;
    for (int j = 0; j < t.width; ++j)
      t.set(j, b, summary ? block_mean(src, j * n, r, n) : src.get(j * n, four ? r : r + n - 1));
  }
  return t;
}

Image enlarged(const Image& src, int n) {
  Image t(src.width * n, src.height * n, src.bits);
  t.palette = src.palette;
  for (int y = 0; y < t.height; ++y)
    for (int x = 0; x < t.width; ++x) t.set(x, y, src.get(x / n, y / n));
  return t;
}

}  // namespace tavir::test
