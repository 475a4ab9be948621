// The wild cards of a directory search (find first), on DOS names: the
// pattern and the name are spread into the 11-character directory form (8
// name and 3 extension characters, padded with blanks, "." and ".." as they
// are); "*" fills the rest of its part with "?", "?" matches any character,
// the padding blank included (so "A?" finds A and AB, and "*" alone finds
// only names without an extension); characters past 8 (or 3) are ignored;
// matching ignores case. The one home of the rule: the host's directory
// search and the file dialog's one listing of a directory both match with
// it.
//
// Example:
//   wildcard_match("*.bmp", "HOLIDA~1.BMP") && !wildcard_match("*", "A.BMP")
#pragma once

#include <string_view>

namespace tavir {

bool wildcard_match(std::string_view pattern, std::string_view dos_name);

}  // namespace tavir
