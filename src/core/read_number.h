// read_number: how the program reads a number typed by the user (command
// line tokens, the answers of the menu's prompts): blanks, tabs and line
// feeds are skipped anywhere, then the longest leading decimal number with
// optional sign, point and exponent; text that does not begin with one is 0.
#pragma once

#include <string_view>

namespace tavir {

double read_number(std::string_view text);

}  // namespace tavir
