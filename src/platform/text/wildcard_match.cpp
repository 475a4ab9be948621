/*
 * Decides whether a DOS name fits a mask by spreading both into 11 characters and comparing them
 * position by position, so a star needs no backtracking. Stars are expanded in the mask alone; in
 * the name a star stays an ordinary character.
 */
#include "platform/text/wildcard_match.h"

#include <cstddef>
#include <string>

#include "platform/text/dos_chars.h"

namespace tavir {
namespace {

// The 11-character directory form: name padded to 8, extension to 3.
std::string field_form(std::string_view name, bool pattern) {
  std::string out(11, ' ');
  // Split at their first dot, "." and ".." would lose their base. Any later dot stays in the
  // extension: "A.B.C" gives "B.C".
  const std::size_t dot = (name == "." || name == "..") ? std::string_view::npos : name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  auto fill = [&](std::string_view part, std::size_t at, std::size_t width) {
    for (std::size_t i = 0; i < part.size() && i < width; ++i) {
      if (pattern && part[i] == '*') {
        // For "AB*D.C" this fills positions 2 to 7, and the return drops the "D".
        for (std::size_t j = i; j < width; ++j) out[at + j] = '?';
        return;
      }
      out[at + i] = part[i];
    }
  };
  fill(base, 0, 8);
  fill(ext, 8, 3);
  return ascii_upper(out);
}

}  // namespace

bool wildcard_match(std::string_view pattern, std::string_view dos_name) {
  const std::string t = field_form(pattern, true);
  const std::string n = field_form(dos_name, false);
  for (std::size_t i = 0; i < 11; ++i)
    if (t[i] != '?' && t[i] != n[i]) return false;
  return true;
}

}  // namespace tavir
