// The fixed-table index and the gray value: per-pixel rules, inline so
// that the row loops of the format change do not call out per pixel.
#pragma once

#include <array>
#include <cstdint>

namespace tavir {

namespace colour_rules {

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
inline constexpr GrayParts kGrayParts;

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
    constexpr int rules[13][4] = {
        // red, green, blue, index
        {kDark, kDark, kDark, 248}, {kZero, kZero, kDark, 242}, {kZero, kZero, kFull, 249},
        {kZero, kDark, kZero, 243}, {kZero, kFull, kZero, 250}, {kDark, kZero, kZero, 245},
        {kFull, kZero, kZero, 252}, {kZero, kFull, kFull, 251}, {kFull, kFull, kZero, 254},
        {kFull, kZero, kFull, 253}, {kZero, kDark, kDark, 244}, {kDark, kZero, kDark, 246},
        {kDark, kDark, kZero, 247},
    };
    for (auto& i : index) i = -1;
    for (const auto& rule : rules) index[std::size_t(class_key(rule[0], rule[1], rule[2]))] = std::int16_t(rule[3]);
  }
};
inline constexpr SpecialColours kSpecial;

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
inline constexpr ChannelRules kRules;

}  // namespace colour_rules

// The index of (red, green, blue) in the fixed table, by the direct rules.
inline int fixed_index(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
  using namespace colour_rules;
  if (red == green && green == blue) return kRules.gray[red];
  const int special = kSpecial.index[std::size_t(class_key(kRules.cls[red], kRules.cls[green], kRules.cls[blue]))];
  if (special >= 0) return special;
  return 1 + 36 * kRules.level[red] + 6 * kRules.level[green] + kRules.level[blue];
}

// floor(0.33 R + 0.56 G + 0.11 B): single-precision weights, double
// products and sums in that order. 0 to 255.
inline int gray_value(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
  using colour_rules::kGrayParts;
  // Non-negative, so the truncation is the floor.
  return int(kGrayParts.red[red] + kGrayParts.green[green] + kGrayParts.blue[blue]);
}

namespace colour_rules {

// The same gray value in integers. Each weight is a multiple of 2^-27 (the
// last mantissa bit of 0.11f; 0.33f and 0.56f have coarser ones), so every
// product and both sums of gray_value are multiples of 2^-27 below 2^8 and
// exact in a double's 53 bits: the double sum equals the integer sum
// scaled by 2^-27, and its floor is the integer sum shifted right by 27.
inline constexpr int kGrayShift = 27;
constexpr std::uint64_t scaled_weight(double weight) { return std::uint64_t(weight * double(1ull << kGrayShift)); }
static_assert(double(scaled_weight(kRedWeight)) == kRedWeight * double(1ull << kGrayShift));
static_assert(double(scaled_weight(kGreenWeight)) == kGreenWeight * double(1ull << kGrayShift));
static_assert(double(scaled_weight(kBlueWeight)) == kBlueWeight * double(1ull << kGrayShift));

struct ScaledGrayParts {
  std::array<std::uint64_t, 256> red{}, green{}, blue{};
  constexpr ScaledGrayParts() {
    for (std::uint64_t v = 0; v < 256; ++v) {
      red[v] = scaled_weight(kRedWeight) * v;
      green[v] = scaled_weight(kGreenWeight) * v;
      blue[v] = scaled_weight(kBlueWeight) * v;
    }
  }
};
inline constexpr ScaledGrayParts kScaledGrayParts;

}  // namespace colour_rules

// gray_value in integer arithmetic, for the row loops; the tests compare
// both over the whole 24-bit domain.
inline int gray_value_scaled(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
  using colour_rules::kScaledGrayParts;
  return int((kScaledGrayParts.red[red] + kScaledGrayParts.green[green] + kScaledGrayParts.blue[blue]) >>
             colour_rules::kGrayShift);
}

}  // namespace tavir
