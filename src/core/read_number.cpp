/*
 * Builds a cleaned copy of the accepted characters and leaves the conversion to strtod, so input
 * that strtod alone would take, such as hex or "inf", gives 0.
 */
#include "core/read_number.h"

#include <cstdlib>
#include <string>

namespace tavir {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

double read_number(std::string_view text) {
  std::string s;
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\n') s += c;
  std::size_t i = 0;
  std::string number;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) number += s[i++];
  std::size_t digits = 0;
  while (i < s.size() && is_digit(s[i])) number += s[i++], ++digits;
  if (i < s.size() && s[i] == '.') {
    number += s[i++];
    while (i < s.size() && is_digit(s[i])) number += s[i++], ++digits;
  }
  // A lone sign or point has no digits and gives 0, while ".5" passes.
  if (digits == 0) return 0;
  // D also marks an exponent but strtod does not know it, so "1.5D3" becomes "1.5e3", 1500.
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
    std::size_t j = i + 1;
    std::string exponent = "e";
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) exponent += s[j++];
    std::size_t exp_digits = 0;
    while (j < s.size() && is_digit(s[j])) exponent += s[j++], ++exp_digits;
    if (exp_digits > 0) number += exponent;
  }
  return std::strtod(number.c_str(), nullptr);
}

}  // namespace tavir
