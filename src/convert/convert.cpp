// The format change dispatcher and the rules shared by its conversions.
#include "convert/convert.h"

#include <numeric>

#include "convert/colour.h"
#include "convert/convert_steps.h"

namespace tavir {

namespace {

constexpr std::uint32_t kBlack = 0;

// Gray weights: the single-precision numbers nearest to 0.33, 0.56 and 0.11.
constexpr double kRedWeight = double(0.33f);
constexpr double kGreenWeight = double(0.56f);
constexpr double kBlueWeight = double(0.11f);

// The weighted channel values, so that a gray value is two additions.
// Each product is the same double the direct formula forms.
struct GrayParts {
  std::array<double, 256> red{}, green{}, blue{};
  constexpr GrayParts() {
    for (int v = 0; v < 256; ++v) {
      red[std::size_t(v)] = kRedWeight * v;
      green[std::size_t(v)] = kGreenWeight * v;
      blue[std::size_t(v)] = kBlueWeight * v;
    }
  }
};
constexpr GrayParts kGrayParts;

// Channel classes of the fixed-table rules.
enum ChannelClass : int { kZero = 0, kDark = 1, kFull = 2, kOther = 3 };

constexpr int channel_class(std::uint32_t v) {
  if (v == 0) return kZero;
  if (v == 170 || v == 171) return kDark;  // 170 counts as dark although the table holds 171
  if (v == 255) return kFull;
  return kOther;
}

constexpr int class_key(int red, int green, int blue) { return red * 16 + green * 4 + blue; }

// The fixed index of a non-gray colour by its channel classes, or -1 for the
// cube index.
struct SpecialColours {
  std::array<std::int16_t, 64> index{};
  constexpr SpecialColours() {
    for (auto& i : index) i = -1;
    index[class_key(kDark, kDark, kDark)] = 248;
    index[class_key(kZero, kZero, kDark)] = 242;
    index[class_key(kZero, kZero, kFull)] = 249;
    index[class_key(kZero, kDark, kZero)] = 243;
    index[class_key(kZero, kFull, kZero)] = 250;
    index[class_key(kDark, kZero, kZero)] = 245;
    index[class_key(kFull, kZero, kZero)] = 252;
    index[class_key(kZero, kFull, kFull)] = 251;
    index[class_key(kFull, kFull, kZero)] = 254;
    index[class_key(kFull, kZero, kFull)] = 253;
    index[class_key(kZero, kDark, kDark)] = 244;
    index[class_key(kDark, kZero, kDark)] = 246;
    index[class_key(kDark, kDark, kZero)] = 247;
  }
};
constexpr SpecialColours kSpecial;

// Per channel value: its class and its cube level (0 to 5).
struct ChannelRules {
  std::array<std::uint8_t, 256> cls{}, level{}, gray{};
  constexpr ChannelRules() {
    for (int v = 0; v < 256; ++v) {
      cls[std::size_t(v)] = std::uint8_t(channel_class(std::uint32_t(v)));
      level[std::size_t(v)] = std::uint8_t(v < 16 ? 0 : (v - 16) / 40);
      gray[std::size_t(v)] = std::uint8_t(v == 0 ? 0 : v == 255 ? 255 : 217 + (v - 4) / 12);
    }
  }
};
constexpr ChannelRules kRules;

}  // namespace

std::array<std::uint32_t, 256> fixed_palette() {
  std::array<std::uint32_t, 256> p{};
  for (std::uint32_t i = 0; i < 6; ++i)
    for (std::uint32_t j = 0; j < 6; ++j)
      for (std::uint32_t k = 0; k < 6; ++k)
        p[1 + 36 * i + 6 * j + k] = colour_value(55 + 40 * i, 55 + 40 * j, 55 + 40 * k);
  for (std::uint32_t m = 1; m <= 21; ++m) p[216 + m] = colour_value(12 * m + 3, 12 * m + 3, 12 * m + 3);
  const std::uint32_t tail[14][3] = {{0, 0, 171},   {0, 171, 0},   {0, 171, 171}, {171, 0, 0}, {171, 0, 171},
                                     {171, 171, 0}, {171, 171, 171}, {0, 0, 255},   {0, 255, 0}, {0, 255, 255},
                                     {255, 0, 0},   {255, 0, 255}, {255, 255, 0}, {255, 255, 255}};
  for (int i = 0; i < 14; ++i) p[242 + std::size_t(i)] = colour_value(tail[i][0], tail[i][1], tail[i][2]);
  p[0] = kBlack;
  return p;
}

int fixed_index(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
  if (red == green && green == blue) return kRules.gray[red];
  const int special = kSpecial.index[std::size_t(class_key(kRules.cls[red], kRules.cls[green], kRules.cls[blue]))];
  if (special >= 0) return special;
  return 1 + 36 * kRules.level[red] + 6 * kRules.level[green] + kRules.level[blue];
}

int gray_value(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
  // Non-negative, so the truncation is the floor.
  return int(kGrayParts.red[red] + kGrayParts.green[green] + kGrayParts.blue[blue]);
}

int nearest_of_16(const std::array<std::uint32_t, 16>& palette16, std::uint32_t colour) {
  auto centre = [](std::uint32_t v) { return std::int32_t(16 * (v / 16) + 8); };
  const std::int32_t r = centre(red_of(colour)), g = centre(green_of(colour)), b = centre(blue_of(colour));
  std::int32_t best = 999999999;
  int result = 0;
  for (int f = 0; f < 16; ++f) {
    const std::uint32_t p = palette16[std::size_t(f)];
    const std::int32_t db = std::int32_t(blue_of(p)) - b, dg = std::int32_t(green_of(p)) - g,
                       dr = std::int32_t(red_of(p)) - r;
    const std::int32_t d = db * db + dg * dg + dr * dr;
    if (d < best) {
      best = d;
      result = f;
    }
  }
  return result;
}

void sort_ranks(std::int32_t* count, std::uint32_t* colour, std::int32_t* number, int n) {
  std::vector<int> order(static_cast<std::size_t>(n));
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [count](int a, int b) { return count[a] > count[b]; });
  const std::vector<std::int32_t> old_count(count, count + n), old_number(number, number + n);
  const std::vector<std::uint32_t> old_colour(colour, colour + n);
  for (int rank = 0; rank < n; ++rank) {
    const auto from = std::size_t(order[std::size_t(rank)]);
    count[rank] = old_count[from];
    colour[rank] = old_colour[from];
    number[rank] = old_number[from];
  }
}

void ColourIndex::clear() { position_.fill(-1); }

int ColourIndex::find(std::uint32_t value) const {
  for (std::uint32_t s = slot_of(value);; s = (s + 1) % kSlots) {
    if (position_[s] < 0) return -1;
    if (key_[s] == value) return position_[s];
  }
}

void ColourIndex::insert(std::uint32_t value, int position) {
  std::uint32_t s = slot_of(value);
  while (position_[s] >= 0) s = (s + 1) % kSlots;
  key_[s] = value;
  position_[s] = std::int16_t(position);
}

void read_colour_table(ProgramState& state, std::uint32_t* table, int count) {
  std::array<std::uint8_t, 4 * 256> bytes{};
  read_source_bytes(state, 1, kBmpHeaderBytes, bytes.data(), 4 * std::size_t(count));
  for (int i = 0; i < count; ++i) table[i] = entry_value(&bytes[4 * std::size_t(i)]);
}

void write_colour_table(ProgramState& state, const std::uint32_t* table, int count) {
  std::array<std::uint8_t, 4 * 256> bytes{};
  for (int i = 0; i < count; ++i) put_entry(&bytes[4 * std::size_t(i)], table[i]);
  write_target_bytes(state, bytes.data(), 4 * std::size_t(count));
}

void convert_format(ProgramState& state) {
  state.palette16.fill(0);
  std::fill_n(state.palette256.begin(), 256, 0u);
  std::fill_n(state.colour_list.begin(), 256, 0.0);
  state.cell_colour.fill(0);
  state.used_list.fill(0);
  switch (state.src_header.bi_bit_count()) {
    case 4: convert_4_to_8(state); break;
    case 8: convert_8_to_4(state); break;
    case 24: convert_24_to_8(state); break;
    default: break;  // the BMP layer refuses other bit counts
  }
}

}  // namespace tavir
