// edit_line: the one-line input editor.
//
// edit_line(state, text, row, column, length, style, bg, screen, status)
// Lets the user type or edit one line in a field of |length| cells at (row,
// column) (cells, as for put_text), drawn with put_text and read through
// wait_event (mask 515: keys, extended keys, cells).
//  - text: in/out, code-page-866 bytes. length > 0: editing starts with an
//    empty text; length < 0: the given text is edited (at most |length|).
//  - style 0..31: style mod 16 is the text and cursor colour; bit 4 (16)
//    hides the input (typed characters are not drawn).
//  - bg 0..15; screen 0..3 (text page) or -1..-9 (graphics, cells).
//  - status: -1 Enter, -2 Ctrl+Enter (line feed), or refused without
//    drawing or waiting, the text unchanged:
//      1 style outside 0..31 or bg outside 0..15
//      2 screen outside -9..3, or one that does not fit the video mode
//        (the wait would refuse every key and the editor spin for ever)
//      3 length 0, or a given text longer than the field
// Insert or overwrite follows the keyboard's Insert state (shift-state bit
// 7), read before each key: the cursor is 2 rows high with Insert on, 4 with
// it off.
// Keys: Esc clears the field and starts again with an empty text; Backspace
// moves left and, with Insert on, deletes; Delete deletes at the cursor with
// Insert on only; Left, Right, Home, End move; a character is inserted (the
// text's last character drops off a full field) or overwrites; a character
// at the end of a full field, Backspace at the start and any other extended
// key beep (9999 Hz for one tick). Keys waiting when the call starts are
// discarded.
//
// edit_long_line(state, text, row, column, length, capacity, style, bg,
//                screen, status)
// The same for a text of up to `capacity` characters in a field of |length|
// cells (a capacity below |length| counts as |length|): the field scrolls
// sideways and shows the part of the text around the cursor, whose cell
// stays inside the field. Status 3 then means a given text longer than
// `capacity`. edit_line is edit_long_line with the capacity |length|.
//
// edit_host_line(state, text, row, column, length, capacity, style, bg,
//                screen, status)
// edit_long_line for a text as the host holds its names (UTF-8): one cell a
// character, shown in code page 866, a character that code page lacks (and
// a byte that is no UTF-8) as "?"; a typed key goes in as the UTF-8 of its
// code-page-866 character; every character the user leaves alone comes back
// byte for byte as it was, "?" cells included. `length` and `capacity`
// count characters, not bytes.
//
// Example (a file name of up to 12 characters at row 5, column 20; a path of
// up to 127 characters in a field of 63 cells; a host path, "C:\WORK\кот.dib"
// in UTF-8, shown and edited as 15 cells):
//   std::string name = "A.BMP";
//   edit_line(state, name, 5, 20, -12, 15, 1, -1, status);
//   edit_long_line(state, path, 3, 2, -63, 127, 15, 0, -1, status);
//   edit_host_line(state, host_path, 14, 2, -63, 4095, 15, 0, -1, status);
#pragma once

#include <cstdint>
#include <string>

namespace tavir {

struct ProgramState;

void edit_line(ProgramState& state, std::string& text, std::int16_t row, std::int16_t column,
               std::int16_t length, std::int16_t style, std::int16_t bg, std::int16_t screen,
               std::int16_t& status);
void edit_long_line(ProgramState& state, std::string& text, std::int16_t row, std::int16_t column,
                    std::int16_t length, std::int16_t capacity, std::int16_t style, std::int16_t bg,
                    std::int16_t screen, std::int16_t& status);
void edit_host_line(ProgramState& state, std::string& text, std::int16_t row, std::int16_t column,
                    std::int16_t length, std::int16_t capacity, std::int16_t style, std::int16_t bg,
                    std::int16_t screen, std::int16_t& status);

}  // namespace tavir
