// The Russian layout read both ways: every Latin letter key comes back from
// its Cyrillic letter, and nothing else is turned into a Latin letter.
#include "platform/text/russian_layout.h"

#include <gtest/gtest.h>

#include <set>

namespace tavir {
namespace {

bool is_latin_letter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

TEST(RussianLayout, LetterKeysComeBackFromTheirLettersAndNothingElseChanges) {
  std::set<int> letters_of_letter_keys;
  for (int key = 0; key < 128; ++key) {
    if (!is_latin_letter(key)) continue;
    const char letter = russian_layout(char(key));
    ASSERT_NE(letter, char(key)) << char(key);
    EXPECT_EQ(latin_letter_key(letter), char(key)) << char(key);
    letters_of_letter_keys.insert(std::uint8_t(letter));
  }
  EXPECT_EQ(letters_of_letter_keys.size(), 52u);
  for (int code = 0; code < 256; ++code) {
    if (letters_of_letter_keys.count(code) != 0) continue;
    EXPECT_EQ(latin_letter_key(char(code)), char(code)) << code;
  }
  // Keys that are no letters keep their Cyrillic letters both ways.
  EXPECT_EQ(russian_layout(';'), '\xa6');  // ж
  EXPECT_EQ(latin_letter_key('\xa6'), '\xa6');
  EXPECT_EQ(russian_layout('1'), '1');
}

}  // namespace
}  // namespace tavir
