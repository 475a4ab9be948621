// Names as messages show them: every byte that could command a terminal or
// break a line is escaped, the escapes read back to the name exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "platform/text/cp866.h"
#include "platform/text/visible_name.h"

namespace tavir {
namespace {

TEST(VisibleName, EscapesTable) {
  const std::pair<std::string, std::string> rows[] = {
      {"holiday photo.bmp", "holiday photo.bmp"},
      {"a\x1b]0;PWNED\x07\x1b[31mred.bmp", "a\\033]0;PWNED\\a\\033[31mred.bmp"},
      {"two\nlines\r.bmp", "two\\nlines\\r.bmp"},
      {"\b\t\v\f", "\\b\\t\\v\\f"},
      {std::string("\x00\x01\x1f\x7f", 4), "\\000\\001\\037\\177"},
      {"D:\\IMG\\*.BMP", "D:\\IMG\\*.BMP"},  // a DOS path keeps its backslashes
      {"\xd1\x84\xd0\xbe\xd1\x82\xd0\xbe.bmp", "\xd1\x84\xd0\xbe\xd1\x82\xd0\xbe.bmp"},  // фото.bmp
      {"\xe2\x82\xac \xf0\x9f\x98\x80 \xc2\xa0", "\xe2\x82\xac \xf0\x9f\x98\x80 \xc2\xa0"},  // €, an emoji, NBSP
      // C1 controls are commands to a UTF-8 terminal (U+009B is CSI).
      {"\xc2\x9b" "31m\xc2\x80", "\\302\\233" "31m\\302\\200"},
      // Not UTF-8: a lone byte, a broken piece, an overlong form, a
      // surrogate, past U+10FFFF, cut short at the end.
      {"\xff\xfe.bmp", "\\377\\376.bmp"},
      {"\xc3(", "\\303("},
      {"\xc0\xaf", "\\300\\257"},
      {"\xed\xa0\x80", "\\355\\240\\200"},
      {"\xf4\x90\x80\x80", "\\364\\220\\200\\200"},
      {"ab\xe2\x82", "ab\\342\\202"},
  };
  for (const auto& [name, shown] : rows) EXPECT_EQ(visible_name(name), shown) << testing::PrintToString(name);
}

// A plain reader of the escapes.
std::string unescape(const std::string& shown) {
  std::string out;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (shown[i] != '\\') {
      out += shown[i];
      continue;
    }
    const char c = shown[++i];
    const std::string letters = "abtnvfr";
    if (letters.find(c) != std::string::npos) {
      out += char(0x07 + letters.find(c));
    } else {
      out += char((shown[i] - '0') * 64 + (shown[i + 1] - '0') * 8 + (shown[i + 2] - '0'));
      i += 2;
    }
  }
  return out;
}

// Random bytes but backslashes, weighted towards controls and UTF-8 lead bytes:
// what is shown holds no control byte, no C1 control, no broken UTF-8, and
// reads back to the name.
TEST(VisibleName, ShowsOnlyHarmlessTextAndReadsBack) {
  std::mt19937 random(18);
  static constexpr char kPool[] = "\x1b\n\r\x07\x7f\0a.\xc2\x9b\xd1\x84\xe2\x82\xac\xff\xc0\xed\xa0\xf0\x9f\x98\x80";
  const std::string pool(kPool, sizeof kPool - 1);
  for (int round = 0; round < 2000; ++round) {
    std::string name;
    const std::size_t length = random() % 12;
    for (std::size_t i = 0; i < length; ++i)
      name += random() % 4 == 0 ? char(random() % 256) : pool[random() % pool.size()];
    std::replace(name.begin(), name.end(), '\\', '/');
    const std::string shown = visible_name(name);
    EXPECT_EQ(unescape(shown), name) << testing::PrintToString(name);
    for (std::string_view rest = shown; !rest.empty();) {
      const Utf8Char c = next_utf8(rest);
      ASSERT_NE(c.character, kNotACharacter) << testing::PrintToString(shown);
      ASSERT_FALSE(c.character < 0x20 || (c.character >= 0x7F && c.character <= 0x9F)) << testing::PrintToString(shown);
      rest.remove_prefix(c.length);
    }
  }
}

}  // namespace
}  // namespace tavir
