// Code page 866 and UTF-8: every code both ways, fixed points of the table,
// the system's own converter as a second opinion, and what becomes of
// characters the code page lacks and of broken UTF-8.
#include "platform/text/cp866.h"

#include <iconv.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tavir {
namespace {

TEST(Cp866, EveryCodeRoundTripsThroughUtf8) {
  std::set<char32_t> characters;
  std::string all;
  for (int code = 0; code < 256; ++code) {
    const std::string byte(1, char(code));
    all += byte;
    const std::string utf8 = cp866_to_utf8(byte);
    const Utf8Char read = next_utf8(utf8);
    EXPECT_EQ(read.length, utf8.size()) << "code " << code << ": one character";
    EXPECT_FALSE(read.unfinished) << code;
    EXPECT_EQ(read.character, unicode_of_cp866(std::uint8_t(code))) << code;
    EXPECT_EQ(utf8_to_cp866(utf8, '?'), byte) << code;
    EXPECT_EQ(cp866_of(read.character), std::uint8_t(code)) << code;
    characters.insert(read.character);
  }
  EXPECT_EQ(characters.size(), 256u) << "two codes share a character";
  EXPECT_EQ(utf8_to_cp866(cp866_to_utf8(all), kDropUnknown), all);
}

TEST(Cp866, FixedPointsOfTheTable) {
  struct Row {
    std::uint8_t code;
    std::string utf8;
  };
  const Row rows[] = {
      {0x00, std::string(1, '\0')}, {0x09, "\t"}, {0x41, "A"}, {0x7F, "\x7f"},
      {0x80, "А"}, {0x86, "Ж"}, {0x9F, "Я"}, {0xA0, "а"}, {0xAF, "п"},
      {0xB0, "░"}, {0xB3, "│"}, {0xBA, "║"}, {0xC4, "─"}, {0xC9, "╔"}, {0xCD, "═"},
      {0xDA, "┌"}, {0xDB, "█"}, {0xDF, "▀"}, {0xE0, "р"}, {0xEF, "я"},
      {0xF0, "Ё"}, {0xF1, "ё"}, {0xF2, "Є"}, {0xF7, "ў"}, {0xF8, "°"}, {0xFC, "№"},
      {0xFE, "■"}, {0xFF, "\u00a0"},
  };
  for (const Row& row : rows) {
    const std::string byte(1, char(row.code));
    EXPECT_EQ(cp866_to_utf8(byte), row.utf8) << int(row.code);
    EXPECT_EQ(utf8_to_cp866(row.utf8, '?'), byte) << int(row.code);
  }
}

// The C library's converter, where it has the code page, agrees on every
// character of the Basic Multilingual Plane.
TEST(Cp866, AgreesWithTheSystemConverter) {
  const iconv_t system = iconv_open("IBM866", "UTF-32LE");
  if (system == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no IBM866 in iconv";
  int differences = 0;
  for (char32_t c = 1; c < 0x10000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    char in[4] = {char(c & 0xFF), char((c >> 8) & 0xFF), 0, 0};
    char out[8];
    char* in_ptr = in;
    char* out_ptr = out;
    std::size_t in_left = sizeof in, out_left = sizeof out;
    iconv(system, nullptr, nullptr, nullptr, nullptr);
    const bool converted = iconv(system, &in_ptr, &in_left, &out_ptr, &out_left) != std::size_t(-1) &&
                           out_ptr - out == 1;
    const std::optional<std::uint8_t> ours = cp866_of(c);
    const bool same = converted ? ours == std::uint8_t(out[0]) : !ours.has_value();
    if (!same && ++differences <= 10) ADD_FAILURE() << "U+" << std::hex << unsigned(c);
  }
  iconv_close(system);
  EXPECT_EQ(differences, 0);
}

TEST(Cp866, UnknownCharactersAndBrokenUtf8) {
  struct Row {
    const char* utf8;
    const char* with_mark;  // unknown = '?'
    const char* dropped;    // kDropUnknown
  };
  const Row rows[] = {
      {"\xe2\x82\xac" "5", "?5", "5"},              // € is not in the code page
      {"caf\xc3\xa9", "caf?", "caf"},               // nor é
      {"\xf0\x9f\x98\x80!", "?!", "!"},             // a four-byte character
      {"\xd0", "?", ""},                            // ends inside a character
      {"\xd0" "A", "?A", "A"},                      // a lead without its continuation
      {"\x90\xd0\x96", "?\x86", "\x86"},            // a lone continuation byte, then Ж
      {"\xe2\x94" "x", "?x", "x"},                  // a broken three-byte piece is one mark
      {"\xc1\x81", "?", ""},                        // overlong "A"
      {"\xe0\x80\xc1", "?" "?", ""},                // overlong, then a bad lead alone
      {"\xed\xa0\x80", "?", ""},                    // a surrogate
      {"\xf4\x90\x80\x80", "?", ""},                // past U+10FFFF
      {"\xf8\x88\x80\x80\x80", "??", ""},           // no five-byte forms
  };
  for (const Row& row : rows) {
    EXPECT_EQ(utf8_to_cp866(row.utf8, '?'), row.with_mark) << testing::PrintToString(row.utf8);
    EXPECT_EQ(utf8_to_cp866(row.utf8, kDropUnknown), row.dropped) << testing::PrintToString(row.utf8);
  }
  EXPECT_FALSE(cp866_of(U'\u20ac').has_value());
  EXPECT_FALSE(cp866_of(0x10000 + 0x0410).has_value()) << "no wrap-around above the BMP";
  EXPECT_FALSE(cp866_of(kNotACharacter).has_value());
}

TEST(Cp866, NextUtf8TellsAnUnfinishedCharacter) {
  for (const char* start : {"\xd0", "\xe2\x94", "\xf0\x9f\x98"}) {
    const Utf8Char read = next_utf8(start);
    EXPECT_TRUE(read.unfinished) << testing::PrintToString(start);
    EXPECT_EQ(read.length, std::string(start).size());
    EXPECT_EQ(read.character, kNotACharacter);
  }
  const Utf8Char broken = next_utf8("\xd0" "A");
  EXPECT_FALSE(broken.unfinished);
  EXPECT_EQ(broken.length, 1u);
}

}  // namespace
}  // namespace tavir
