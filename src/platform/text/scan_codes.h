// PC scan codes: the byte that follows the zero byte of an extended key
// ("\0" + scan code), as the keyboard BIOS reports it; and the keys of one
// byte that the program acts on (Esc, Enter, Backspace). The back ends turn
// host keys into these; the screen primitives compare keys with them.
//
// Example: extended_key(kScanLeft) == std::string{'\0', '\x4b'}, the Left arrow;
// is_esc("\x1b") is true.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text/dos_chars.h"

namespace tavir {

// Keys of one byte, as both keyboards give them.
inline constexpr char kBackspace = 8;
inline constexpr char kEnter = 13;
inline constexpr char kEsc = 27;

// True for the key Esc, false for every other key (and for none).
constexpr bool is_esc(std::string_view key) { return key.size() == 1 && key[0] == kEsc; }
// True for the key Enter.
constexpr bool is_enter(std::string_view key) { return key.size() == 1 && key[0] == kEnter; }

inline constexpr std::uint8_t kScanShiftTab = 15;
inline constexpr std::uint8_t kScanF1 = 59;  // F1 to F10 are 59 to 68
inline constexpr std::uint8_t kScanF10 = 68;
inline constexpr std::uint8_t kScanHome = 71;
inline constexpr std::uint8_t kScanUp = 72;
inline constexpr std::uint8_t kScanPageUp = 73;
inline constexpr std::uint8_t kScanLeft = 75;
inline constexpr std::uint8_t kScanRight = 77;
inline constexpr std::uint8_t kScanEnd = 79;
inline constexpr std::uint8_t kScanDown = 80;
inline constexpr std::uint8_t kScanPageDown = 81;
inline constexpr std::uint8_t kScanInsert = 82;
inline constexpr std::uint8_t kScanDelete = 83;

// The key of a scan code, as the program reads it.
inline std::string extended_key(std::uint8_t scan) { return std::string{'\0', char(scan)}; }

// The scan code of function key F`n` (1 to 10).
constexpr std::uint8_t function_key_scan(int n) { return std::uint8_t(kScanF1 + n - 1); }

// Alt with a letter gives the scan code of the letter's key, counted along
// the keyboard's rows (Q 16 .. P 25, A 30 .. L 38, Z 44 .. M 50: Alt+X is
// 45); Alt+1 .. Alt+9 give 120 .. 128 and Alt+0 gives 129.
inline constexpr std::uint8_t kScanAltX = 45;
inline constexpr std::uint8_t kScanAlt1 = 120;
inline constexpr std::uint8_t kScanAlt0 = 129;

// The scan code of Alt with a letter (either case) or a digit; 0 for any
// other character.
constexpr std::uint8_t alt_scan_code(char c) {
  constexpr std::string_view kRows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
  constexpr std::uint8_t kRowStart[] = {16, 30, 44};
  const char u = ascii_upper(c);
  for (int row = 0; row < 3; ++row)
    if (const std::size_t at = kRows[row].find(u); at != std::string_view::npos)
      return std::uint8_t(kRowStart[row] + at);
  if (c >= '1' && c <= '9') return std::uint8_t(kScanAlt1 + (c - '1'));
  if (c == '0') return kScanAlt0;
  return 0;
}

static_assert(function_key_scan(10) == kScanF10);
static_assert(alt_scan_code('x') == kScanAltX && alt_scan_code('X') == kScanAltX);
static_assert(is_esc("\x1b") && !is_esc("") && !is_esc(std::string_view("\0\x1b", 2)) && !is_esc("\x1b["));
static_assert(is_enter("\r") && !is_enter("\n") && !is_enter(std::string_view("\0\r", 2)));

}  // namespace tavir
