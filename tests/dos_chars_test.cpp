// The name characters and the case rule of DOS text, byte by byte.
#include "platform/text/dos_chars.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace tavir {
namespace {

// Every byte, 16 to a row: "#" marks a character a DOS name may hold.
constexpr std::string_view kNameCharacters[16] = {
    "................",  // 0x00 control characters
    "................",  // 0x10
    ".#.#######...#..",  // 0x20   ! " # $ % & ' ( ) * + , - . /
    "##########......",  // 0x30 0 .. 9 : ; < = > ?
    "################",  // 0x40 @ A .. O
    "###########...##",  // 0x50 P .. Z [ \ ] ^ _
    "################",  // 0x60 ` a .. o
    "############.##.",  // 0x70 p .. z { | } ~ DEL
    "................",  // 0x80 code page 866: no name characters
    "................",  "................", "................", "................",
    "................",  "................", "................",
};

TEST(DosChars, NameCharactersAreExactlyTheTable) {
  for (std::string_view row : kNameCharacters) ASSERT_EQ(row.size(), 16u) << row;
  for (std::size_t code = 0; code < 256; ++code) {
    const bool expected = kNameCharacters[code / 16][code % 16] == '#';
    EXPECT_EQ(is_dos_name_char(char(code)), expected) << "code 0x" << std::hex << code;
  }
}

TEST(DosChars, CaseRulesChangeOnlyLatinLetters) {
  std::string all;
  for (int code = 1; code < 256; ++code) all += static_cast<char>(code);
  const std::string upper = ascii_upper(all), lower = ascii_lower(all);
  ASSERT_EQ(upper.size(), all.size());
  ASSERT_EQ(lower.size(), all.size());
  for (int code = 1; code < 256; ++code) {
    const auto i = static_cast<std::size_t>(code - 1);
    const bool small = code >= 'a' && code <= 'z', capital = code >= 'A' && code <= 'Z';
    EXPECT_EQ(upper[i], static_cast<char>(small ? code - 32 : code)) << code;
    EXPECT_EQ(lower[i], static_cast<char>(capital ? code + 32 : code)) << code;
    EXPECT_EQ(ascii_upper(all[i]), upper[i]) << code;
    EXPECT_EQ(ascii_lower(all[i]), lower[i]) << code;
  }
  EXPECT_TRUE(same_ignoring_case(all, upper));
  EXPECT_TRUE(same_ignoring_case(lower, upper));
  EXPECT_FALSE(same_ignoring_case("\xaa\xae\xe2", "\x8a\x8e\x92")) << "Cyrillic letters keep their case";
  EXPECT_FALSE(same_ignoring_case("pic.bmp", "pic.bmp "));
  EXPECT_FALSE(same_ignoring_case("pic.bmp", "pic.bmq"));
}

}  // namespace
}  // namespace tavir
