// filter_event: pauses and the event filter.
//
// delay(state, seconds): returns when more than `seconds` have passed on the
// machine's monotonic clock (so a wait across midnight ends); the Alt+X hot
// key is noticed while it waits.
//
// filter_event(state, key, shift_state, mask, screen, buttons, x, y,
//              buttons_at_start, x_at_start, y_at_start) -> accepted
// The inner step of wait_event (wait_event.h): turns the key just read into the key
// the program sees and decides whether it, or the mouse state, is an event
// the caller asked for. Returns -1 (accepted) or 0 (not accepted).
//  - key: "" (none), one code-page-866 byte, or "\0" + scan code (in/out).
//  - shift_state: the BIOS shift byte; 16 = Scroll Lock on.
//  - mask: the event mask below; screen: as for put_text (negative = graphics).
//  - buttons (bit 0 left, bit 1 right), x, y: the mouse now; the *_at_start
//    values: the mouse when the wait began.
// Steps:
//  1. Scroll Lock on and a one-byte key: the Russian layout table replaces it
//     (q -> 169 "й", Q -> 137 "Й"; 69 keys, everything else unchanged;
//     platform/text/russian_layout.h).
//  2. Mask bit 12 (kEventLatinLetters) and a one-byte key: a Cyrillic letter
//     of the layout comes back as the Latin letter of its key (м -> v, М ->
//     V; platform/text/russian_layout.h), so a letter chooses the same under
//     Scroll Lock or on a desktop set to a Russian layout.
//  3. Mask bit 10 and a one-byte key: a to z become A to Z (after step 1, so
//     translated Cyrillic letters stay as they are unless step 2 turned them
//     back).
//  4. No bit of 0..8 in the mask: accepted.
//  5. Accepted when a bit of 0..8 is set and its event holds:
//       bit  value  event
//        0      1   a one-byte key          5     32   right button up
//        1      2   an extended key         6     64   left button changed
//        2      4   left button down        7    128   right button changed
//        3      8   right button down       8    256   pointer moved
//        4     16   left button up
//     Bit 9 (512, positions in character cells), bit 10 (1024, upper case)
//     and bit 12 (4096, Latin letters) are not events.
//  6. Not accepted in graphics (screen < 0): pauses 0.1 s first, which paces
//     the blinking cursor of wait_event.
//
// Example: with Scroll Lock on, key "q" and mask 1025 the key becomes "\xa9"
// and the call returns -1.
#pragma once

#include <cstdint>
#include <string>

namespace tavir {

struct ProgramState;

// Event mask bits.
inline constexpr std::int16_t kEventChar = 1;
inline constexpr std::int16_t kEventExtended = 2;
inline constexpr std::int16_t kEventLeftDown = 4;
inline constexpr std::int16_t kEventRightDown = 8;
inline constexpr std::int16_t kEventLeftUp = 16;
inline constexpr std::int16_t kEventRightUp = 32;
inline constexpr std::int16_t kEventLeftChanged = 64;
inline constexpr std::int16_t kEventRightChanged = 128;
inline constexpr std::int16_t kEventMoved = 256;
inline constexpr std::int16_t kEventInCells = 512;
inline constexpr std::int16_t kEventUpperCase = 1024;
// wait_event only: the mouse wheel turned (the caller takes the steps from
// the driver); not one of filter_event's events.
inline constexpr std::int16_t kEventWheel = 2048;
// Not an event: a Cyrillic letter comes as the Latin letter of its key.
inline constexpr std::int16_t kEventLatinLetters = 4096;
inline constexpr std::int16_t kEventsOfAnyKind = 0x1ff;  // bits 0 to 8

// BIOS shift-state bits.
inline constexpr std::uint8_t kShiftScrollLock = 16;
inline constexpr std::uint8_t kShiftInsert = 128;

void delay(ProgramState& state, double seconds);

std::int16_t filter_event(ProgramState& state, std::string& key, std::uint8_t shift_state,
                          std::int16_t mask, std::int16_t screen, std::int16_t buttons,
                          std::int16_t x, std::int16_t y, std::int16_t buttons_at_start,
                          std::int16_t x_at_start, std::int16_t y_at_start);

}  // namespace tavir
