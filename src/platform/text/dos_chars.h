// The characters of DOS names and the case rule of DOS text: pure functions
// on bytes, shared by the host file system, the path rules, the command line
// and the keys.
//
//  - A DOS name (its base and its extension) holds the letters A to Z and
//    a to z, the digits and ! # $ % & ' ( ) - @ ^ _ ` { } ~. Every other
//    byte (blank, + , ; = [ ] . \ / * ?, control and code-page-866
//    characters) is none of them; "." and "\" separate names, "*" and "?"
//    are wild cards.
//  - Case: only the letters a to z and A to Z change; every other byte,
//    Cyrillic letters included, stays as it is.
//  - Trailing blanks are no part of a name: names are used with them
//    removed (a command line and a file list may leave them behind).
//
// Example:
//   ascii_upper("holiday photo.bmp") == "HOLIDAY PHOTO.BMP"
//   same_ignoring_case("pic.bmp", "PIC.BMP") && !same_ignoring_case("кот", "КОТ")
//   is_dos_name_char('~') && !is_dos_name_char('+')
#pragma once

#include <string>
#include <string_view>

namespace tavir {

constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

std::string ascii_upper(std::string_view text);
std::string ascii_lower(std::string_view text);
// The same text but for the case of the letters a to z ("Pic.BMP", "PIC.bmp").
bool same_ignoring_case(std::string_view a, std::string_view b);

// The name without its trailing blanks ("A.BMP  " -> "A.BMP").
std::string without_trailing_blanks(std::string_view name);

// True for a character a DOS name may hold (letters in either case).
constexpr bool is_dos_name_char(char c) {
  constexpr std::string_view kSymbols = "!#$%&'()-@^_`{}~";
  const char u = ascii_upper(c);
  return (u >= 'A' && u <= 'Z') || (c >= '0' && c <= '9') ||
         (c != '\0' && kSymbols.find(c) != std::string_view::npos);
}

}  // namespace tavir
