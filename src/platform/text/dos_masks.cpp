#include "platform/text/dos_masks.h"

#include <array>
#include <cstddef>

#include "platform/text/dos_chars.h"

namespace tavir {
namespace {

// The 11-character directory form of a name or (with "*" filled) a mask,
// upper case.
std::array<char, 11> field_form(std::string_view name, bool pattern) {
  std::array<char, 11> out;
  out.fill(' ');
  const std::size_t dot = (name == "." || name == "..") ? std::string_view::npos : name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  auto fill = [&](std::string_view part, std::size_t at, std::size_t width) {
    for (std::size_t i = 0; i < part.size() && i < width; ++i) {
      if (pattern && part[i] == '*') {
        for (std::size_t j = i; j < width; ++j) out[at + j] = '?';
        return;
      }
      out[at + i] = ascii_upper(part[i]);
    }
  };
  fill(base, 0, 8);
  fill(ext, 8, 3);
  return out;
}

// The next character of host text at `at`: one UTF-8 sequence (a byte that
// begins none stands for itself), as a code point; `at` moves past it.
char32_t next_character(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = lead < 0x80 ? 1 : (lead & 0xe0) == 0xc0 ? 2 : (lead & 0xf0) == 0xe0 ? 3
                             : (lead & 0xf8) == 0xf0                  ? 4
                                                                      : 1;
  char32_t c = length == 1 ? lead : char32_t(lead) & (char32_t(0x7f) >> length);
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = at + k < text.size() ? static_cast<unsigned char>(text[at + k]) : 0;
    if ((next & 0xc0) != 0x80) {  // broken: the lead byte alone
      at += 1;
      return lead;
    }
    c = c << 6 | (next & 0x3f);
  }
  at += length;
  return c;
}

// The case rule of names, for the letters of code page 866: Latin a-z and the
// Cyrillic letters (U+0430-U+045F) as their capitals.
char32_t capital(char32_t c) {
  if (c >= U'a' && c <= U'z') return c - 0x20;
  if (c >= 0x430 && c <= 0x44f) return c - 0x20;
  if (c >= 0x450 && c <= 0x45f) return c - 0x50;
  return c;
}

// The capital of a character spelt in two bytes led by 0xD0 or 0xD1
// (U+0400-U+047F): both bytes of the capital's spelling.
void cyrillic_capital(unsigned char& first, unsigned char& second) {
  const char32_t c = char32_t((first & 0x1fu) << 6 | (second & 0x3fu));
  const char32_t upper = capital(c);
  first = static_cast<unsigned char>(0xc0 | (upper >> 6));
  second = static_cast<unsigned char>(0x80 | (upper & 0x3f));
}

// One part (name or extension) of any length, a character (one UTF-8
// sequence) at a time: "*" ends the comparison, "?" takes one character or,
// past the end of the name, none (as it takes the padding blank of the
// directory form); the name may not go on past the mask.
bool part_matches(std::string_view mask, std::string_view name) {
  std::size_t m = 0, n = 0;
  while (m < mask.size()) {
    const char32_t wanted = next_character(mask, m);
    if (wanted == U'*') return true;
    if (n >= name.size()) {
      if (wanted != U'?') return false;
      continue;
    }
    const char32_t got = next_character(name, n);
    if (wanted != U'?' && capital(wanted) != capital(got)) return false;
  }
  return n >= name.size();
}

struct Parts {
  std::string_view name, extension;
  bool has_dot = false;
};
Parts split_at_last_dot(std::string_view text) {
  const std::size_t dot = text.rfind('.');
  if (dot == std::string_view::npos) return {text, {}, false};
  return {text.substr(0, dot), text.substr(dot + 1), true};
}

// `part` cut right behind its first "*".
std::string_view up_to_star(std::string_view part) {
  const std::size_t star = part.find('*');
  return star == std::string_view::npos ? part : part.substr(0, star + 1);
}

}  // namespace

char host_capital(std::string_view text, std::size_t at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  if (byte < 0x80) return ascii_upper(text[at]);
  // The letters that change are two-byte sequences led by 0xD0 or 0xD1
  // (U+0400-U+047F): the byte leads one, or follows its lead.
  const auto is_lead = [](unsigned char b) { return b == 0xd0 || b == 0xd1; };
  const auto is_next = [](unsigned char b) { return (b & 0xc0) == 0x80; };
  unsigned char first = 0, second = 0;
  if (is_lead(byte) && at + 1 < text.size() && is_next(static_cast<unsigned char>(text[at + 1]))) {
    first = byte;
    second = static_cast<unsigned char>(text[at + 1]);
    cyrillic_capital(first, second);
    return static_cast<char>(first);
  }
  if (is_next(byte) && at > 0 && is_lead(static_cast<unsigned char>(text[at - 1]))) {
    first = static_cast<unsigned char>(text[at - 1]);
    second = byte;
    cyrillic_capital(first, second);
    return static_cast<char>(second);
  }
  return text[at];
}

std::string host_capitals(std::string_view text) {
  std::string out(text.size(), '\0');
  for (std::size_t i = 0; i < text.size(); ++i) out[i] = host_capital(text, i);
  return out;
}

std::string with_blanks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != kPathBlank) {
      out += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == kPathBlank) {
      out += kPathBlank;  // the name's own byte
      ++i;
    } else {
      out += ' ';
    }
  }
  return out;
}

std::string spelled_for_line(std::string_view word, bool blanks) {
  std::string out;
  out.reserve(word.size());
  for (const char c : word) {
    if (c == kPathBlank) {
      out += kPathBlank;
      out += kPathBlank;
    } else {
      out += blanks && c == ' ' ? kPathBlank : c;
    }
  }
  return out;
}

WildcardPattern::WildcardPattern(std::string_view pattern) : form_(field_form(pattern, true)) {}

bool WildcardPattern::matches(std::string_view dos_name) const {
  const std::array<char, 11> n = field_form(dos_name, false);
  for (std::size_t i = 0; i < 11; ++i)
    if (form_[i] != '?' && form_[i] != n[i]) return false;
  return true;
}

bool WildcardPattern::matches_every_name() const {
  for (const char c : form_)
    if (c != '?') return false;
  return true;
}

bool wildcard_match(std::string_view pattern, std::string_view dos_name) {
  return WildcardPattern(pattern).matches(dos_name);
}

bool host_name_match(std::string_view pattern, std::string_view host_name) {
  if (host_name == "." || host_name == "..") return wildcard_match(pattern, host_name);
  const Parts p = split_at_last_dot(pattern);
  const Parts n = split_at_last_dot(host_name);
  return part_matches(p.name, n.name) && part_matches(p.extension, n.extension);
}

std::string effective_mask(std::string_view mask) {
  const std::size_t slash = mask.find_last_of("\\/");
  const std::string_view last = slash == std::string_view::npos ? mask : mask.substr(slash + 1);
  const Parts p = split_at_last_dot(last);
  std::string out(up_to_star(p.name));
  if (p.has_dot) out += "." + std::string(up_to_star(p.extension));
  return with_blanks(out);
}

std::string ignored_after_star(std::string_view mask) {
  const std::size_t slash = mask.find_last_of("\\/");
  const Parts p = split_at_last_dot(slash == std::string_view::npos ? mask : mask.substr(slash + 1));
  const bool in_name = up_to_star(p.name).size() < p.name.size();
  const bool in_extension = up_to_star(p.extension).size() < p.extension.size();
  if (!in_name && !in_extension) return {};
  const char* what = in_name && in_extension ? "name and of the extension" : in_name ? "name" : "extension";
  return std::string("after '*' the rest of the ") + what + " is ignored; the mask is " + effective_mask(mask);
}

}  // namespace tavir
