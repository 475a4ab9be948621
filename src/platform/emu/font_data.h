// The built-in font: 256 glyphs of 8 x 16 pixels in code page 866.
//
// Layout (the layout of a font file and of the adapter's character
// generator):
//   kBuiltinFont[16 * c + r]   row r (0 = top) of glyph c, bit 7 = leftmost pixel
//
// Rows 0..13 are what the graphics screen draws (8 x 14 cells): capitals in
// rows 2..10, small letters in rows 5..10, descenders down to row 13;
// box-drawing lines reach the cell edges so neighbouring cells join.
//
// The table is generated at build time from the readable glyph source
// fonts/cp866_8x16.txt (rows of "#" and "."); edit the glyphs there.
#pragma once

#include <cstdint>

namespace tavir {

inline constexpr int kBuiltinFontBytes = 4096;

extern const std::uint8_t kBuiltinFont[kBuiltinFontBytes];

}  // namespace tavir
