// load_font: the two table layouts from a font file, the file checks, the
// kinds, and the character generator in text mode.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/screen_text.h"
#include "platform/emu/vga.h"
#include "screen/put_text.h"
#include "screen/load_font.h"
#include "platform/emu/font_data.h"

namespace tavir {
namespace {

using test::Screen;

// Marks table words that no load has written. font_block() cannot produce it: the two bytes of
// each packed word differ by 7, while 0x5A and 0xA5 differ by 75.
constexpr std::uint16_t kUntouched = 0xA55A;

// A font block whose bytes all differ from their neighbours (so a swapped
// byte pair, a shifted glyph or a dropped row shows), behind `offset` bytes
// of other data.
std::vector<std::uint8_t> font_block() {
  std::vector<std::uint8_t> block(4096);
  // The k / 256 term keeps the pattern from repeating every 16 glyphs: byte 0 is 3, byte 256 is 4.
  for (std::size_t k = 0; k < block.size(); ++k) block[k] = std::uint8_t(k * 7 + k / 256 + 3);
  return block;
}

class LoadFont : public ::testing::Test {
 protected:
  LoadFont() : s(kMode640x480) { s.state.font_table.fill(kUntouched); }

  void write_font_file(const std::string& name, std::size_t offset, std::size_t cut = 0) {
    std::vector<std::uint8_t> bytes(offset, 0xEE);
    const std::vector<std::uint8_t> block = font_block();
    bytes.insert(bytes.end(), block.begin(), block.end() - std::ptrdiff_t(cut));
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before a test loads them.
    std::ofstream(s.pc.host_path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }

  // 99 is no status the tests expect, so a load_font that leaves status alone fails them. -1 is
  // success; 1, 3 and 4 refuse the kind, the name length and the file.
  std::int16_t load(const std::string& name, std::int32_t offset, int kind) {
    std::int16_t status = 99;
    load_font(s.state, name, offset, std::int16_t(kind), status);
    return status;
  }

  // font_table holds font_block() with glyph_words words a glyph, word i of
  // glyph c being the rows 2i (low byte) and 2i + 1 of the block.
  ::testing::AssertionResult packed(int glyph_words) const {
    if (s.state.glyph_words != glyph_words)
      return ::testing::AssertionFailure() << "glyph_words " << s.state.glyph_words;
    const std::vector<std::uint8_t> b = font_block();
    const auto n = std::size_t(glyph_words);
    // Glyph c starts at word n * c of the table but at byte 16 * c of the block, so with 7 words
    // rows 14 and 15 are skipped. Glyph 1, word 0 joins bytes 0x73 and 0x7A into 0x7A73.
    for (std::size_t c = 0; c < 256; ++c)
      for (std::size_t i = 0; i < n; ++i)
        if (s.state.font_table[n * c + i] != (b[16 * c + 2 * i] | b[16 * c + 2 * i + 1] << 8))
          return ::testing::AssertionFailure() << "glyph " << c << " word " << i;
    return ::testing::AssertionSuccess();
  }

  Screen s;
};

TEST_F(LoadFont, SixteenRowKindPacksTwoRowsAWord) {
  write_font_file("F.FNT", 300);
  ASSERT_EQ(load("F.FNT", 300, 12), -1);
  EXPECT_TRUE(packed(8));
}

TEST_F(LoadFont, FourteenRowKindDropsTheLastTwoRows) {
  write_font_file("F.FNT", 0);
  ASSERT_EQ(load("F.FNT", 0, 9), -1);
  EXPECT_TRUE(packed(7));
  // 256 glyphs of 7 words end at word 1791, so a load that still stored 8 words a glyph would
  // overwrite both of these.
  EXPECT_EQ(s.state.font_table[7 * 256], kUntouched);
  EXPECT_EQ(s.state.font_table[2047], kUntouched);
}

TEST_F(LoadFont, FileMustReachOffsetPlus4096) {
  write_font_file("EXACT.FNT", 10);
  // EXACT.FNT has 4106 bytes and SHORT.FNT 4105, so offset 10 just fits the first, and offset 11
  // asks it for one byte too many.
  write_font_file("SHORT.FNT", 10, 1);
  EXPECT_EQ(load("SHORT.FNT", 10, 12), 4);
  EXPECT_EQ(load("MISSING.FNT", 0, 12), 4);
  EXPECT_EQ(load("EXACT.FNT", 11, 12), 4);
  EXPECT_EQ(load("EXACT.FNT", -1, 12), 4);
  EXPECT_TRUE(std::all_of(s.state.font_table.begin(), s.state.font_table.end(),
                          [](std::uint16_t w) { return w == kUntouched; }));
  EXPECT_EQ(s.state.glyph_words, 8);
  EXPECT_EQ(load("EXACT.FNT", 10, 9), -1);
  EXPECT_EQ(load("SHORT.FNT", 10, 12), 4);
  EXPECT_EQ(s.state.glyph_words, 7) << "a refused load keeps the last font's layout";
}

TEST_F(LoadFont, RefusesBadKindsAndLongNames) {
  // The magnitude has to be 9 or 12; a minus sign does not excuse -10 or -1.
  for (int kind : {10, 0, 13, -10, 1, -1}) EXPECT_EQ(load("", 0, kind), 1) << kind;
  EXPECT_EQ(load(std::string(128, 'A'), 0, 12), 3);
  // 127 characters pass the length check and fail later, because no such file exists.
  EXPECT_EQ(load(std::string(127, 'A'), 0, 12), 4);
  EXPECT_EQ(s.state.font_table[0], kUntouched);
}

TEST_F(LoadFont, NegativeKindInGraphicsChangesOnlyGlyphWords) {
  ASSERT_EQ(load("", 0, 9), -1);
  const auto table = s.state.font_table;
  Vga& vga = s.pc.vga();
  const bool blink = vga.blink();
  const int rows = vga.font_rows();
  // A positive kind would refuse this name with 3, so -1 shows that a negative kind does not check
  // it.
  EXPECT_EQ(load(std::string(200, 'A'), 0, -9), -1);
  // glyph_words goes back to 8 even for kind -9, while the table keeps its 7-word packing.
  EXPECT_EQ(s.state.glyph_words, 8);
  EXPECT_EQ(s.state.font_table, table);
  EXPECT_EQ(vga.blink(), blink);
  EXPECT_EQ(vga.font_rows(), rows);
}

TEST_F(LoadFont, BuiltinFontInBothLayoutsDrawsTheSameText) {
  const std::string text = "Tavir \x8f\xe0\xae\xe1\xac\xae\xe2\xe0 gjy";  // Просмотр
  ASSERT_EQ(load("", 0, 12), -1);
  std::int16_t status = 0;
  put_text(s.state, text, 1, 1, 15, 0, -1, status);
  ASSERT_EQ(status, -1);
  EXPECT_TRUE(test::shows_text_at(s.pc.vga(), 1, 1, text, 15, 0));
  // Wipes the first layout, so the second text has to come from the newly packed table.
  s.state.font_table.fill(kUntouched);
  ASSERT_EQ(load("", 0, 9), -1);
  put_text(s.state, text, 3, 1, 15, 0, -1, status);
  EXPECT_TRUE(test::shows_text_at(s.pc.vga(), 3, 1, text, 15, 0));
}

TEST(LoadFontTextMode, LoadsTheCharacterGeneratorAndRestoresTheAdapterFont) {
  Screen s(kModeText);
  Vga& vga = s.pc.vga();
  std::int16_t status = 0;
  load_font(s.state, "", 0, 9, status);
  ASSERT_EQ(status, -1);
  EXPECT_EQ(vga.font_rows(), 14);
  EXPECT_FALSE(vga.blink());
  // The adapter shows 14 rows a glyph here, but kBuiltinFont keeps its stride of 16, so its last
  // two rows are left out.
  for (int c = 0; c < 256; ++c)
    ASSERT_TRUE(std::equal(vga.glyph(std::uint8_t(c)), vga.glyph(std::uint8_t(c)) + 14,
                           &kBuiltinFont[16 * c]))
        << "glyph " << c;

  load_font(s.state, "", 0, 12, status);
  EXPECT_EQ(vga.font_rows(), 16);
  EXPECT_TRUE(std::equal(vga.glyph(0xEF), vga.glyph(0xEF) + 16, &kBuiltinFont[16 * 0xEF]));

  const auto table = s.state.font_table;
  // In text mode a negative kind changes the adapter's font, to 14 rows for -9 and 16 for -12, and
  // leaves font_table alone.
  load_font(s.state, "", 0, -9, status);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(vga.font_rows(), 14);
  EXPECT_TRUE(vga.blink());
  EXPECT_EQ(s.state.font_table, table);
  load_font(s.state, "", 0, -12, status);
  EXPECT_EQ(vga.font_rows(), 16);
}

}  // namespace
}  // namespace tavir
