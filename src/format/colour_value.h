// Colour values: one unsigned 32-bit word laid out exactly like a BMP
// colour-table entry read as a little-endian word:
//
//   bits  0.. 7  blue      bits 16..23  red
//   bits  8..15  green     bits 24..31  the entry's fourth byte (0 in
//                                       ordinary files)
//
// so blue + 256 * green + 65536 * red, and the same value written as 4
// little-endian bytes is the entry of a colour table. Splitting a value into
// channels ignores the fourth byte; comparisons of whole values keep it.
#pragma once

#include <cstdint>

namespace tavir {

constexpr std::uint32_t colour_value(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
  return blue | (green << 8) | (red << 16);
}
constexpr std::uint32_t blue_of(std::uint32_t colour) { return colour & 255; }
constexpr std::uint32_t green_of(std::uint32_t colour) { return (colour >> 8) & 255; }
constexpr std::uint32_t red_of(std::uint32_t colour) { return (colour >> 16) & 255; }

// The colour-table entry at `bytes` (4 bytes, little-endian) and back.
constexpr std::uint32_t entry_value(const std::uint8_t* bytes) {
  return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
         std::uint32_t(bytes[3]) << 24;
}
constexpr void put_entry(std::uint8_t* bytes, std::uint32_t colour) {
  for (int i = 0; i < 4; ++i) bytes[i] = std::uint8_t(colour >> (8 * i));
}

// The colour value of the 24-bit pixel at `bytes` (blue, green, red).
constexpr std::uint32_t pixel_value(const std::uint8_t* bytes) {
  return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16;
}

}  // namespace tavir
