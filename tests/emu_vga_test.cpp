// The emulated adapter: modes, drawing, the viewport, image copies, the
// colour registers, text cells and the rendered picture.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/emu/default_palette.h"
#include "platform/emu/vga.h"

namespace tavir {
namespace {

constexpr std::uint32_t bgr6(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return b * 65536 + g * 256 + r;
}

// A colour index that differs at every position, so a shifted or mirrored
// copy shows.
std::uint8_t pattern(int x, int y) { return std::uint8_t((x * 7 + y * 3) % 16); }

void paint_pattern(Vga& vga) {
  for (int y = 0; y < vga.height(); ++y)
    for (int x = 0; x < vga.width(); ++x) vga.set_pixel(x, y, pattern(x, y));
}

struct ModeCase {
  int mode;
  int width, height;
  bool graphics;
};

class VgaModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(VgaModes, SetModeGivesItsGeometryAndAClearedScreen) {
  const ModeCase c = GetParam();
  Vga vga;
  vga.set_mode(kMode640x480);
  vga.fill_rect(0, 0, 639, 479, 9);
  vga.set_palette(0, bgr6(1, 2, 3));
  vga.set_cell(2, 3, 4, 0x1e41);
  vga.set_cursor(1, 5, 6);
  vga.set_visible_page(2);
  vga.set_blink(false);
  vga.set_viewport(10, 10, 20, 20, 0, 0, 1, 1);

  vga.set_mode(c.mode);
  EXPECT_EQ(vga.mode(), c.mode);
  EXPECT_EQ(vga.graphics(), c.graphics);
  EXPECT_EQ(vga.width(), c.width);
  EXPECT_EQ(vga.height(), c.height);
  EXPECT_EQ(vga.palette(0), 0u);
  EXPECT_EQ(vga.visible_page(), 0);
  EXPECT_TRUE(vga.blink());
  EXPECT_EQ(vga.cell(2, 3, 4), 0x0720);
  EXPECT_EQ(vga.cursor_row(1), 0);
  EXPECT_EQ(vga.cursor_col(1), 0);
  EXPECT_EQ(vga.font_rows(), 16);
  if (c.graphics) {
    EXPECT_EQ(vga.get_pixel(c.width - 1, c.height - 1), 0);
    vga.set_pixel(0, 0, 3);  // the old viewport is gone
    EXPECT_EQ(vga.get_pixel(0, 0), 3);
  }
  std::vector<std::uint32_t> rgb;
  int w = 0, h = 0;
  vga.render(rgb, w, h, false);
  EXPECT_EQ(w, c.width);
  EXPECT_EQ(h, c.height);
  EXPECT_EQ(rgb.size(), std::size_t(w) * std::size_t(h));
}

INSTANTIATE_TEST_SUITE_P(All, VgaModes,
                         ::testing::Values(ModeCase{kModeText, 640, 400, false},
                                           ModeCase{kMode640x350, 640, 350, true},
                                           ModeCase{kMode640x480, 640, 480, true},
                                           ModeCase{kMode320x200, 320, 200, true}));

TEST(Vga, UnknownModeChangesNothing) {
  Vga vga;
  vga.set_mode(kMode640x480);
  vga.set_pixel(5, 5, 7);
  vga.set_mode(0x11);
  EXPECT_EQ(vga.mode(), kMode640x480);
  EXPECT_EQ(vga.get_pixel(5, 5), 7);
}

TEST(Vga, FillRectTakesCornersInEitherOrderAndClipsToTheScreen) {
  struct Case {
    int x1, y1, x2, y2;
    int left, top, right, bottom;  // what gets filled
  };
  const Case cases[] = {
      {10, 20, 30, 25, 10, 20, 30, 25},
      {30, 25, 10, 20, 10, 20, 30, 25},
      {-5, -5, 2, 3, 0, 0, 2, 3},
      {630, 470, 700, 900, 630, 470, 639, 479},
      {632, 448, 632 + 631, 448 + 13, 632, 448, 639, 461},
  };
  for (const Case& c : cases) {
    Vga vga;
    vga.set_mode(kMode640x480);
    vga.fill_rect(c.x1, c.y1, c.x2, c.y2, 0x2c);  // 16 colours keep the low 4 bits
    int wrong = 0;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) {
        const bool inside = x >= c.left && x <= c.right && y >= c.top && y <= c.bottom;
        wrong += vga.get_pixel(x, y) != (inside ? 0xc : 0);
      }
    EXPECT_EQ(wrong, 0) << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2;
  }
}

TEST(Vga, PixelsKeepAllEightBitsInMode13hAndReadZeroOffScreen) {
  Vga vga;
  vga.set_mode(kMode320x200);
  vga.set_pixel(319, 199, 200);
  vga.set_pixel(320, 0, 5);
  vga.set_pixel(-1, 0, 5);
  EXPECT_EQ(vga.get_pixel(319, 199), 200);
  EXPECT_EQ(vga.get_pixel(320, 0), 0);
  EXPECT_EQ(vga.get_pixel(-1, 0), 0);
  EXPECT_EQ(vga.get_pixel(0, 0), 0);
}

TEST(Vga, DrawingInTextModeDoesNothing) {
  Vga vga;
  const auto before = vga.generation();
  vga.fill_rect(0, 0, 10, 10, 4);
  vga.set_pixel(1, 1, 4);
  const std::uint8_t rows[2] = {0xff, 0xff};
  vga.draw_glyph(0, 0, rows, Vga::GlyphPaint::fg_on_bg, 4, 5);
  EXPECT_EQ(vga.get_pixel(1, 1), 0);
  EXPECT_EQ(vga.generation(), before);
}

TEST(Vga, ImageCopyPutsARectangleBackUnchangedElsewhere) {
  Vga vga;
  vga.set_mode(kMode640x480);
  paint_pattern(vga);
  const std::vector<std::uint8_t> image = vga.get_image(109, 57, 100, 50);  // 10 x 8
  ASSERT_EQ(image.size(), 4u + 80u);
  EXPECT_EQ(image[0] | image[1] << 8, 10);
  EXPECT_EQ(image[2] | image[3] << 8, 8);

  vga.put_image(300, 200, image);
  int wrong = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 10; ++x) wrong += vga.get_pixel(300 + x, 200 + y) != pattern(100 + x, 50 + y);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(vga.get_pixel(299, 200), pattern(299, 200));  // nothing around it
  EXPECT_EQ(vga.get_pixel(310, 200), pattern(310, 200));
  EXPECT_EQ(vga.get_pixel(300, 208), pattern(300, 208));

  // Overlapping shift (the scroll viewer's block move) and a clipped put.
  const auto strip = vga.get_image(0, 0, 20, 0);
  vga.put_image(5, 0, strip);
  EXPECT_EQ(vga.get_pixel(25, 0), pattern(20, 0));
  EXPECT_EQ(vga.get_pixel(5, 0), pattern(0, 0));
  vga.put_image(635, 479, image);
  EXPECT_EQ(vga.get_pixel(639, 479), pattern(104, 50));

  vga.put_image(0, 0, std::vector<std::uint8_t>(image.begin(), image.end() - 1));  // too short
  EXPECT_EQ(vga.get_pixel(0, 0), pattern(0, 0));
}

// The viewer's 4-bit case: a 100 x 50 image into the viewport (256, 64) to
// (353, 111) with the logical window (0, 0) to (100, 50).
TEST(Vga, ViewportMapsTheLogicalWindowLinearlyAndClipsToIt) {
  Vga vga;
  vga.set_mode(kMode640x480);
  vga.set_viewport(256, 64, 353, 111, 0, 0, 100, 50);
  vga.set_logical_pixel(0, 0, 1);
  vga.set_logical_pixel(100, 50, 2);
  vga.set_logical_pixel(50, 25, 3);
  vga.set_logical_pixel(101, 25, 4);  // maps past the right edge
  vga.set_logical_pixel(-1, 25, 4);
  vga.fill_rect(0, 0, 639, 63, 5);    // screen corners clip to the viewport too
  vga.set_pixel(255, 70, 5);
  vga.set_pixel(354, 111, 5);
  vga.set_pixel(353, 112, 5);
  EXPECT_EQ(vga.get_pixel(256, 64), 1);
  EXPECT_EQ(vga.get_pixel(353, 111), 2);
  EXPECT_EQ(vga.get_pixel(305, 88), 3);  // 256 + 50 * 97 / 100 = 304.5, 64 + 25 * 47 / 50 = 87.5
  EXPECT_EQ(vga.get_pixel(354, 88), 0);
  EXPECT_EQ(vga.get_pixel(255, 88), 0);
  EXPECT_EQ(vga.get_pixel(300, 63), 0);
  EXPECT_EQ(vga.get_pixel(255, 70), 0);
  EXPECT_EQ(vga.get_pixel(354, 111), 0);
  EXPECT_EQ(vga.get_pixel(353, 112), 0);

  // Every image pixel lands inside, and the picture leaves no gap (the
  // logical corner (100, 50) alone takes the last row and column).
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 100; ++x) vga.set_logical_pixel(x, y, 6);
  int outside = 0, holes = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const bool inside = x >= 256 && x <= 353 && y >= 64 && y <= 111;
      if (!inside) outside += vga.get_pixel(x, y) != 0;
      if (x >= 256 && x <= 352 && y >= 64 && y <= 110) holes += vga.get_pixel(x, y) != 6;
    }
  EXPECT_EQ(outside, 0);
  EXPECT_EQ(holes, 0);

  vga.clear_viewport();
  vga.set_logical_pixel(0, 0, 7);  // no window: nothing to map
  vga.fill_rect(0, 0, 0, 0, 8);
  EXPECT_EQ(vga.get_pixel(0, 0), 8);
  EXPECT_EQ(vga.get_pixel(256, 64), 6);
}

// The row form of the logical window against plotting the same points one
// by one: shrinking, enlarging, a row longer than the window, a mirrored
// window, a viewport clipped by the screen, in both colour depths.
TEST(Vga, LogicalRowDrawsWhatPointByPointPlottingDraws) {
  struct Case {
    int mode;
    int x1, y1, x2, y2;
    double lx2, ly2;
    int count;
    double ly;
  };
  const Case cases[] = {
      {kMode320x200, 0, 0, 306, 159, 4096, 4096, 4096, 4095},  // 8-bit view, shrunk
      {kMode320x200, 0, 0, 306, 159, 640, 480, 640, 0},
      {kMode640x480, 256, 64, 353, 111, 100, 50, 100, 25},   // 4-bit view, 100 x 50
      {kMode640x480, 256, 64, 257, 65, 3, 3, 3, 2},          // smaller than the image
      {kMode640x480, 256, 64, 631, 345, 7, 9, 7, 4},         // enlarged
      {kMode640x480, 10, 10, 60, 20, 30, 10, 45, 5},         // points past the window
      {kMode640x480, 600, 10, 700, 20, 50, 10, 50, 5},       // viewport cut by the screen
      {kMode640x480, 100, 10, 200, 20, -50, 10, 50, 5},      // mirrored logical window
  };
  for (const Case& c : cases) {
    Vga one, row;
    for (Vga* v : {&one, &row}) {
      v->set_mode(c.mode);
      v->fill_rect(0, 0, 639, 479, 3);
      v->set_viewport(c.x1, c.y1, c.x2, c.y2, 0, 0, c.lx2, c.ly2);
    }
    std::vector<std::uint8_t> colours(std::size_t(c.count));
    for (int i = 0; i < c.count; ++i) colours[std::size_t(i)] = std::uint8_t(i * 37 + 11);
    for (int i = 0; i < c.count; ++i) one.set_logical_pixel(i, c.ly, colours[std::size_t(i)]);
    // A shorter row first: the column map follows the length of each call.
    row.set_logical_row(c.ly, colours.data(), c.count - 1);
    row.set_logical_row(c.ly, colours.data(), c.count);
    int differ = 0;
    for (int y = 0; y < one.height(); ++y)
      for (int x = 0; x < one.width(); ++x) differ += one.get_pixel(x, y) != row.get_pixel(x, y);
    EXPECT_EQ(differ, 0) << "viewport " << c.x1 << "," << c.y1 << " count " << c.count;
  }

  Vga vga;
  vga.set_mode(kMode640x480);
  const std::uint8_t colours[4] = {1, 2, 3, 4};
  vga.set_viewport(0, 0, 3, 0, 0, 0, 3, 1);
  vga.clear_viewport();
  vga.set_logical_row(0, colours, 4);  // no window: nothing drawn
  EXPECT_EQ(vga.get_pixel(0, 0), 0);
  vga.set_viewport(0, 0, 3, 0, 0, 0, 3, 1);
  vga.set_logical_row(0, colours, 4);
  EXPECT_EQ(vga.get_pixel(3, 0), 4);
  vga.set_viewport(0, 0, 1, 0, 0, 0, 3, 1);  // a new window maps afresh
  vga.set_logical_row(0, colours, 4);
  EXPECT_EQ(vga.get_pixel(0, 0), 2);
  EXPECT_EQ(vga.get_pixel(1, 0), 4);
  EXPECT_EQ(vga.get_pixel(3, 0), 4) << "outside the new viewport: left alone";
}

// The save-buffer form of the copy gives what reading pixel by pixel gives,
// also where the rectangle leaves the screen, and reuses its buffer.
TEST(Vga, ImageCopyIntoASaveBufferReadsOffScreenPixelsAsZero) {
  Vga vga;
  vga.set_mode(kMode640x480);
  paint_pattern(vga);
  std::vector<std::uint8_t> saved;
  const int rects[][4] = {{-5, -3, 10, 4}, {630, 470, 645, 485}, {700, 10, 710, 12}, {0, 0, 639, 479}};
  for (const auto& r : rects) {
    vga.get_image(r[0], r[1], r[2], r[3], saved);
    const int w = r[2] - r[0] + 1, h = r[3] - r[1] + 1;
    ASSERT_EQ(saved.size(), 4 + std::size_t(w * h));
    int wrong = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        wrong += saved[4 + std::size_t(y * w + x)] != vga.get_pixel(r[0] + x, r[1] + y);
    EXPECT_EQ(wrong, 0) << r[0] << "," << r[1];
  }
  vga.get_image(0, 0, 639, 479, saved);
  const std::uint8_t* before = saved.data();
  vga.get_image(10, 10, 20, 20, saved);
  vga.get_image(0, 0, 639, 479, saved);
  EXPECT_EQ(saved.data(), before) << "the buffer is kept";
}

TEST(Vga, ColourRegistersLoadAsABlock) {
  Vga vga;
  vga.set_mode(kMode320x200);
  std::vector<std::uint32_t> entries(256);
  for (std::size_t i = 0; i < entries.size(); ++i) entries[i] = bgr6(i % 64, (i / 4) % 64, 63 - i % 64) | 0xc0000000u;
  const std::uint64_t before = vga.generation();
  vga.load_palette(0, entries);
  EXPECT_NE(vga.generation(), before);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(vga.palette(i), entries[std::size_t(i)] & 0x3f3f3f) << i;
  vga.restore_palette();
  vga.load_palette(250, std::span(entries).first(16));  // 250..255 only
  EXPECT_EQ(vga.palette(255), entries[5] & 0x3f3f3f);
  EXPECT_EQ(vga.palette(0), default_palette()[0]);
  EXPECT_EQ(vga.palette(249), default_palette()[249]);
  vga.load_palette(-2, std::span(entries).first(4));
  EXPECT_EQ(vga.palette(0), entries[2] & 0x3f3f3f);
  EXPECT_EQ(vga.palette(1), entries[3] & 0x3f3f3f);
}

TEST(Vga, DefaultPaletteAndItsRestoration) {
  const auto& p = default_palette();
  struct Entry {
    int index;
    std::uint32_t r, g, b;
  };
  const Entry entries[] = {
      {1, 0, 0, 42},    {6, 42, 21, 0} /* brown, not dark yellow */, {7, 42, 42, 42},
      {8, 21, 21, 21},  {14, 63, 63, 21}, {15, 63, 63, 63}, {16, 0, 0, 0},    {31, 63, 63, 63},
      {32, 0, 0, 63},   {36, 63, 0, 63},  {40, 63, 0, 0},   {44, 63, 63, 0},  {48, 0, 63, 0},
      {52, 0, 63, 63},  {55, 0, 16, 63},  {56, 31, 31, 63}, {104, 0, 0, 28}, {176, 0, 0, 16},
      {247, 11, 12, 16},
  };
  for (const Entry& e : entries) EXPECT_EQ(p[std::size_t(e.index)], bgr6(e.r, e.g, e.b)) << e.index;
  for (std::size_t i = 248; i < 256; ++i) EXPECT_EQ(p[i], 0u) << i;

  Vga vga;
  vga.set_mode(kMode320x200);
  EXPECT_EQ(vga.rgb(15), 0xffffffu);
  EXPECT_EQ(vga.rgb(1), 0x0000aau);
  vga.set_palette(1, 0xffffffff);  // components keep 6 bits
  vga.set_palette(256 + 2, bgr6(1, 2, 3));
  EXPECT_EQ(vga.palette(1), bgr6(63, 63, 63));
  EXPECT_EQ(vga.palette(2), bgr6(1, 2, 3));
  vga.restore_palette();
  for (int i = 0; i < 256; ++i) EXPECT_EQ(vga.palette(i), p[std::size_t(i)]) << i;
}

TEST(Vga, TextCellsCursorAndPages) {
  Vga vga;
  vga.set_cursor(1, 24, 79);
  vga.write_char(1, 'Z', 0x4f);
  EXPECT_EQ(vga.cell(1, 24, 79), 0x4f5a);
  EXPECT_EQ(vga.cell(0, 24, 79), 0x0720);  // another page
  EXPECT_EQ(vga.cursor_row(1), 24);        // the cursor stays
  EXPECT_EQ(vga.cursor_col(1), 79);

  vga.set_cursor(2, 25, 0);  // off the page: writes go nowhere
  vga.write_char(2, 'Q', 7);
  vga.set_cell(0, 0, 80, 0x0741);
  vga.set_cell(4, 0, 0, 0x0741);
  vga.set_visible_page(4);
  EXPECT_EQ(vga.cell(0, 1, 0), 0x0720);
  EXPECT_EQ(vga.cell(4, 0, 0), 0);
  EXPECT_EQ(vga.visible_page(), 0);

  vga.set_cursor_shape(0x2807);
  EXPECT_EQ(vga.cursor_shape(), 0x2807);
}

TEST(Vga, TeletypeWritesAtTheCursorWrapsAndScrolls) {
  Vga vga;
  vga.set_cell(0, 0, 1, 0x1e20);
  vga.teletype("ab\bB\ac\r\nx");
  EXPECT_EQ(vga.cell(0, 0, 0), 0x0761);
  EXPECT_EQ(vga.cell(0, 0, 1), 0x1e42);  // the cell keeps its colours
  EXPECT_EQ(vga.cell(0, 0, 2), 0x0763);
  EXPECT_EQ(vga.cell(0, 1, 0), 0x0778);
  EXPECT_EQ(vga.cursor_row(0), 1);
  EXPECT_EQ(vga.cursor_col(0), 1);

  vga.set_cursor(0, 24, 79);
  vga.teletype("yz");  // wraps past column 80 and scrolls the page up
  EXPECT_EQ(vga.cell(0, 23, 79), 0x0779);
  EXPECT_EQ(vga.cell(0, 24, 0), 0x077a);
  EXPECT_EQ(vga.cell(0, 0, 0), 0x0778);  // row 1 moved up to row 0
  EXPECT_EQ(vga.cell(0, 0, 1), 0x0720);
  EXPECT_EQ(vga.cursor_row(0), 24);
  EXPECT_EQ(vga.cursor_col(0), 1);

  vga.clear_page(0);
  EXPECT_EQ(vga.cell(0, 24, 0), 0x0720);
  EXPECT_EQ(vga.cursor_row(0), 0);
  EXPECT_EQ(vga.cursor_col(0), 0);
}

// A font whose glyph c has row r = c XOR r * 17, so rows and glyphs differ.
std::vector<std::uint8_t> test_font(int rows) {
  std::vector<std::uint8_t> font(256 * std::size_t(rows));
  for (int c = 0; c < 256; ++c)
    for (int r = 0; r < rows; ++r) font[std::size_t(c * rows + r)] = std::uint8_t(c ^ (r * 17));
  return font;
}

// The cell (row0, col0) of a rendered text picture: true where the glyph's
// foreground colour shows.
void expect_cell(const std::vector<std::uint32_t>& rgb, int w, int rows, int row0, int col0,
                 std::uint8_t ch, std::uint32_t fg, std::uint32_t bg) {
  int wrong = 0;
  for (int r = 0; r < rows; ++r)
    for (int b = 0; b < 8; ++b) {
      const bool on = std::uint8_t(ch ^ (r * 17)) & (0x80 >> b);
      wrong += rgb[std::size_t((row0 * rows + r) * w + col0 * 8 + b)] != (on ? fg : bg);
    }
  EXPECT_EQ(wrong, 0) << "cell " << row0 << "," << col0;
}

TEST(Vga, RenderDrawsTextWithTheLoadedFontAndAttributes) {
  for (int rows : {16, 14}) {
    Vga vga;
    const auto font = test_font(rows);
    vga.load_user_font(font.data(), rows);
    vga.set_cell(0, 0, 0, 0x1e41);   // yellow on blue
    vga.set_cell(0, 24, 79, 0xc2b7); // bit 7: blinking, background red
    vga.set_cell(1, 0, 0, 0x0742);   // another page: not shown
    std::vector<std::uint32_t> rgb;
    int w = 0, h = 0;
    vga.render(rgb, w, h, false);
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 25 * rows);
    expect_cell(rgb, w, rows, 0, 0, 0x41, 0xffff55, 0x0000aa);
    expect_cell(rgb, w, rows, 24, 79, 0xb7, 0x00aa00, 0xaa0000);
    expect_cell(rgb, w, rows, 12, 40, ' ', 0xaaaaaa, 0);

    vga.set_blink(false);  // bit 7 now gives a bright background
    vga.render(rgb, w, h, false);
    expect_cell(rgb, w, rows, 24, 79, 0xb7, 0x00aa00, 0xff5555);
  }
}

TEST(Vga, RenderShowsTheCursorInTheLowLinesOfItsCell) {
  Vga vga;
  const auto font = test_font(16);
  vga.load_user_font(font.data(), 16);
  vga.set_cell(0, 3, 5, 0x0e00);  // glyph 0, yellow
  vga.set_cursor(0, 3, 5);
  std::vector<std::uint32_t> rgb;
  int w = 0, h = 0;
  auto cursor_lines = [&](bool on) {
    vga.render(rgb, w, h, on);
    int lines = 0;
    for (int r = 0; r < 16; ++r) {
      int yellow = 0;
      for (int b = 0; b < 8; ++b) yellow += rgb[std::size_t((3 * 16 + r) * w + 5 * 8 + b)] == 0xffff55;
      lines += yellow == 8 ? 1 << r : 0;
    }
    return lines;
  };
  const int glyph_lines = cursor_lines(false);  // rows of glyph 0 that are all set
  vga.set_cursor_shape(0x0607);                 // lines 6 and 7 of 8: rows 12..15
  EXPECT_EQ(cursor_lines(true), glyph_lines | 0xf000);
  vga.set_cursor_shape(0x0407);
  EXPECT_EQ(cursor_lines(true), glyph_lines | 0xff00);
  vga.set_cursor_shape(0x2607);  // bit 13 hides it
  EXPECT_EQ(cursor_lines(true), glyph_lines);
  // Each page has its own cursor: page 1 shows it at its own (0, 0).
  const std::array<std::uint8_t, 256 * 16> blank{};
  vga.load_user_font(blank.data(), 16);
  vga.set_cursor_shape(0x0607);
  vga.set_cell(1, 3, 5, 0x0e00);
  vga.set_visible_page(1);
  vga.render(rgb, w, h, true);
  EXPECT_EQ(rgb[std::size_t((3 * 16 + 15) * w + 5 * 8)], 0u);
  EXPECT_EQ(rgb[std::size_t(15 * w)], 0xaaaaaau);
}

TEST(Vga, RenderMapsGraphicsThroughTheColourRegisters) {
  Vga vga;
  vga.set_mode(kMode320x200);
  vga.set_pixel(0, 0, 200);
  vga.set_pixel(319, 199, 1);
  vga.set_palette(200, bgr6(63, 32, 1));
  std::vector<std::uint32_t> rgb;
  int w = 0, h = 0;
  vga.render(rgb, w, h, true);
  ASSERT_EQ(w, 320);
  ASSERT_EQ(h, 200);
  EXPECT_EQ(rgb[0], 0xff8204u);
  EXPECT_EQ(rgb[319 + 199 * 320], 0x0000aau);
  EXPECT_EQ(rgb[1], 0u);
}

TEST(Vga, EveryVisibleChangeMovesTheGeneration) {
  Vga vga;
  vga.set_mode(kMode640x480);
  std::uint64_t last = vga.generation();
  auto changed = [&] {
    const bool moved = vga.generation() != last;
    last = vga.generation();
    return moved;
  };
  vga.fill_rect(0, 0, 5, 5, 1);
  EXPECT_TRUE(changed());
  vga.set_palette(3, 0);
  EXPECT_TRUE(changed());
  vga.put_image(10, 10, vga.get_image(0, 0, 5, 5));
  EXPECT_TRUE(changed());
  const std::uint8_t glyph_rows[1] = {0x81};
  vga.draw_glyph(20, 20, glyph_rows, Vga::GlyphPaint::xor_fg, 3, 0);
  EXPECT_TRUE(changed());
  vga.set_cursor(0, 1, 1);
  EXPECT_TRUE(changed());
  vga.set_mode(kModeText);
  EXPECT_TRUE(changed());
  vga.set_cell(0, 1, 1, 0x0741);
  EXPECT_TRUE(changed());
  vga.get_pixel(0, 0);
  vga.cell(0, 1, 1);
  EXPECT_FALSE(changed());
}

}  // namespace
}  // namespace tavir
