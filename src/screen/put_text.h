// put_text, the one way the program writes text on the screen, in the
// 80 x 25 text mode (through the video BIOS calls of the adapter) and in the
// 16-colour graphics modes (drawing glyphs of font_table, see font.h).
//
// put_text(state, text, a, b, fg, bg, screen, status)
//   text    code-page-866 bytes
//   screen  0..3 text mode, display page `screen`;
//           -1..-9 graphics, a = row 1..34, b = column 1..80 (cells 8 x 14);
//           -10 and below graphics, (a, b) = the pixel the first cell is
//           centred on: the cell's top-left pixel is (a - 3, b - 7)
//   fg      0..15
//   bg      0..15 opaque background behind the whole text;
//           -1..-16 background |bg| mod 16 behind non-blanks only, blanks
//           leave the screen as it is;
//           graphics only: -17..-32 glyph pixels XOR-ed with fg (so the same
//           call twice restores the screen); -33 and below glyph pixels set
//           to fg, nothing else touched
//
// Text mode writes the cells with attribute 16 * background + fg and leaves
// the page's cursor one column behind the text. Graphics draws rows 0..13 of
// each glyph (the first 7 words); the mouse pointer is not hidden.
//
// status (callers pass state.text_status): -1 drawn (also for ""); 0 low
// memory (never on this machine); 1 `screen` does not fit the video mode;
// 2 position off the screen; 3 text does not end in column 80 (pixel form:
// inside the 640-pixel width); 4 colour out of range; 5 font_table missing.
// A refused call draws nothing.
//
// Example: the progress line of the interactive mode.
//   put_text(state, " 37%   ", 33, 1, 7, 0, -1, state.text_status);
#pragma once

#include <cstdint>
#include <string>

namespace tavir {

struct ProgramState;

void put_text(ProgramState& state, const std::string& text, std::int16_t a, std::int16_t b,
              std::int16_t fg, std::int16_t bg, std::int16_t screen, std::int16_t& status);

}  // namespace tavir
