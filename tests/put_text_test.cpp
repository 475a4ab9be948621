// put_text on the headless adapter: where it draws, what it refuses, the
// background forms (opaque, behind non-blanks, XOR, transparent), and its
// glyphs byte for byte against plotting each pixel.
#include <cctype>
#include <cstdint>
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

using test::frame;
using test::Screen;
using test::shows_text;
using test::shows_text_at;

// Narrows the arguments to the 16-bit types put_text takes and hands its status back as a result.
// The status starts at 99, a value no test here expects, so a put_text that left it unset would
// fail the comparison.
std::int16_t put_in(ProgramState& state, const std::string& text, int a, int b, int fg, int bg,
                    int screen) {
  std::int16_t status = 99;
  put_text(state, text, std::int16_t(a), std::int16_t(b), std::int16_t(fg), std::int16_t(bg),
           std::int16_t(screen), status);
  return status;
}

// A glyph is 16 bytes, one a row from the top, and bit 7 is the leftmost pixel. For 'A' (65), row
// 2, column 0 this reads bit 7 of byte 16 * 65 + 2 = 1042.
bool glyph_bit(std::uint8_t ch, int row, int col) {
  return (kBuiltinFont[16 * ch + row] >> (7 - col) & 1) != 0;
}

// A 640 x 480 screen with the built-in font, filled with one colour.
class PutTextGraphics : public ::testing::Test {
 protected:
  // `vga` refers into `s`, so `s` has to stay declared before it: members are constructed in the
  // order of their declaration.
  PutTextGraphics() : s(kMode640x480), vga(s.pc.vga()) {}
  void fill(int colour) { vga.fill_rect(0, 0, 639, 479, std::uint8_t(colour)); }
  // The default screen, -1, is the cell form: `a` is a row and `b` a column, both counted from 1.
  // From -10 down they give a pixel position instead.
  std::int16_t put(const std::string& text, int a, int b, int fg, int bg, int screen = -1) {
    return put_in(s.state, text, a, b, fg, bg, screen);
  }
  Screen s;
  Vga& vga;
};

// Row 33 starts at y = 14 * 32 = 448 and ends at 461; 79 cells of 8 pixels end at x = 631. The
// loops also look one pixel beyond the top, bottom and right edges, where the fill colour 9 must
// survive.
TEST_F(PutTextGraphics, BlankProgressLineFillsItsRectangleOnly) {
  fill(9);
  EXPECT_EQ(put(std::string(79, ' '), 33, 1, 7, 0), -1);
  for (int y = 447; y <= 462; ++y) {
    for (int x : {0, 300, 631, 632, 639}) {
      const bool inside = y >= 448 && y <= 461 && x <= 631;
      EXPECT_EQ(vga.get_pixel(x, y), inside ? 0 : 9) << x << ", " << y;
    }
  }
}

// One call of put_text and the status it must give: -1 accepted, 1 the screen number does not suit
// the mode, 2 the position is out of range, 3 the text runs past the right edge, 4 a colour is out
// of range.
struct Refusal {
  const char* what;
  int mode;
  std::string text;
  int a, b, fg, bg, screen;
  std::int16_t status;
};

class PutTextStatus : public ::testing::TestWithParam<Refusal> {};

TEST_P(PutTextStatus, GivesStatusAndDrawsOnlyWhenAccepted) {
  const Refusal& c = GetParam();
  Screen s(c.mode);
  // The generation is compared instead of the pixels: it must stand still for a refused call and
  // move for a drawn one. Empty text counts as accepted but still must not move it.
  const std::uint64_t before = s.pc.vga().generation();
  EXPECT_EQ(put_in(s.state, c.text, c.a, c.b, c.fg, c.bg, c.screen), c.status);
  if (c.status != -1 || c.text.empty())
    EXPECT_EQ(s.pc.vga().generation(), before) << "a refused call drew something";
  else
    EXPECT_NE(s.pc.vga().generation(), before);
}

constexpr int G = kMode640x480;
constexpr int T = kModeText;

// The pixel form draws at x = a - 3, y = b - 7, so a = 3, b = 7 is the top-left pixel. The width
// is checked for the whole text (x 632 + 8 = 640 fits, 633 does not), the height is not: y 473 is
// accepted although 14 rows from there reach 486. Several rows break two rules at once and so fix
// the order of the checks.
INSTANTIATE_TEST_SUITE_P(
    Cases, PutTextStatus,
    ::testing::Values(
        Refusal{"column 80, one character", G, "A", 1, 80, 15, 0, -1, -1},
        Refusal{"column 80, two characters", G, "AB", 1, 80, 15, 0, -1, 3},
        Refusal{"column 81", G, "A", 1, 81, 15, 0, -1, 2},
        Refusal{"column 0", G, "A", 1, 0, 15, 0, -1, 2},
        Refusal{"row 34 is the last", G, "A", 34, 1, 15, 0, -1, -1},
        Refusal{"row 35", G, "A", 35, 1, 15, 0, -1, 2},
        Refusal{"row 0", G, "A", 0, 1, 15, 0, -1, 2},
        Refusal{"whole line of 80", G, std::string(80, 'x'), 1, 1, 15, 0, -9, -1},
        Refusal{"graphics with a text page", G, "A", 1, 1, 15, 0, 0, 1},
        Refusal{"text mode with a graphics screen", T, "A", 1, 1, 15, 0, -1, 1},
        Refusal{"text mode, page 4", T, "A", 1, 1, 15, 0, 4, 1},
        Refusal{"empty text is drawn, even on a wrong screen", G, "", 1, 1, 15, 0, 0, -1},
        Refusal{"text mode row 25 column 80", T, "A", 25, 80, 15, 0, 3, -1},
        Refusal{"text mode row 26", T, "A", 26, 1, 15, 0, 0, 2},
        Refusal{"text mode column 80, two characters", T, "AB", 1, 80, 15, 0, 0, 3},
        Refusal{"fg 16", G, "A", 1, 1, 16, 0, -1, 4},
        Refusal{"fg -1", G, "A", 1, 1, -1, 0, -1, 4},
        Refusal{"bg 16", G, "A", 1, 1, 15, 16, -1, 4},
        Refusal{"text mode bg -17", T, "A", 1, 1, 15, -17, 0, 4},
        Refusal{"text mode bg -16", T, "A", 1, 1, 15, -16, 0, -1},
        Refusal{"graphics bg -40", G, "A", 1, 1, 15, -40, -1, -1},
        Refusal{"position is checked before length", G, "AB", 1, 81, 15, 0, -1, 2},
        Refusal{"length is checked before colour", G, "AB", 1, 80, 16, 0, -1, 3},
        Refusal{"pixel form, top-left pixel", G, "A", 3, 7, 15, 0, -10, -1},
        Refusal{"pixel form, x -1", G, "A", 2, 7, 15, 0, -10, 2},
        Refusal{"pixel form, y 473", G, "A", 3, 480, 15, 0, -10, -1},
        Refusal{"pixel form, y 474", G, "A", 3, 481, 15, 0, -10, 2},
        Refusal{"pixel form, last cell at x 632", G, "A", 635, 7, 15, 0, -10, -1},
        Refusal{"pixel form, x 633 ends past the width", G, "A", 636, 7, 15, 0, -10, 3},
        Refusal{"pixel form, 80 cells from x 0", G, std::string(80, 'x'), 3, 7, 15, 0, -10, -1},
        Refusal{"pixel form, 80 cells from x 1", G, std::string(80, 'x'), 4, 7, 15, 0, -10, 3}),
    [](const ::testing::TestParamInfo<Refusal>& refusal) {  // not "info", the macro's own parameter
      // GoogleTest wants names without spaces or punctuation, and unique within the suite. Two
      // `what` texts that differ in punctuation alone would become the same name here.
      std::string name;
      for (const char* p = refusal.param.what; *p != '\0'; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

// Four characters from column 77 end exactly at column 80. The second call is the pixel form: 100
// - 3 = 97 and 50 - 7 = 43, a position off the 8-pixel grid.
TEST_F(PutTextGraphics, DrawsGlyphsAtCellsAndAtPixelPositions) {
  const std::string text = "Ag\x86\xef";  // A g Ж я
  EXPECT_EQ(put(text, 34, 77, 14, 1), -1);
  EXPECT_TRUE(shows_text_at(vga, 34, 77, text, 14, 1));
  EXPECT_EQ(put(text, 100, 50, 10, 3, -12), -1);
  EXPECT_TRUE(shows_text(vga, 97, 43, text, 10, 3));
}

TEST_F(PutTextGraphics, NegativeBackgroundPaintsOnlyBehindNonBlanks) {
  fill(2);
  EXPECT_EQ(put("A B", 5, 10, 15, -5), -1);
  EXPECT_TRUE(shows_text_at(vga, 5, 10, "A", 15, 5));
  EXPECT_TRUE(shows_text_at(vga, 5, 11, " ", 2, 2)) << "the blank must leave the screen alone";
  EXPECT_TRUE(shows_text_at(vga, 5, 12, "B", 15, 5));
  EXPECT_EQ(put("C", 6, 1, 15, -16), -1);
  EXPECT_TRUE(shows_text_at(vga, 6, 1, "C", 15, 0)) << "-16 is colour 0";
}

// Column 10 starts at x = 72, so the O covers 80 to 87 and the colours change at 84, in its
// middle. A glyph pixel over 3 becomes 3 ^ 6 = 5, and the second call turns 5 ^ 6 back into 3.
TEST_F(PutTextGraphics, XorBackgroundTwiceRestoresTheScreen) {
  // Two colours under the text, split in the middle of a glyph.
  vga.fill_rect(0, 0, 83, 479, 3);
  vga.fill_rect(84, 0, 639, 479, 12);
  const std::vector<std::uint8_t> before = frame(vga);
  EXPECT_EQ(put("XOR", 1, 10, 6, -20), -1);
  for (int i = 0; i < 3; ++i) {
    const auto ch = std::uint8_t("XOR"[i]);
    for (int r = 0; r < 14; ++r)
      for (int k = 0; k < 8; ++k) {
        const int x = 72 + 8 * i + k;
        const int under = x < 84 ? 3 : 12;
        EXPECT_EQ(vga.get_pixel(x, r), glyph_bit(ch, r, k) ? under ^ 6 : under) << x << ", " << r;
      }
  }
  EXPECT_EQ(put("XOR", 1, 10, 6, -20), -1);
  EXPECT_EQ(frame(vga), before);
}

// With -33 the background of the cell is whatever was there, so the W must show as 4 on the 9 of
// the fill.
TEST_F(PutTextGraphics, TransparentBackgroundSetsGlyphPixelsOnly) {
  fill(9);
  EXPECT_EQ(put("W", 2, 2, 4, -33), -1);
  EXPECT_TRUE(shows_text_at(vga, 2, 2, "W", 4, 9));
}

TEST_F(PutTextGraphics, DrawsOnlyFourteenRowsOfSixteenRowGlyphs) {
  // Code 219 (full block) has all 16 rows set; the cell below must stay 0.
  EXPECT_EQ(put("\xdb", 1, 1, 15, -40), -1);
  EXPECT_EQ(vga.get_pixel(0, 13), 15);
  EXPECT_EQ(vga.get_pixel(0, 14), 0);
}

// The plain form of the graphics drawing: every pixel plotted on its own
// with set_pixel (and read with get_pixel for XOR), as a cell's rectangle
// fill and its glyph's bits say.
void plotted_text(const ProgramState& state, Vga& vga, const std::string& text, int x, int y, int fg, int bg) {
  // Maps -1..-16 to a colour: -5 gives 5 and -16 gives 0. The XOR and transparent values stay
  // negative, which below means that no cell is filled.
  const int back = bg >= -16 && bg <= -1 ? -bg % 16 : bg;
  const auto fill = [&](int x1, int x2, int colour) {
    for (int py = y; py < y + 14; ++py)
      for (int px = x1; px <= x2; ++px) vga.set_pixel(px, py, std::uint8_t(colour));
  };
  // An opaque background covers the whole text at once, blanks included; the loop below passes
  // over blanks, so they get their colour here.
  if (bg >= 0) fill(x, x + 8 * int(text.size()) - 1, bg);
  for (const char ch : text) {
    if (ch != ' ') {
      if (back >= 0) fill(x, x + 7, back);
      // The font table holds 16-bit words, two glyph rows in each, the upper row in the low byte.
      // Row 5 is therefore the high byte of word 2 of the glyph, and `glyph_words` is the distance
      // from one character to the next.
      const std::size_t first = std::size_t(state.glyph_words) * std::uint8_t(ch);
      for (int r = 0; r < 14; ++r) {
        const std::uint16_t word = state.font_table[first + std::size_t(r / 2)];
        const int bits = r % 2 == 0 ? word & 0xff : word >> 8;
        for (int k = 0; k < 8; ++k) {
          if ((bits >> (7 - k) & 1) == 0) continue;
          // XOR reads the pixel as it is at this moment, which works because no fill has touched
          // the cell: `back` is negative for these backgrounds.
          const int colour = bg >= -32 && bg <= -17 ? vga.get_pixel(x + k, y + r) ^ fg : fg;
          vga.set_pixel(x + k, y + r, std::uint8_t(colour));
        }
      }
    }
    x += 8;
  }
}

// put_text's glyphs against plotting each pixel, byte for byte: every
// background form, cell and pixel positions (a glyph off the 8-pixel
// grid), both font heights, all 256 characters, the three graphics modes,
// glyphs cut by the edge of the screen and by a viewport, over a screen of
// colours that differ from pixel to pixel.
TEST(PutTextGraphicsFast, DrawsWhatPlottingEachPixelDraws) {
  // `a`, `b` and `screen` are put_text's own arguments for the first of the eight lines; the later
  // lines are worked out from them in the loop.
  struct Case {
    const char* what;
    int mode, font_kind;
    int a, b, screen, fg, bg;
    int view[4];  // a viewport, or {0, 0, -1, -1}: none
  };
  // The positions are chosen for where the cuts fall. Row 2, column 3 is x 16, y 14, so the
  // viewport's left edge at 41 cuts one pixel off the glyph at 40, and its top at 15 one row. On
  // 640 x 350, b = 344 gives y = 337, and the glyph's 14th row would be 350, one below the screen.
  const Case cases[] = {
      {"opaque", kMode640x480, 12, 2, 3, -1, 14, 1, {0, 0, -1, -1}},
      {"behind non-blanks", kMode640x480, 12, 2, 3, -1, 15, -5, {0, 0, -1, -1}},
      {"colour 0 behind non-blanks", kMode640x480, 12, 2, 3, -1, 9, -16, {0, 0, -1, -1}},
      {"xor", kMode640x480, 12, 2, 3, -1, 6, -20, {0, 0, -1, -1}},
      {"glyph pixels only", kMode640x480, 12, 2, 3, -1, 12, -40, {0, 0, -1, -1}},
      {"pixel form off the grid", kMode640x480, 12, 13, 30, -10, 11, 2, {0, 0, -1, -1}},
      {"pixel form off the grid, xor", kMode640x480, 12, 16, 101, -12, 7, -31, {0, 0, -1, -1}},
      {"14-row font", kMode640x480, 9, 5, 20, -1, 13, 4, {0, 0, -1, -1}},
      {"viewport one pixel inside glyphs, opaque", kMode640x480, 12, 2, 3, -1, 14, 1, {41, 15, 206, 54}},
      {"viewport one pixel inside glyphs, xor", kMode640x480, 12, 2, 3, -1, 5, -17, {41, 15, 206, 54}},
      {"viewport cuts glyphs, behind non-blanks", kMode640x480, 9, 2, 3, -1, 11, -3, {37, 20, 201, 61}},
      {"viewport cuts glyphs, glyph pixels only", kMode640x480, 12, 2, 3, -1, 8, -33, {37, 20, 201, 61}},
      {"640 x 350, the bottom one row into glyphs", kMode640x350, 9, 20, 344, -10, 10, 6, {0, 0, -1, -1}},
      {"640 x 350, xor at the bottom", kMode640x350, 12, 20, 340, -10, 3, -18, {0, 0, -1, -1}},
      {"320 x 200, the edges one pixel into glyphs", kMode320x200, 12, 76, 194, -10, 15, 2, {0, 0, -1, -1}},
      {"320 x 200, right and bottom cut", kMode320x200, 12, 293, 180, -10, 15, 2, {0, 0, -1, -1}},
      {"320 x 200, xor", kMode320x200, 12, 10, 5, -1, 9, -25, {0, 0, -1, -1}},
  };
  for (const Case& c : cases) {
    // Both screens get the same font, pattern and viewport, so a difference at the end can come
    // from the text drawing alone.
    Screen fast(c.mode), plain(c.mode);
    for (Screen* s : {&fast, &plain}) {
      std::int16_t status = 0;
      load_font(s->state, "", 0, std::int16_t(c.font_kind), status);
      Vga& v = s->pc.vga();
      for (int y = 0; y < v.height(); ++y)
        for (int x = 0; x < v.width(); ++x) v.set_pixel(x, y, std::uint8_t((x * 7 + y * 13 + x * y) % 256));
      // The viewport comes after the pattern, so that the pattern is not confined to it and
      // drawing outside the viewport would show in the comparison.
      if (c.view[2] >= 0) v.set_viewport(c.view[0], c.view[1], c.view[2], c.view[3], 0, 0, 1, 1);
    }
    // Kept for the last check: if put_text refused every line, both screens would still be equal
    // and the comparison would prove nothing.
    const std::vector<std::uint8_t> painted = frame(fast.pc.vga());
    // The 256 characters in eight lines of 32, one below the other.
    for (int line = 0; line < 8; ++line) {
      std::string text;
      // Appending one character at a time keeps code 0 in the text; building it from a C string
      // would end it there.
      for (int i = 0; i < 32; ++i) text += char(32 * line + i);
      const bool cells = c.screen >= -9;
      const int a = cells ? c.a + line : c.a, b = cells ? c.b : c.b + 14 * line;
      std::int16_t status = 0;
      put_text(fast.state, text, std::int16_t(a), std::int16_t(b), std::int16_t(c.fg), std::int16_t(c.bg),
               std::int16_t(c.screen), status);
      if (status != -1) continue;  // off the screen: nothing drawn by either
      // Turns the arguments back into the top-left pixel: row 2, column 3 gives 16, 14, and the
      // pixel form 13, 30 gives 10, 23.
      const int x = cells ? 8 * (b - 1) : a - 3, y = cells ? 14 * (a - 1) : b - 7;
      plotted_text(plain.state, plain.pc.vga(), text, x, y, c.fg, c.bg);
    }
    EXPECT_EQ(frame(fast.pc.vga()), frame(plain.pc.vga())) << c.what;
    EXPECT_NE(frame(fast.pc.vga()), painted) << c.what << ": nothing was drawn";
  }
}

TEST(PutText, TextModeWritesCellsWithAttributeAndMovesTheCursor) {
  Screen s(kModeText);
  Vga& vga = s.pc.vga();
  // Put where the blank of "A B" will land, to show that an opaque background overwrites the cell
  // under a blank too.
  vga.set_cell(1, 2, 5, 0x4321);
  EXPECT_EQ(put_in(s.state, "A B", 3, 5, 14, 1, 1), -1);
  // Rows and columns count from 1 in put_text and from 0 in the cells, so 3, 5 is cell 2, 4. The
  // attribute is background * 16 + foreground: 1 and 14 give 0x1E.
  EXPECT_EQ(vga.cell(1, 2, 4), 0x1E00 | 'A');
  EXPECT_EQ(vga.cell(1, 2, 5), 0x1E00 | ' ');
  EXPECT_EQ(vga.cell(1, 2, 6), 0x1E00 | 'B');
  EXPECT_EQ(vga.cursor_row(1), 2);
  // The cursor ends just after the text: column 4 plus three characters.
  EXPECT_EQ(vga.cursor_col(1), 7);
  EXPECT_EQ(vga.cell(0, 2, 4), 0x0720) << "page 0 untouched";

  vga.set_cell(1, 4, 1, 0x4321);
  EXPECT_EQ(put_in(s.state, "C D", 5, 1, 15, -12, 1), -1);
  EXPECT_EQ(vga.cell(1, 4, 0), 0xCF00 | 'C');
  EXPECT_EQ(vga.cell(1, 4, 1), 0x4321) << "a blank over a transparent background is skipped";
  EXPECT_EQ(vga.cell(1, 4, 2), 0xCF00 | 'D');
  // The skipped blank still counts for the cursor: 0 + 3 characters.
  EXPECT_EQ(vga.cursor_col(1), 3);
}

}  // namespace
}  // namespace tavir
