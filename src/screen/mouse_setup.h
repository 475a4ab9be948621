// mouse_setup: the one place that configures the mouse driver (state.pc->mouse()).
//
// mouse_setup(state, pairs, masks, command, char_code, status)
//   command 0: resets the driver; status -1 = a mouse is present, 0 = none
//   (the start-up stores it in state.mouse_present). Any other command does
//   nothing (status 0) while state.mouse_present is 0, and otherwise applies,
//   in this order, what its bits name:
//     bits 0-1  mode: 0 no pointer shape, values passed unconverted and
//               unchecked; 1 text screen; 2 graphics, shape built from the
//               style; 3 graphics, shape taken from `masks` as given
//     bits 2-4  style 1..6 (modes 1 and 2)
//     bit 5  (32)  ratio from pair 1 (driver function 15), each 1..128
//     bit 7  (128) horizontal range from pair 3 (function 7)
//     bit 8  (256) vertical range from pair 4 (function 8)
//     bit 6  (64)  position from pair 2 (function 4)
//     bit 9  (512) pairs 2 to 4 are 1-based text cells
//   then the hot spot from pair 5 (modes 2, 3) and the pointer shape.
//   Pairs pack two numbers as first * 2000 + second; unpacking floors, so
//   46024 is (23, 24) and -1 is (-1, 1999). Pair 5 holds hot spot + 16.
//
//   Cells become driver coordinates, then each value is checked on its own:
//     mode      x, min x   max x    y, min y   max y     valid x   valid y
//     1 text    8v - 8     8v - 8   8v - 8     8v - 8    0..632    0..192
//     2, 3      8v - 8     8v - 1   14v - 14   14v - 1   0..640    0..480
//
//   Status (a failed check ends the call; settings made before it stay):
//     -1 done (command 0: mouse present)
//      0 no mouse (command 0: none found)
//      1 the pair table is not indexed 1 to 5      } fixed-size tables make
//      2 the mask table is not indexed 0 to 31     } these three impossible;
//     10 font_table cannot hold the glyphs         } kept for the callers
//      3 a ratio outside 1..128
//      4 a horizontal range end outside the screen
//      5 a vertical range end outside the screen
//      6 a position outside the screen
//      7 a hot-spot component outside 0..32
//      8 char_code outside 0..255 (modes 1 and 2)
//      9 style 0 or 7 (modes 1 and 2)
//
//   Text pointer (mode 1), c = char_code: screen mask / pointer mask
//     1 FFFFh / FF00h      2 FF00h / FF00h + c   3 FF00h / F000h + c
//     4 FF00h / 0F00h + c  5 0000h / F000h + c   6 0000h / 0F00h + c
//   Graphics pointer (mode 2): rows 0 and 15 transparent; rows 1 to 14 cover
//   pixel columns 4 to 11, g = glyph row r - 1 of c from font_table, shifted
//   left by 4: screen mask / pointer mask
//     1 FFFFh / 0FF0h      2 F00Fh / F00Fh       3 FFFFh / g XOR 0FF0h
//     4 FFFFh / g          5 F00Fh / g XOR 0FF0h 6 F00Fh / g
//
// mouse_show(state), mouse_hide(state): driver functions 1 and 2, only while
// state.mouse_present is non-zero.
//
// Example (the operation menu: block pointer, ranges of columns 1..80 and
// rows 1..34; the command is 902):
//   PointerMasks masks{};
//   mouse_setup(state, state.mouse_pairs, masks,
//               kMouseInCells | kMouseXRange | kMouseYRange | mouse_style(1) | kMouseGraphics, 0, status);
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tavir {

struct ProgramState;

// Slots 1 to 5 (slot 0 unused): ratio, position, x range, y range, hot spot.
using MousePairs = std::array<std::int32_t, 6>;
inline constexpr std::size_t kPairRatio = 1;
inline constexpr std::size_t kPairPosition = 2;
inline constexpr std::size_t kPairXRange = 3;
inline constexpr std::size_t kPairYRange = 4;
inline constexpr std::size_t kPairHotSpot = 5;

// A pair: first * 2000 + second (a range: its low end first).
constexpr std::int32_t mouse_pair(int first, int second) { return first * 2000 + second; }
// The hot-spot pair holds the hot spot + 16 in each component.
constexpr std::int32_t hot_spot_pair(int x, int y) { return mouse_pair(x + 16, y + 16); }

// The bits of a command (0 resets the driver).
inline constexpr std::int16_t kMouseText = 1;      // mode 1, text screen
inline constexpr std::int16_t kMouseGraphics = 2;  // mode 2, shape from the style
inline constexpr std::int16_t kMouseMasks = 3;     // mode 3, shape from `masks`
constexpr std::int16_t mouse_style(int style) { return std::int16_t(style * 4); }  // 1..6
inline constexpr std::int16_t kMouseRatio = 32;
inline constexpr std::int16_t kMousePosition = 64;
inline constexpr std::int16_t kMouseXRange = 128;
inline constexpr std::int16_t kMouseYRange = 256;
inline constexpr std::int16_t kMouseInCells = 512;
// Words 0..15 screen mask, 16..31 pointer mask of rows 0..15; bit 15 leftmost.
using PointerMasks = std::array<std::uint16_t, 32>;

void mouse_setup(ProgramState& state, const MousePairs& pairs, PointerMasks& masks,
                 std::int16_t command, std::int16_t char_code, std::int16_t& status);
void mouse_show(ProgramState& state);
void mouse_hide(ProgramState& state);

}  // namespace tavir
