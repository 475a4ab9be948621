// The built-in font: the generated table matches the glyph source, and the
// glyphs keep the rules that make them work in 8 x 14 and 8 x 16 cells.
#include <bit>
#include <cstdint>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/emu/font_data.h"

namespace tavir {
namespace {

std::uint8_t row_of(int code, int row) { return kBuiltinFont[16 * code + row]; }
bool pixel(int code, int row, int col) { return (row_of(code, row) >> (7 - col) & 1) != 0; }

TEST(BuiltinFont, TableIsTheGlyphSource) {
  std::ifstream source(std::string(TAVIR_SOURCE_DIR) + "/fonts/cp866_8x16.txt");
  ASSERT_TRUE(source) << "fonts/cp866_8x16.txt not found";
  std::vector<std::uint8_t> bytes;
  std::string line;
  while (std::getline(source, line)) {
    if (line.size() != 8 || line.find_first_not_of("#.") != std::string::npos) continue;
    std::uint8_t value = 0;
    for (char p : line) value = std::uint8_t(value << 1 | (p == '#' ? 1 : 0));
    bytes.push_back(value);
  }
  ASSERT_EQ(bytes.size(), 4096u);
  for (std::size_t k = 0; k < bytes.size(); ++k)
    ASSERT_EQ(kBuiltinFont[k], bytes[k]) << "glyph " << k / 16 << " row " << k % 16;
}

// Arms of the box-drawing characters: 0 none, 1 single, 2 double.
struct Box {
  int code, up, down, left, right;
};
constexpr Box kBoxes[] = {
    {179, 1, 1, 0, 0}, {180, 1, 1, 1, 0}, {181, 1, 1, 2, 0}, {182, 2, 2, 1, 0}, {183, 0, 2, 1, 0},
    {184, 0, 1, 2, 0}, {185, 2, 2, 2, 0}, {186, 2, 2, 0, 0}, {187, 0, 2, 2, 0}, {188, 2, 0, 2, 0},
    {189, 2, 0, 1, 0}, {190, 1, 0, 2, 0}, {191, 0, 1, 1, 0}, {192, 1, 0, 0, 1}, {193, 1, 0, 1, 1},
    {194, 0, 1, 1, 1}, {195, 1, 1, 0, 1}, {196, 0, 0, 1, 1}, {197, 1, 1, 1, 1}, {198, 1, 1, 0, 2},
    {199, 2, 2, 0, 1}, {200, 2, 0, 0, 2}, {201, 0, 2, 0, 2}, {202, 2, 0, 2, 2}, {203, 0, 2, 2, 2},
    {204, 2, 2, 0, 2}, {205, 0, 0, 2, 2}, {206, 2, 2, 2, 2}, {207, 1, 0, 2, 2}, {208, 2, 0, 1, 1},
    {209, 0, 1, 2, 2}, {210, 0, 2, 1, 1}, {211, 2, 0, 0, 1}, {212, 1, 0, 0, 2}, {213, 0, 1, 0, 2},
    {214, 0, 2, 0, 1}, {215, 2, 2, 1, 1}, {216, 1, 1, 2, 2}, {217, 1, 0, 1, 0}, {218, 0, 1, 0, 1},
};

std::set<int> vertical_lines(int weight) {
  return weight == 0 ? std::set<int>{} : weight == 1 ? std::set<int>{3} : std::set<int>{2, 4};
}
std::set<int> horizontal_lines(int weight) {
  return weight == 0 ? std::set<int>{} : weight == 1 ? std::set<int>{6} : std::set<int>{5, 7};
}

// Lines meet their neighbours only where the edge pixels match: the top row,
// the bottom row of both cell heights (13 and 15), and the side columns.
TEST(BuiltinFont, BoxDrawingLinesJoinAtTheCellEdges) {
  for (const Box& box : kBoxes) {
    std::set<int> top, bottom14, bottom16, left, right;
    for (int x = 0; x < 8; ++x) {
      if (pixel(box.code, 0, x)) top.insert(x);
      if (pixel(box.code, 13, x)) bottom14.insert(x);
      if (pixel(box.code, 15, x)) bottom16.insert(x);
    }
    for (int y = 0; y < 16; ++y) {
      if (pixel(box.code, y, 0)) left.insert(y);
      if (pixel(box.code, y, 7)) right.insert(y);
    }
    EXPECT_EQ(top, vertical_lines(box.up)) << box.code;
    EXPECT_EQ(bottom14, vertical_lines(box.down)) << box.code;
    EXPECT_EQ(bottom16, vertical_lines(box.down)) << box.code;
    EXPECT_EQ(left, horizontal_lines(box.left)) << box.code;
    EXPECT_EQ(right, horizontal_lines(box.right)) << box.code;
  }
}

bool blank(int code) {
  for (int r = 0; r < 16; ++r)
    if (row_of(code, r) != 0) return false;
  return true;
}

TEST(BuiltinFont, OnlyTheBlanksAreEmpty) {
  for (int c = 0; c < 256; ++c) EXPECT_EQ(blank(c), c == 0 || c == 32 || c == 255) << c;
}

// Graphics mode draws 14 rows: text glyphs must not need rows 14 and 15.
TEST(BuiltinFont, TextGlyphsFitFourteenRows) {
  for (int c = 1; c < 256; ++c) {
    const bool full_cell = c == 8 || c == 10 || (c >= 176 && c <= 223);
    if (full_cell) continue;
    EXPECT_EQ(row_of(c, 14) | row_of(c, 15), 0) << c;
  }
}

// No two letters of one alphabet look alike (a copied glyph left unedited).
TEST(BuiltinFont, LettersOfAnAlphabetDiffer) {
  std::vector<std::vector<int>> alphabets(3);
  for (int c = 'A'; c <= 'Z'; ++c) alphabets[0].push_back(c);
  for (int c = 'a'; c <= 'z'; ++c) alphabets[0].push_back(c);
  for (int c = '0'; c <= '9'; ++c) alphabets[1].push_back(c);
  for (int c = 128; c <= 175; ++c) alphabets[2].push_back(c);
  for (int c = 224; c <= 247; ++c) alphabets[2].push_back(c);
  for (const std::vector<int>& letters : alphabets)
    for (std::size_t i = 0; i < letters.size(); ++i)
      for (std::size_t j = i + 1; j < letters.size(); ++j)
        EXPECT_FALSE(std::equal(&kBuiltinFont[16 * letters[i]], &kBuiltinFont[16 * letters[i] + 16],
                                &kBuiltinFont[16 * letters[j]]))
            << letters[i] << " and " << letters[j];
}

// The graphics screen draws rows 0..13 of each glyph.
constexpr int kDrawnRows = 14;

int differing_pixels(int a, int b) {
  int n = 0;
  for (int r = 0; r < kDrawnRows; ++r) n += std::popcount(unsigned(row_of(a, r) ^ row_of(b, r)));
  return n;
}

// Glyphs that readers confuse differ in at least 6 drawn pixels: a stroke
// or a serif, not a pixel at a joint.
TEST(BuiltinFont, LookAlikesDifferClearly) {
  struct LookAlike {
    int a, b;
    const char* what;
  };
  constexpr LookAlike kLookAlikes[] = {
      {'3', 0x87, "3 and Ze"},       {0x87, 0x9D, "Ze and E"},   {'3', 0x9D, "3 and E"},
      {0xA7, 0xED, "small ze and e"}, {'I', 'l', "I and l"},      {'I', '1', "I and 1"},
      {'l', '1', "l and 1"},
  };
  for (const LookAlike& pair : kLookAlikes)
    EXPECT_GE(differing_pixels(pair.a, pair.b), 6) << pair.what;
}

// The half blocks split the 16-row cell in the middle: upper rows 0..7,
// lower rows 8..15, so the two stacked make a full block.
TEST(BuiltinFont, HalfBlocksSplitAtRowEight) {
  constexpr int kLowerHalf = 0xDC, kUpperHalf = 0xDF;
  for (int r = 0; r < 16; ++r) {
    EXPECT_EQ(row_of(kUpperHalf, r), r < 8 ? 0xff : 0x00) << "upper half, row " << r;
    EXPECT_EQ(row_of(kLowerHalf, r), r < 8 ? 0x00 : 0xff) << "lower half, row " << r;
  }
}

// No. has a blank column between the N and the o.
TEST(BuiltinFont, NumeroSignHasRoomBetweenNAndO) {
  constexpr int kNumero = 0xFC;
  auto column_inked = [](int col) {
    for (int r = 0; r < kDrawnRows; ++r)
      if (pixel(kNumero, r, col)) return true;
    return false;
  };
  bool gap = false;
  for (int col = 1; col < 7 && !gap; ++col) {
    bool left = false, right = false;
    for (int c = 0; c < col; ++c) left = left || column_inked(c);
    for (int c = col + 1; c < 8; ++c) right = right || column_inked(c);
    gap = left && right && !column_inked(col);
  }
  EXPECT_TRUE(gap);
}

}  // namespace
}  // namespace tavir
