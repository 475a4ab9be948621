// load_font: loads the graphic font into font_table (and, in text mode, into the
// adapter's character generator).
//
// load_font(state, file_name, offset, font_kind, status)
//   file_name  font file (DOS path); "" = the built-in font (kBuiltinFont)
//   offset     byte offset of the 4096-byte block in the file
//   font_kind   9  8 x 14 font: glyph_words = 7, rows 14 and 15 dropped
//              12  8 x 16 font: glyph_words = 8
//              -9, -12  text mode: restore the adapter's own 8 x 14 or 8 x 16
//                  font and blinking; font_table is left alone and
//                  glyph_words becomes 8 (in any mode)
//
// Font block: 256 glyphs of 16 bytes, glyph c at bytes 16c..16c+15, one byte
// per row from the top, bit 7 the leftmost pixel.
//
// font_table layout after a load: glyph c at words glyph_words * c ..; each
// word holds two rows, the upper one in the low byte. Read as bytes (low
// byte first) it is 256 glyphs of 2 * glyph_words rows, the layout the
// character generator takes; in text mode it is loaded there and blinking is
// switched off (attribute bit 7 = bright background).
//
// status: -1 done; 0 too little free memory (never on this machine); 1 |font_kind| not 9 or 12; 2 font_table missing; 3 file name of
// 128 characters or more; 4 the file is missing or ends before
// offset + 4096. A refused call changes neither font_table nor glyph_words.
//
// Example (the interactive menu, in 640 x 480 graphics):
//   load_font(state, "", 0, 12, state.text_status);
#pragma once

#include <cstdint>
#include <string>

namespace tavir {

struct ProgramState;

void load_font(ProgramState& state, const std::string& file_name, std::int32_t offset,
               std::int16_t font_kind, std::int16_t& status);

}  // namespace tavir
