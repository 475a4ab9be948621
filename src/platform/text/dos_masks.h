// DOS wild-card masks: the one home of their rules, pure functions on text.
//
//  - On 8.3 names (find first, wildcard_match): the mask and the name are
//    spread into the 11-character directory form (8 name and 3 extension
//    characters, split at the first ".", padded with blanks); "*" fills the
//    rest of its part with "?", "?" matches any character, the padding
//    blank included (so "A?" finds A and AB, and "*" alone finds only names
//    without an extension); characters past 8 (or 3) are ignored; matching
//    ignores case. "." and ".." are names of their own.
//  - On host names of any length (host_name_match): the same rules on the
//    name and the extension split at their last "." (no fixed widths:
//    nothing of the name is ignored), so "holiday*.bmp" finds "holiday
//    photo 0001.bmp". A name found by the 8.3 rule on its DOS name is found
//    by either.
//  - "*" fills the rest of its part: whatever follows it up to the part's
//    end is ignored. ignored_after_star says so in words ("" when nothing
//    is ignored): "*photo*.bmp" -> "after '*' the rest of the name is
//    ignored; the mask is *.bmp".
//
// Example:
//   wildcard_match("*.BMP", "HOLIDA~1.BMP") && host_name_match("holiday*.bmp", "Holiday Photo.BMP")
//   with_blanks(spelled_for_line("a b\x1f.bmp", true)) == "a b\x1f.bmp"   // "a\x1f" "b\x1f\x1f.bmp" between them
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace tavir {

// In a path or mask, this byte stands for a blank: the real back end spells
// so the blanks of a source argument that has no DOS form (a mask with a
// blank, a name that is not there), which the command line would split at.
// A byte 0x1F that a typed name holds of its own is spelt twice, so that it
// never reads as a blank (us\x1fsep.bmp is not "us sep.bmp").
inline constexpr char kPathBlank = '\x1f';
// `text` with every lone kPathBlank a blank again, and every doubled one the
// byte itself.
std::string with_blanks(std::string_view text);
// `word` spelt for the command line: its own kPathBlank bytes doubled and,
// with `blanks`, every blank a lone kPathBlank (with_blanks undoes it).
std::string spelled_for_line(std::string_view word, bool blanks);

bool wildcard_match(std::string_view pattern, std::string_view dos_name);
// The same for one mask against many names: the mask is spread once.
class WildcardPattern {
 public:
  explicit WildcardPattern(std::string_view pattern);
  bool matches(std::string_view dos_name) const;
  // True when every name matches ("*.*", "?????????.???"): a search can
  // then skip the comparison.
  bool matches_every_name() const;

 private:
  std::array<char, 11> form_;
};
bool host_name_match(std::string_view pattern, std::string_view host_name);

// The case rule of host names, which masks match by and exact names are
// looked up by: the Latin letters a-z and the Cyrillic letters of code page
// 866 (U+0430-U+045F: а-я, ё, є, ї, ў ...) stand for their capitals. In
// UTF-8 a letter and its capital have the same length, so host_capital
// gives the byte at `at` of the capitals' spelling of `text` (a byte that
// belongs to no such letter, or to no UTF-8 sequence, stays as it is):
// names are equal without regard to case when they have one length and
// every byte's host_capital is the same. Latin text costs one comparison a
// byte more than ascii_upper.
char host_capital(std::string_view text, std::size_t at);
// The capitals' spelling of `text`, whole ("Кот.bmp" -> "КОТ.BMP").
std::string host_capitals(std::string_view text);

// The last component of `mask` as the rules read it: each part cut right
// behind its first "*" ("*photo*.bmp" -> "*.bmp").
std::string effective_mask(std::string_view mask);
std::string ignored_after_star(std::string_view mask);

}  // namespace tavir
