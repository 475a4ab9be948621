// Code page 866 and UTF-8: the program's screen texts and keys are bytes of
// code page 866; the host speaks UTF-8 (terminal input, window text input,
// the program's own texts as written in its sources). One table of the 256
// characters serves both directions.
//
//  - Codes 0x00 to 0x7F are ASCII (control characters included); 0x80 to
//    0xAF А..Я а..п; 0xB0 to 0xDF shades, box-drawing and block characters;
//    0xE0 to 0xEF р..я; 0xF0 to 0xFF Ё ё Є є Ї ї Ў ў ° ∙ · √ № ¤ ■ and the
//    no-break space.
//  - UTF-8 is read one character at a time (next_utf8). A lead byte gives
//    the length (0xC0 to 0xDF two bytes, 0xE0 to 0xEF three, 0xF0 and above
//    four; a lone continuation byte 0x80 to 0xBF is one broken byte); a byte
//    that is no continuation ends a broken piece before it. Overlong forms,
//    surrogates and values past U+10FFFF are taken whole but are no
//    character.
//  - A character code page 866 does not have, and a broken piece, become
//    the `unknown` byte, or nothing when it is kDropUnknown.
//
// Example:
//   utf8_to_cp866("Жук", '?') == "\x86\xe3\xaa"
//   utf8_to_cp866("€5", '?') == "?5", utf8_to_cp866("€5", kDropUnknown) == "5"
//   cp866_to_utf8("\xfc") == "№"
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavir {

// The Unicode character of a code-page-866 byte.
char32_t unicode_of_cp866(std::uint8_t code);

// The code-page-866 byte of a Unicode character, or nothing.
std::optional<std::uint8_t> cp866_of(char32_t character);

inline constexpr char32_t kNotACharacter = 0xFFFFFFFF;

// The first UTF-8 character of `bytes` (not empty).
struct Utf8Char {
  std::size_t length = 0;                 // bytes it takes
  char32_t character = kNotACharacter;    // kNotACharacter for a broken piece
  bool unfinished = false;                // `bytes` end inside it (length: all of them)
};
Utf8Char next_utf8(std::string_view bytes);

inline constexpr int kDropUnknown = -1;

// UTF-8 text as code page 866; `unknown` is a byte (0 to 255) or kDropUnknown.
std::string utf8_to_cp866(std::string_view utf8, int unknown);
// The same, added to the end of `out`.
void append_cp866(std::string& out, std::string_view utf8, int unknown);

// Code-page-866 text as UTF-8.
std::string cp866_to_utf8(std::string_view cp866);

}  // namespace tavir
