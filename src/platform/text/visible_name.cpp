/*
 * Walks a name from front to back, cutting off each piece once it is copied or escaped. Bytes
 * below 0x80 are decided here; from there on next_utf8 gives the length of the piece and tells
 * whether it is a character.
 */
#include "platform/text/visible_name.h"

#include "platform/text/cp866.h"

namespace tavir {
namespace {

// Writes two bits, then three and three, with leading zeros kept (0x01 gives \001), so a digit
// that follows in the name is not taken into the escape.
void append_octal(std::string& out, unsigned char byte) {
  out += '\\';
  out += char('0' + (byte >> 6));
  out += char('0' + ((byte >> 3) & 7));
  out += char('0' + (byte & 7));
}

void append_control(std::string& out, unsigned char byte) {
  static constexpr char kLetters[] = "abtnvfr";  // 0x07 to 0x0D
  if (byte >= 0x07 && byte <= 0x0D) {
    out += '\\';
    out += kLetters[byte - 0x07];
  } else {
    append_octal(out, byte);
  }
}

}  // namespace

std::string visible_name(std::string_view name) {
  std::string out;
  // Only a starting size: an escaped byte grows to two or four characters.
  out.reserve(name.size());
  while (!name.empty()) {
    const auto first = static_cast<unsigned char>(name[0]);
    if (first < 0x80) {
      if (first < 0x20 || first == 0x7F) {
        append_control(out, first);
      } else {
        out += char(first);
      }
      name.remove_prefix(1);
      continue;
    }
    const Utf8Char next = next_utf8(name);
    const bool c1_control = next.character >= 0x80 && next.character <= 0x9F;
    if (next.character == kNotACharacter || c1_control) {
      for (std::size_t i = 0; i < next.length; ++i) append_octal(out, static_cast<unsigned char>(name[i]));
    } else {
      out.append(name.substr(0, next.length));
    }
    name.remove_prefix(next.length);
  }
  return out;
}

}  // namespace tavir
