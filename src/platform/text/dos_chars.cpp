/*
 * Makes changed copies of byte texts and compares two texts in place, leaving the case rule to the
 * header's one-character overloads.
 */
#include "platform/text/dos_chars.h"

namespace tavir {

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

std::string without_trailing_blanks(std::string_view name) {
  const std::size_t end = name.find_last_not_of(' ');
  // An empty or all-blank name has no last character to find and gives an empty string; otherwise
  // the index found, plus one, is the length kept.
  return end == std::string_view::npos ? std::string() : std::string(name.substr(0, end + 1));
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  return true;
}

}  // namespace tavir
