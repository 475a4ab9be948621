/*
 * Changes the case of whole strings by applying the header's single-byte rule to a copy, byte by
 * byte.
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

}  // namespace tavir
