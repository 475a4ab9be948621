// The 16 x 16 x 16 colour cells of the format change, over the colour values
// of format/colour_value.h.
//
// Cells: a pixel (red, green, blue) lies in cell r4 * 256 + g4 * 16 + b4 with
// r4 = red / 16, g4 = green / 16, b4 = blue / 16 (0 to 4095); the cell's
// centre is the colour (16 * r4 + 8, 16 * g4 + 8, 16 * b4 + 8).
#pragma once

#include <cstdint>

#include "format/colour_value.h"

namespace tavir {

inline constexpr int kCellCount = 4096;

constexpr int cell_of(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
  return int((red >> 4) << 8 | (green >> 4) << 4 | (blue >> 4));
}
// The cell of a colour value (its fourth byte ignored).
constexpr int cell_of_value(std::uint32_t colour) {
  return int((colour >> 12 & 0xf00) | (colour >> 8 & 0xf0) | (colour >> 4 & 0xf));
}
constexpr std::uint32_t cell_centre(int cell) {
  return colour_value(16 * std::uint32_t(cell >> 8) + 8, 16 * std::uint32_t((cell >> 4) & 15) + 8,
                      16 * std::uint32_t(cell & 15) + 8);
}

}  // namespace tavir
