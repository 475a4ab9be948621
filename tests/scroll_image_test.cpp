// scroll_image: its refusals, the moves and steps checked pixel for pixel
// against the image after every key, the rows each move reads, and the
// windows view_image hands it for "S".
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/program_state.h"
#include "display/scroll_image.h"
#include "display/view_image.h"
#include "platform/emu/default_palette.h"
#include "platform/emu/vga.h"
#include "platform/text/scan_codes.h"
#include "screen/load_font.h"
#include "support/bmp_fixture.h"
#include "support/counting_files.h"
#include "support/screen_text.h"
#include "support/view_screen.h"

namespace tavir {
namespace {

using test::CountingPc;
using test::Image;

constexpr int kBackground = 9;
const std::string kUp = extended_key(kScanUp), kDown = extended_key(kScanDown),
                  kLeft = extended_key(kScanLeft), kRight = extended_key(kScanRight);

bool is_arrow(const std::string& key) { return key == kUp || key == kDown || key == kLeft || key == kRight; }

struct Window {
  int left, top, right, bottom;
};
constexpr Window kLargest{256, 64, 629, 343};  // 374 x 280, the window of a large image

// The scroller on the headless machine, with C:\WORK\PIC.BMP.
struct Scroll {
  CountingPc pc;
  ProgramState state;
  // What the screen showed after each picture: the adapter and the reads so far.
  struct Look {
    Vga vga;
    std::size_t reads;
  };
  std::vector<Look> looks;

  Scroll() {
    state.pc = &pc;
    state.interactive = -1;
    state.source_name = "PIC.BMP";
    state.ui_bg = 2;
    pc.vga().set_mode(kMode640x480);
    std::int16_t status = 0;
    load_font(state, "", 0, 12, status);
    pc.vga().fill_rect(0, 0, 639, 479, kBackground);
  }
  void put(const std::vector<std::uint8_t>& bytes) { test::write_file(pc.host_path("PIC.BMP"), bytes); }

  // Types `keys` one at a time as a user who looks at each picture: after
  // the first picture and after every arrow the screen is kept (at the poll
  // that drops the keys typed ahead); Esc at the end.
  void type(const std::vector<std::string>& keys) {
    auto look = [this](test::ScriptedPc& m) { looks.push_back({m.vga(), pc.counted.reads.size()}); };
    pc.then(look);
    for (const std::string& key : keys) {
      pc.then([key](test::ScriptedPc& m) { m.push_key(key); });
      if (is_arrow(key)) pc.then(look);
    }
    pc.then([](test::ScriptedPc& m) { m.push_key("\x1b"); });
  }
  std::int16_t run(Window w) {
    return scroll_image(state, "PIC.BMP", std::int16_t(w.left), std::int16_t(w.top), std::int16_t(w.right),
                        std::int16_t(w.bottom));
  }
};

// The window shows the picture from (first_row, first_col) one to one, and
// the ring of pixels around it is untouched.
::testing::AssertionResult shows_at(const Vga& vga, const Image& im, Window w, int first_row,
                                    int first_col) {
  int wrong = 0;
  std::string first;
  for (int y = w.top - 1; y <= w.bottom + 1; ++y)
    for (int x = w.left - 1; x <= w.right + 1; ++x) {
      const bool inside = x >= w.left && x <= w.right && y >= w.top && y <= w.bottom;
      const int row = first_row + y - w.top, col = first_col + x - w.left;
      const int want = inside ? int(im.get(col, im.height - 1 - row)) : kBackground;
      if (vga.get_pixel(x, y) != want && wrong++ == 0)
        first = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
    }
  if (wrong == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << wrong << " pixels differ, the first at " << first;
}

// The picture rows of the reads from `from` on (each read: one stored row).
std::vector<int> rows_read(const CountingPc& pc, const Image& im, std::size_t from, std::size_t to) {
  std::vector<int> rows;
  for (std::size_t i = from; i < to; ++i) {
    const std::uint64_t at = pc.counted.reads[i];
    EXPECT_EQ((at - 118) % im.row_length(), 0u) << "a read between rows at " << at;
    rows.push_back(im.height - 1 - int((at - 118) / im.row_length()));
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

std::vector<int> range(int first, int last) {
  std::vector<int> v;
  for (int r = first; r <= last; ++r) v.push_back(r);
  return v;
}

TEST(ScrollImage, RefusesBadFilesAndWindowsBeforeDrawingAnything) {
  using test::Encoding;
  auto image = [](int w, int h, int bits = 4, Encoding how = {}) {
    return test::encode(test::patterned(w, h, bits), how);
  };
  auto patch32 = [](std::vector<std::uint8_t> b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
    return b;
  };
  auto longer = [&](std::vector<std::uint8_t> b) {  // extra bytes after the pixels, bfSize told
    b.resize(b.size() + 4);
    return patch32(b, 2, std::uint32_t(b.size()));
  };
  struct Case {
    const char* what;
    std::vector<std::uint8_t> file;
    Window window;
    std::int16_t status;
  };
  const std::vector<std::uint8_t> good = image(1024, 768);
  const Case cases[] = {
      {"left off the screen", good, {-1, 64, 372, 343}, -2},
      {"top off the screen", good, {256, -1, 629, 278}, -2},
      {"right off the screen", good, {267, 64, 640, 343}, -2},
      {"bottom off the screen", good, {256, 201, 629, 480}, -2},
      {"odd width", good, {256, 64, 628, 343}, -2},
      {"no width", good, {256, 64, 255, 343}, -2},
      {"no height", good, {256, 64, 629, 63}, -2},
      {"117 bytes", std::vector<std::uint8_t>(good.begin(), good.begin() + 117), kLargest, -3},
      {"bfSize not the length", patch32(good, 2, std::uint32_t(good.size() + 1)), kLargest, -3},
      {"extra bytes after the pixels", longer(good), kLargest, -3},
      {"not BM", patch32(good, 0, 0x4d41), kLargest, -4},
      {"bytes between table and pixels", image(1024, 768, 4, {.off_bits = 122}), kLargest, -4},
      {"8-bit", image(1024, 768, 8), kLargest, -4},
      {"height 0", patch32(image(1024, 768), 22, 0), kLargest, -4},
      {"top-down", image(1024, 768, 4, {.height_field = -768}), kLargest, -4},
      {"width 1025", image(1025, 768), kLargest, -5},
      {"height 769", image(1024, 769), kLargest, -5},
      // 65,936 is 400 in 16 bits, and 400 x 300 is this file's exact size.
      {"biWidth 65,936", image(400, 300, 4, {.width_field = 65936}), kLargest, -5},
      {"as wide as the window", image(374, 768), kLargest, -7},
      {"as high as the window", image(1024, 280), kLargest, -7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scroll s;
    s.put(c.file);
    const std::vector<std::uint8_t> before = test::frame(s.pc.vga());
    EXPECT_EQ(s.run(c.window), c.status);
    EXPECT_EQ(test::frame(s.pc.vga()), before) << "nothing drawn";
    EXPECT_EQ(s.pc.polls(), 0) << "no key read";
    EXPECT_EQ(s.pc.counted.opens, s.pc.counted.closes);
  }
}

// One walk over a 1024 x 768 image in the largest window: after every move
// the window shows the picture at the new position, and only the strip that
// came into view was read.
TEST(ScrollImage, MovesShowThePictureAndReadOnlyTheStripThatCameIntoView) {
  const Image im = test::patterned(1024, 768, 4, 11);
  const std::string plus = "+", minus = "-";
  struct Move {
    std::vector<std::string> keys;  // the last one an arrow
    int row, col;                   // the position after it
    std::vector<int> rows;          // the picture rows it read
    int drawn;                      // at most this many pixels drawn (the strip)
  };
  const std::vector<Move> moves = {
      {{kUp}, 0, 0, {}, 0},                     // at the top edge: nothing moves, nothing drawn
      {{kLeft}, 0, 0, {}, 0},
      {{kDown}, 2, 0, range(280, 281), 2 * 374},      // step 2
      {{plus, plus, plus, plus, plus, plus, plus, kDown}, 130, 0, range(282, 409), 128 * 374},  // step 128
      {{kRight}, 130, 128, range(130, 409), 280 * 128},  // a column strip reads every visible row
      {{"x", extended_key(kScanHome), kDown}, 258, 128, range(410, 537), 128 * 374},  // other keys ignored
      {{kDown}, 386, 128, range(538, 665), 128 * 374},
      {{kDown}, 488, 128, range(666, 767), 102 * 374},  // only as far as the last row
      {{kDown}, 488, 128, {}, 0},
      {{minus, minus, minus, minus, minus, minus, minus, kUp}, 486, 128, range(486, 487), 2 * 374},  // back to 2
      {{kLeft}, 486, 126, range(486, 765), 280 * 2},
      {{plus, plus, plus, plus, plus, plus, kLeft}, 486, 0, range(486, 765), 280 * 126},  // 126 left: the edge
      {{kRight, kRight, kRight, kRight, kRight, kRight}, 486, 650, range(486, 765), 280 * 10},
      {{kRight}, 486, 650, {}, 0},
  };
  Scroll s;
  s.put(test::encode(im));
  std::vector<std::string> keys;
  for (const Move& m : moves) keys.insert(keys.end(), m.keys.begin(), m.keys.end());
  s.type(keys);
  EXPECT_EQ(s.run(kLargest), 0);

  std::size_t arrows = 0;
  for (const std::string& k : keys) arrows += is_arrow(k);
  ASSERT_EQ(s.looks.size(), 1 + arrows);
  EXPECT_TRUE(shows_at(s.looks[0].vga, im, kLargest, 0, 0));
  EXPECT_EQ(rows_read(s.pc, im, 1, s.looks[0].reads), range(0, 279)) << "the first picture (after the header)";
  std::size_t look = 0;
  for (const Move& m : moves) {
    const std::size_t n = std::size_t(std::count_if(m.keys.begin(), m.keys.end(), is_arrow));
    for (std::size_t i = 0; i < n; ++i) {
      ++look;
      if (i + 1 < n) continue;  // several arrows: the rows are checked for the last alone
      SCOPED_TRACE("look " + std::to_string(look) + " at " + std::to_string(m.row) + ", " + std::to_string(m.col));
      EXPECT_TRUE(shows_at(s.looks[look].vga, im, kLargest, m.row, m.col));
      EXPECT_EQ(rows_read(s.pc, im, s.looks[look - 1].reads, s.looks[look].reads), m.rows);
      // Each drawing call of the adapter moves its generation by one: the
      // strip's pixels and the one rectangle put back.
      const std::uint64_t calls = s.looks[look].vga.generation() - s.looks[look - 1].vga.generation();
      EXPECT_LE(calls, std::uint64_t(m.drawn + (m.drawn > 0 ? 1 : 0)));
      if (m.rows.empty()) {
        EXPECT_EQ(test::frame(s.looks[look].vga), test::frame(s.looks[look - 1].vga)) << "nothing drawn";
      }
    }
  }
  EXPECT_EQ(s.pc.counted.opens, s.pc.counted.closes);
}

// A key typed while a picture is drawn is dropped: the next move waits
// for a key pressed after the picture is complete.
TEST(ScrollImage, KeysTypedAheadOfAPictureAreDropped) {
  const Image im = test::patterned(1024, 768, 4, 9);
  Scroll s;
  s.put(test::encode(im));
  s.pc.then([](test::ScriptedPc& m) { m.push_key(kDown); });  // before the first picture is looked at
  s.pc.then([](test::ScriptedPc&) {});                         // the dropping ends at an empty poll
  s.pc.then([](test::ScriptedPc& m) { m.push_key(kRight); });
  s.pc.then([&s](test::ScriptedPc& m) {
    s.looks.push_back({m.vga(), 0});
    m.push_key(kDown);  // typed while the move was drawn
    m.push_key(kDown);
  });
  s.pc.then([](test::ScriptedPc&) {});  // the second Down is dropped here
  s.pc.then([](test::ScriptedPc&) {});
  s.pc.then([](test::ScriptedPc& m) { m.push_key("\x1b"); });
  EXPECT_EQ(s.run(kLargest), 0);
  ASSERT_EQ(s.looks.size(), 1u);
  EXPECT_TRUE(shows_at(s.looks[0].vga, im, kLargest, 0, 2));
  EXPECT_TRUE(shows_at(s.pc.vga(), im, kLargest, 0, 2)) << "the typed-ahead Downs moved nothing";
}

// The step doubles from 2 up to the first value not below a third of the
// smaller side (128 for 374 x 280), and halves back to 2; it moves nothing
// by itself. Each row: "+" presses, then "-" presses, then one Down from the
// top: the distance moved.
TEST(ScrollImage, StepsDoubleUpTo128AndHalveBackTo2) {
  const Image im = test::patterned(1024, 768, 4, 5);
  struct Case {
    int plus, minus, moved;
    Window window = kLargest;
  };
  constexpr Window kSeven{256, 64, 629, 70};  // 7 rows: 2 < 7 / 3 = 2.33 still doubles
  const Case cases[] = {{0, 0, 2},   {1, 0, 4},   {2, 0, 8},   {3, 0, 16}, {4, 0, 32}, {5, 0, 64},
                        {6, 0, 128}, {7, 0, 128}, {12, 0, 128}, {7, 1, 64}, {7, 6, 2},  {7, 9, 2},
                        {0, 3, 2},   {1, 0, 4, kSeven}, {3, 0, 4, kSeven}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.plus) + " +, " + std::to_string(c.minus) + " -, " +
                 std::to_string(c.window.bottom - c.window.top + 1) + " rows");
    Scroll s;
    s.put(test::encode(im));
    std::vector<std::string> keys(std::size_t(c.plus), "+");
    keys.insert(keys.end(), std::size_t(c.minus), "-");
    keys.push_back(kDown);
    s.type(keys);
    EXPECT_EQ(s.run(c.window), 0);
    ASSERT_EQ(s.looks.size(), 2u);
    EXPECT_TRUE(shows_at(s.looks[1].vga, im, c.window, c.moved, 0));
  }
}

// An odd first_col: the pixel pairs that straddle the window's edges are cut
// at them (the ring around the window stays as it was).
TEST(ScrollImage, AnOddFirstColumnLeavesNothingOutsideTheWindow) {
  const Image im = test::patterned(701, 300, 4, 7);  // 701 - 374 = 327: the right edge is odd
  Scroll s;
  s.put(test::encode(im));
  const std::string plus = "+";
  s.type({plus, plus, plus, plus, plus, plus, kRight, kRight, kRight, kLeft, kDown, kUp});
  EXPECT_EQ(s.run(kLargest), 0);
  const int cols[] = {0, 128, 256, 327, 199, 199, 199};
  const int rows[] = {0, 0, 0, 0, 0, 20, 0};
  ASSERT_EQ(s.looks.size(), 7u);
  for (std::size_t i = 0; i < s.looks.size(); ++i)
    EXPECT_TRUE(shows_at(s.looks[i].vga, im, kLargest, rows[i], cols[i])) << "look " << i;
}

// Through view_image ("S"): the window it computes, the image's colours, the
// help text; the small images whose moves reach past the whole window (a
// window one row high, or two columns wide) redraw it; odd widths get an
// even window; refusals show "Bad file data" after the window is cleared.
TEST(ScrollImage, ViewImageScrollsInTheWindowItComputes) {
  struct Case {
    int w, h;
    Window window;
    std::vector<std::string> keys;
    std::vector<std::pair<int, int>> at;  // (row, col) after the first picture and each arrow
  };
  const Case cases[] = {
      {1024, 768, kLargest, {kDown, kRight}, {{0, 0}, {2, 0}, {2, 2}}},
      {700, 3, {256, 64, 629, 64}, {kDown, kUp, kRight}, {{0, 0}, {2, 0}, {0, 0}, {0, 2}}},
      {4, 300, {256, 64, 257, 343}, {kRight, kDown, kLeft}, {{0, 0}, {0, 2}, {2, 2}, {2, 0}}},
      {301, 200, {256, 64, 553, 261}, {kRight, kRight}, {{0, 0}, {0, 2}, {0, 3}}},  // 299 made 298
      {300, 200, {256, 64, 553, 261}, {kRight, kDown}, {{0, 0}, {0, 2}, {2, 2}}},
      {3, 5, {256, 64, 257, 66}, {kRight, kDown}, {{0, 0}, {0, 1}, {2, 1}}},  // 1 made 2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    Scroll s;
    s.state.operation = "S";
    const Image im = test::patterned(c.w, c.h, 4, std::uint32_t(c.w + 3 * c.h));
    s.put(test::encode(im));
    s.type(c.keys);
    std::vector<std::string> messages;
    s.pc.on_idle = [&](CountingPc& m) {
      if (test::shows_text_at(m.vga(), 34, 3, "Bad file data", 14, 4)) messages.push_back("Bad file data");
    };
    view_image(s.state);
    EXPECT_TRUE(messages.empty());
    ASSERT_EQ(s.looks.size(), c.at.size());
    for (std::size_t i = 0; i < c.at.size(); ++i) {
      const Vga& seen = s.looks[i].vga;
      EXPECT_TRUE(shows_at(seen, im, c.window, c.at[i].first, c.at[i].second)) << "look " << i;
      // Through the colour registers: the window's pixels in the image's colours.
      std::vector<std::uint32_t> rgb;
      int width = 0, height = 0;
      seen.render(rgb, width, height, false);
      int wrong = 0;
      for (int y = c.window.top; y <= c.window.bottom; ++y)
        for (int x = c.window.left; x <= c.window.right; ++x) {
          const int row = c.at[i].first + y - c.window.top, col = c.at[i].second + x - c.window.left;
          wrong += rgb[std::size_t(y * width + x)] != test::shown_rgb(im.palette[im.get(col, c.h - 1 - row)]);
        }
      EXPECT_EQ(wrong, 0) << "look " << i;
    }
    EXPECT_TRUE(test::shows_text_at(s.looks[0].vga, 28, 33, std::string(kScrollHelp), 15, 2));
    const Vga& vga = s.pc.vga();
    EXPECT_TRUE(shows_at(vga, Image(c.window.right - c.window.left + 1, c.window.bottom - c.window.top + 1, 4),
                         c.window, 0, 0))
        << "the window is cleared after the view";
    EXPECT_TRUE(test::shows_text_at(vga, 28, 33, std::string(47, ' '), 15, 2));
    for (int i = 0; i < 256; ++i) EXPECT_EQ(vga.palette(i), default_palette()[std::size_t(i)]);
  }

  // A file the scroller refuses (wider than 1024, extra bytes after the
  // pixels): the window is cleared, then "Bad file data".
  for (const int extra : {0, 4}) {
    Scroll s;
    s.state.operation = "S";
    std::vector<std::uint8_t> file = test::encode(test::patterned(extra ? 500 : 1100, 300, 4));
    file.resize(file.size() + std::size_t(extra));
    s.put(file);
    int cleared = -1;
    bool message = false;
    s.pc.on_idle = [&](CountingPc& m) {
      if (cleared < 0) cleared = m.vga().get_pixel(256, 64) == 0 && m.vga().get_pixel(629, 343) == 0;
      message = message || test::shows_text_at(m.vga(), 34, 3, "Bad file data", 14, 4);
    };
    view_image(s.state);
    EXPECT_TRUE(message) << extra;
    EXPECT_EQ(cleared, 1) << extra;
    EXPECT_EQ(s.pc.polls(), 0);
  }
}

}  // namespace
}  // namespace tavir
