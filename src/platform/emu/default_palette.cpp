#include "platform/emu/default_palette.h"

namespace tavir {
namespace {

constexpr std::uint32_t bgr6(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return b * 65536 + g * 256 + r;
}

// The standard 16 colours: black, blue, green, cyan, red, magenta, brown,
// light gray, then their bright forms.
constexpr std::array<std::uint32_t, 16> kStandard16 = {
    bgr6(0, 0, 0),    bgr6(0, 0, 42),   bgr6(0, 42, 0),   bgr6(0, 42, 42),
    bgr6(42, 0, 0),   bgr6(42, 0, 42),  bgr6(42, 21, 0),  bgr6(42, 42, 42),
    bgr6(21, 21, 21), bgr6(21, 21, 63), bgr6(21, 63, 21), bgr6(21, 63, 63),
    bgr6(63, 21, 21), bgr6(63, 21, 63), bgr6(63, 63, 21), bgr6(63, 63, 63)};

constexpr std::array<std::uint32_t, 16> kGrays = {0, 5, 8, 11, 14, 17, 20, 24,
                                                  28, 32, 36, 40, 45, 50, 56, 63};

// Component levels of one hue wheel, from its minimum to its maximum:
// for each intensity (63, 28, 16) full, medium and low saturation.
constexpr std::array<std::array<std::uint32_t, 5>, 9> kWheelLevels = {{
    {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
    {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
    {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16},
}};

// Hue i of 24 around the wheel blue - magenta - red - yellow - green - cyan.
constexpr std::uint32_t wheel_entry(const std::array<std::uint32_t, 5>& l, std::size_t i) {
  if (i <= 4) return bgr6(l[i], l[0], l[4]);
  if (i <= 8) return bgr6(l[4], l[0], l[8 - i]);
  if (i <= 12) return bgr6(l[4], l[i - 8], l[0]);
  if (i <= 16) return bgr6(l[16 - i], l[4], l[0]);
  if (i <= 20) return bgr6(l[0], l[4], l[i - 16]);
  return bgr6(l[0], l[24 - i], l[4]);
}

constexpr std::array<std::uint32_t, 256> make_default_palette() {
  std::array<std::uint32_t, 256> p{};
  for (std::size_t i = 0; i < 16; ++i) p[i] = kStandard16[i];
  for (std::size_t i = 0; i < 16; ++i) p[16 + i] = bgr6(kGrays[i], kGrays[i], kGrays[i]);
  for (std::size_t w = 0; w < 9; ++w)
    for (std::size_t i = 0; i < 24; ++i) p[32 + 24 * w + i] = wheel_entry(kWheelLevels[w], i);
  return p;  // 248..255 stay black
}

constexpr std::array<std::uint32_t, 256> kDefaultPalette = make_default_palette();

}  // namespace

const std::array<std::uint32_t, 256>& default_palette() { return kDefaultPalette; }

}  // namespace tavir
