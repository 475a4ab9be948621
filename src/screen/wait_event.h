// wait_event: the program's one wait for the user.
//
// wait_event(state, a, b, cursor_height, mask, buttons, y, x, cursor_colour,
//            screen, key)
// Shows a cursor at a screen position and polls the keyboard and the mouse
// until filter_event (filter_event.h) accepts an event of the kinds `mask` names.
//  - a, b: the cursor position. With mask bit 9 (512), or in text mode,
//    a = row and b = column (1-based cells); in graphics without bit 9,
//    a = x and b = y in pixels. Text mode clamps them to 1..25 and 1..80
//    and writes the clamped values back.
//  - cursor_height: pixel rows (graphics, 0..14) or scan lines (text); used
//    only when the mask asks for keys (bit 0 or 1), otherwise no cursor.
//    A negative height also means no cursor (it would draw below the cell
//    and never erase it).
//  - buttons, y, x: in, the mouse state the caller last saw (the reference
//    of the change events, bits 6 to 8); out, the latest mouse state, in
//    cells with bit 9 (x = floor(px / 8) + 1, y = floor(py / 14) + 1 in
//    graphics, floor(py / 8) + 1 in text mode).
//  - cursor_colour: |value| mod 16 is the colour of the graphics bar.
//  - screen: as for put_text: 0..3 text page, negative graphics; it must fit
//    the video mode.
//  - key: out, "" / one byte / "\0" + scan code; three bytes 255 when the
//    call is refused (cursor taller than 14, or screen and video mode that
//    do not fit) without waiting.
// Mask bit 11 (2048, kEventWheel) also ends the wait when the mouse wheel
// has turned (the driver's count is not 0; the caller takes it).
// Without a mouse (state.mouse_present 0) only bits 0, 1, 9, 10 and 12 of
// the mask count. A key read while keys are not accepted is lost. Alt+X is
// noticed at every poll.
//
// The graphics cursor is a bar over the lowest rows of the cell (cells: x
// 8b - 8 .. 8b - 1, y 14a - h .. 14a - 1; pixels: x a - 3 .. a + 4,
// y b - h + 7 .. b + 6), drawn and erased in turn every 0.1 s; the pixels
// under it are saved first and put back on return. The text cursor is the
// hardware one: the lowest h scan lines of an 8-line cell, hidden for h = 0.
//
// Example (a key or an arrow at row 5, column 10 of the graphics screen):
//   std::int16_t a = 5, b = 10, buttons = 0, y = 0, x = 0;
//   std::string key;
//   wait_event(state, a, b, 2, 515, buttons, y, x, 15, -1, key);
//
// discard_waiting_keys(state): reads and drops every key already typed (a
// field, a list or a view starts with no key typed ahead of it).
#pragma once

#include <cstdint>
#include <string>

namespace tavir {

struct ProgramState;

// The key of a refused call.
inline const std::string kRefusedKey(3, '\xff');

void wait_event(ProgramState& state, std::int16_t& a, std::int16_t& b, std::int16_t cursor_height,
                std::int16_t mask, std::int16_t& buttons, std::int16_t& y, std::int16_t& x,
                std::int16_t cursor_colour, std::int16_t screen, std::string& key);

void discard_waiting_keys(ProgramState& state);

}  // namespace tavir
