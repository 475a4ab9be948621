/*
 * Converts text between code page 866 and UTF-8, one character at a time. A single table gives the
 * characters of the upper 128 codes, and a copy of it sorted at compile time serves the reverse
 * lookup, so the two directions cannot disagree. Towards the code page, a decoder takes one
 * character off the front of the input and a binary search finds its byte. Towards UTF-8, the
 * table is indexed directly and the character encoded. The tables are constant, so calls share no
 * changing state and may come in any order.
 */
#include "platform/text/cp866.h"

#include <algorithm>
#include <array>
#include <utility>

namespace tavir {
namespace {

// The characters of codes 0x80 to 0xFF.
constexpr std::array<char16_t, 128> kUpperHalf = {
    // 0x80 .. 0xAF: А .. Я, а .. п
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    // 0xB0 .. 0xDF: shades, box drawing, blocks
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    // 0xE0 .. 0xEF: р .. я
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
    // 0xF0 .. 0xFF: Ё ё Є є Ї ї Ў ў ° ∙ · √ № ¤ ■ no-break space
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,
};

// The upper half sorted by character, for the way back.
constexpr std::array<std::pair<char16_t, std::uint8_t>, 128> by_character() {
  std::array<std::pair<char16_t, std::uint8_t>, 128> out{};
  // Each character is paired with its code before sorting, because the sort loses the index that
  // the code comes from.
  for (std::size_t i = 0; i < 128; ++i) out[i] = {kUpperHalf[i], std::uint8_t(0x80 + i)};
  std::sort(out.begin(), out.end());
  return out;
}
constexpr auto kByCharacter = by_character();

// Picks the shortest form for the value: 0x2591 takes three bytes, E2 96 91.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

}  // namespace

char32_t unicode_of_cp866(std::uint8_t code) { return code < 0x80 ? code : kUpperHalf[code - 0x80u]; }

std::optional<std::uint8_t> cp866_of(char32_t character) {
  if (character < 0x80) return std::uint8_t(character);
  // Must come before the narrowing to char16_t below: 0x10410 would be cut to 0x0410 and wrongly
  // found as code 0x80.
  if (character > 0xFFFF) return std::nullopt;
  // Pairs compare by character first, so code 0, below every stored code, makes the search stop at
  // the character's own entry if there is one.
  const auto at = std::lower_bound(kByCharacter.begin(), kByCharacter.end(),
                                   std::pair<char16_t, std::uint8_t>{char16_t(character), 0});
  if (at == kByCharacter.end() || at->first != character) return std::nullopt;
  return at->second;
}

// Needs at least one byte. The length returned is never 0, so a caller that skips it always
// advances; the last field is true only when the input ends inside a sequence.
Utf8Char next_utf8(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80) return {1, lead, false};
  if (lead < 0xC0) return {1, kNotACharacter, false};  // a continuation byte alone
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  // Keeps the payload bits of the lead byte: D0 90 starts with 0x10, then (0x10 << 6) | 0x10 gives
  // 0x0410.
  char32_t c = lead & (0x7Fu >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= bytes.size()) return {i, kNotACharacter, true};
    const auto next = static_cast<unsigned char>(bytes[i]);
    // The offending byte is not counted, so the next call reads it afresh and a valid character
    // after a broken sequence survives.
    if ((next & 0xC0) != 0x80) return {i, kNotACharacter, false};
    c = (c << 6) | (next & 0x3Fu);
  }
  // The smallest value each length may carry; below it the form is overlong.
  constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  // Also rejects surrogates and leads from 0xF8 up, which were read as four-byte forms.
  const bool valid = lead < 0xF8 && c >= kLeast[length] && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
  return {length, valid ? c : kNotACharacter, false};
}

std::string utf8_to_cp866(std::string_view utf8, int unknown) {
  std::string out;
  append_cp866(out, utf8, unknown);
  return out;
}

void append_cp866(std::string& out, std::string_view utf8, int unknown) {
  while (!utf8.empty()) {
    std::size_t ascii = 0;  // ASCII is itself: a run of it at once
    while (ascii < utf8.size() && static_cast<unsigned char>(utf8[ascii]) < 0x80) ++ascii;
    if (ascii > 0) {
      out.append(utf8.data(), ascii);
      utf8.remove_prefix(ascii);
      // Back to the loop test, since the run may have used up the input and next_utf8 needs a
      // byte.
      continue;
    }
    const Utf8Char next = next_utf8(utf8);
    utf8.remove_prefix(next.length);
    const std::optional<std::uint8_t> code =
        next.character == kNotACharacter ? std::nullopt : cp866_of(next.character);
    if (code) {
      out += char(*code);
    } else if (unknown != kDropUnknown) {
      // One substitute stands for a whole unmapped character or malformed sequence, not for each
      // of its bytes.
      out += char(unknown);
    }
  }
}

std::string cp866_to_utf8(std::string_view cp866) {
  std::string out;
  for (const char c : cp866) append_utf8(out, unicode_of_cp866(static_cast<std::uint8_t>(c)));
  return out;
}

}  // namespace tavir
