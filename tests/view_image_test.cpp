// view_image: 4-bit images in a window of the 640 x 480 screen, 8-bit images
// in the 320 x 200 mode, each in its own colours; the screen is compared
// pixel for pixel with the image's own pixels through its colour table.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/program_end.h"
#include "core/program_state.h"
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

constexpr int kBackground = 5;  // what the screen shows around the picture
constexpr int kUiBg = 1;

struct Rect {
  int left, top, right, bottom;
};

// A viewer run on the headless machine: the file is C:\WORK\PIC.BMP, the
// screen 640 x 480 filled with kBackground. The messages seen on the
// message line while the program pauses are kept; at_wait runs at the first
// pause of a wait (the picture is complete then).
struct Viewer {
  CountingPc pc;
  ProgramState state;
  std::vector<std::string> messages;
  std::function<void(CountingPc&)> at_wait;

  explicit Viewer(const std::string& operation) {
    state.pc = &pc;
    state.interactive = -1;
    state.operation = operation;
    state.source_name = "PIC.BMP";
    state.ui_bg = kUiBg;
    pc.vga().set_mode(kMode640x480);
    std::int16_t status = 0;
    load_font(state, "", 0, 12, status);
    pc.vga().fill_rect(0, 0, 639, 479, kBackground);
    pc.on_idle = [this](CountingPc& m) {
      for (const char* text : {"Bad file data", "Bad file format"})
        if (test::shows_text_at(m.vga(), 34, 3, text, 14, 4) && (messages.empty() || messages.back() != text))
          messages.push_back(text);
      if (at_wait) {
        auto once = std::move(at_wait);
        at_wait = nullptr;
        once(m);
      }
    };
  }
  void put(const std::vector<std::uint8_t>& bytes) { test::write_file(pc.host_path("PIC.BMP"), bytes); }
};

// The screenshot against the picture in `v` and kBackground-or-`background`
// elsewhere, every colour through `palette` (BMP entries); the pixel rows
// y0..y1 (a text line) are left out.
::testing::AssertionResult shows_picture(const TestPlatform::Screenshot& shot, const Image& im, Rect v,
                                         const std::vector<std::uint32_t>& palette, int background,
                                         int skip_y0 = -1, int skip_y1 = -1) {
  const std::vector<int> grid = test::plotted(im, v.left, v.top, v.right, v.bottom);
  const int vw = v.right - v.left + 1;
  int wrong = 0;
  std::string first;
  for (int y = 0; y < shot.height; ++y) {
    if (y >= skip_y0 && y <= skip_y1) continue;
    for (int x = 0; x < shot.width; ++x) {
      int index = background;
      if (x >= v.left && x <= v.right && y >= v.top && y <= v.bottom) {
        const int p = grid[std::size_t(y - v.top) * std::size_t(vw) + std::size_t(x - v.left)];
        if (p >= 0) index = p;
      }
      if (shot.at(x, y) != test::shown_rgb(palette[std::size_t(index)]) && wrong++ == 0)
        first = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
    }
  }
  if (wrong == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << wrong << " pixels differ, the first at " << first;
}

bool default_colours(const Vga& vga) {
  for (int i = 0; i < 256; ++i)
    if (vga.palette(i) != default_palette()[std::size_t(i)]) return false;
  return true;
}

TEST(ViewImage, FourBitImagesShowInAWindowInTheirOwnColoursUntilEsc) {
  struct Case {
    int w, h;
    Rect viewport;
  };
  const Case cases[] = {
      {100, 50, {256, 64, 353, 111}},    // two pixels less than the image
      {16, 16, {256, 64, 269, 77}},      // an icon of 246 bytes
      {1, 1, {256, 64, 256, 64}},        // at least one pixel
      {2, 3, {256, 64, 256, 64}},
      {375, 281, {256, 64, 628, 342}},
      {1000, 700, {256, 64, 629, 343}},  // shrunk, read and drawn whole
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    Viewer v("V");
    const Image im = test::patterned(c.w, c.h, 4, std::uint32_t(c.w * 7 + c.h));
    v.put(test::encode(im));
    std::optional<TestPlatform::Screenshot> seen;
    std::optional<Vga> seen_vga;
    v.at_wait = [&](CountingPc& m) {
      seen = m.screenshot();
      seen_vga = m.vga();
      for (const std::string& key : std::vector<std::string>{"x", extended_key(kScanUp), "\r", " "}) m.push_key(key);
      m.push_key("\x1b");
    };
    view_image(v.state);

    ASSERT_TRUE(seen.has_value());
    EXPECT_TRUE(shows_picture(*seen, im, c.viewport, im.palette, kBackground, 14 * 27, 14 * 28 - 1));
    EXPECT_TRUE(test::shows_text_at(*seen_vga, 28, 54, "<Esc>-exit", 15, kUiBg));
    EXPECT_EQ(v.pc.keys_left(), 0u) << "only Esc ends the view";
    EXPECT_TRUE(v.messages.empty());

    const Vga& vga = v.pc.vga();
    EXPECT_TRUE(default_colours(vga));
    int cleared = 0, kept = 0;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) {
        const bool inside = x >= c.viewport.left && x <= c.viewport.right && y >= c.viewport.top &&
                            y <= c.viewport.bottom;
        if (inside) cleared += vga.get_pixel(x, y) == 0;
        else if (y < 14 * 27 || y >= 14 * 28) kept += vga.get_pixel(x, y) == kBackground;
      }
    EXPECT_EQ(cleared, (c.viewport.right - c.viewport.left + 1) * (c.viewport.bottom - c.viewport.top + 1));
    EXPECT_EQ(kept, 640 * 466 - cleared);
    EXPECT_TRUE(test::shows_text_at(vga, 28, 33, std::string(47, ' '), 15, kUiBg)) << "help text cleared";
    EXPECT_EQ(v.pc.counted.opens, v.pc.counted.closes);
  }
}

TEST(ViewImage, EightBitImagesShowIn320x200UntilAnyKey) {
  struct Case {
    int w, h;
    const char* operation;
    Rect viewport;
  };
  const Case cases[] = {
      {640, 480, "V", {0, 0, 306, 159}},  // shrunk into 307 x 160
      {20, 10, "V", {0, 0, 19, 9}},       // its own size
      {300, 250, "S", {0, 0, 299, 159}},  // "S" views an 8-bit image as "V" does
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + " " + c.operation);
    Viewer v(c.operation);
    const Image im = test::patterned(c.w, c.h, 8, std::uint32_t(c.w + c.h));
    v.put(test::encode(im));
    std::optional<TestPlatform::Screenshot> seen;
    int seen_mode = 0;
    v.at_wait = [&](CountingPc& m) {
      seen = m.screenshot();
      seen_mode = m.vga().mode();
      m.push_key("x");
      m.push_key("\x1b");
    };
    view_image(v.state);

    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen_mode, kMode320x200);
    ASSERT_EQ(seen->width, 320);
    EXPECT_TRUE(shows_picture(*seen, im, c.viewport, im.palette, 0));
    EXPECT_EQ(v.pc.keys_left(), 1u) << "the first key ends the view";
    EXPECT_EQ(v.pc.vga().mode(), kMode640x480);
    EXPECT_TRUE(default_colours(v.pc.vga()));
    EXPECT_EQ(v.pc.vga().get_pixel(0, 0), 0) << "the mode switches clear the screen";
    EXPECT_TRUE(v.messages.empty());
  }
}

// Files the viewer refuses: the message, and nothing drawn, no key read.
TEST(ViewImage, RefusedFilesShowTheirMessageAndDrawNothing) {
  using test::Encoding;
  struct Case {
    const char* what;
    const char* operation;
    std::function<std::vector<std::uint8_t>()> file;
    const char* message;
  };
  auto image = [](int w, int h, int bits, Encoding how = {}) {
    return test::encode(test::patterned(w, h, bits), how);
  };
  auto cut = [](std::vector<std::uint8_t> bytes, std::size_t n) {
    bytes.resize(bytes.size() - n);
    return bytes;
  };
  const Case cases[] = {
      {"24-bit", "V", [&] { return image(40, 10, 24); }, "Bad file format"},
      {"24-bit, 118 bytes", "V", [&] { return image(4, 4, 24); }, "Bad file data"},
      {"shorter than a header", "V", [&] { return std::vector<std::uint8_t>(40, 'B'); }, "Bad file data"},
      {"4-bit, bytes between table and pixels", "V", [&] { return image(100, 50, 4, {.off_bits = 122}); },
       "Bad file data"},
      {"8-bit, bytes between table and pixels", "V", [&] { return image(30, 2, 8, {.off_bits = 1082}); },
       "Bad file data"},
      {"4-bit, width 0", "V",  // (a width field of 0 in Encoding means the image's own)
       [&] { auto b = image(16, 16, 4); b[18] = 0; return b; }, "Bad file data"},
      {"4-bit, height 0", "S", [&] { auto b = image(16, 16, 4); b[22] = 0; return b; }, "Bad file data"},
      {"4-bit, top-down", "V", [&] { return image(16, 16, 4, {.height_field = -16}); }, "Bad file data"},
      {"8-bit, negative width", "V", [&] { return image(30, 2, 8, {.width_field = -30}); }, "Bad file data"},
      {"8-bit, width 4097", "V", [&] { return image(4097, 1, 8); }, "Bad file data"},
      {"4-bit, height 4097", "V", [&] { return image(1, 4097, 4); }, "Bad file data"},
      {"4-bit, one byte short", "V", [&] { return cut(image(100, 50, 4), 1); }, "Bad file data"},
      {"4-bit, one byte short", "S", [&] { return cut(image(100, 50, 4), 1); }, "Bad file data"},
      {"8-bit, a row short", "V", [&] { return cut(image(640, 480, 8), 640); }, "Bad file data"},
      {"4-bit icon cut inside its first row", "V", [&] { return cut(image(16, 16, 4), 8 * 16 - 7); },
       "Bad file data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " " + c.operation);
    Viewer v(c.operation);
    v.put(c.file());
    const std::vector<std::uint8_t> before = test::frame(v.pc.vga());
    view_image(v.state);
    EXPECT_EQ(v.messages, std::vector<std::string>{c.message});
    const std::vector<std::uint8_t> after = test::frame(v.pc.vga());
    int changed = 0;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x)
        if (y < 14 * 33 || y >= 14 * 34)
          changed += before[4 + std::size_t(y * 640 + x)] != after[4 + std::size_t(y * 640 + x)];
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(v.pc.vga().mode(), kMode640x480);
    EXPECT_TRUE(default_colours(v.pc.vga()));
    EXPECT_EQ(v.pc.polls(), 0) << "no key is read";
    EXPECT_EQ(v.pc.counted.opens, v.pc.counted.closes);
  }
}

// While a large image is drawn the keys are polled: Esc (for 8-bit images
// any key) ends the view as soon as the picture is complete, with no wait.
TEST(ViewImage, AKeyPressedWhileALargeImageDrawsEndsTheViewOnceDrawn) {
  struct Case {
    int bits;
    std::string key;
    bool ends;
  };
  const Case cases[] = {{4, "\x1b", true}, {4, "x", false}, {8, "x", true}, {8, "\x1b", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + "-bit, key " + std::to_string(int(c.key[0])));
    Viewer v("V");
    const Image im = test::patterned(800, 600, c.bits, 3);
    v.put(test::encode(im));
    std::optional<TestPlatform::Screenshot> last;
    v.pc.then([&](test::ScriptedPc& m) { m.push_key(c.key); });  // at the first poll: mid-drawing
    for (int i = 0; i < 100; ++i) v.pc.then([&](test::ScriptedPc& m) { last = m.screenshot(); });
    if (!c.ends) v.at_wait = [](CountingPc& m) { m.push_key("\x1b"); };
    view_image(v.state);

    EXPECT_EQ(v.pc.idles == 0, c.ends) << "a wait after the picture";
    if (c.ends) {
      ASSERT_TRUE(last.has_value());
      const Rect r = c.bits == 4 ? Rect{256, 64, 629, 343} : Rect{0, 0, 306, 159};
      EXPECT_TRUE(shows_picture(*last, im, r, im.palette, c.bits == 4 ? kBackground : 0, 14 * 27,
                                14 * 28 - 1))
          << "the picture is complete when the view ends";
    }
    EXPECT_GT(v.pc.polls(), 2) << "polled while drawing";
  }
}

// Alt+X (and closing the window, which the window reports the same way)
// reaches the exit handler while an image is drawn and while the view waits.
TEST(ViewImage, AltXDuringTheViewReachesTheExitHandler) {
  for (const bool while_drawing : {true, false}) {
    SCOPED_TRACE(while_drawing ? "while drawing" : "while waiting");
    Viewer v("V");
    v.state.hot_key_enabled = true;
    v.state.hot_key_handler = [](ProgramState&) { throw ProgramEnd{42}; };
    v.put(test::encode(test::patterned(while_drawing ? 800 : 100, while_drawing ? 600 : 50, 4)));
    if (while_drawing)
      v.pc.then([](test::ScriptedPc& m) { m.press_hot_key(); });
    else
      v.at_wait = [](CountingPc& m) { m.press_hot_key(); };
    int status = -1;
    try {
      view_image(v.state);
    } catch (const ProgramEnd& end) {
      status = end.status;
    }
    EXPECT_EQ(status, 42);
    EXPECT_EQ(v.pc.idles == 0, while_drawing);
    EXPECT_EQ(v.pc.counted.opens, v.pc.counted.closes) << "the file is closed on the way out";
  }
}

}  // namespace
}  // namespace tavir
