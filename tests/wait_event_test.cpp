// wait_event: which keys and clicks end a wait, the blinking graphics bar and
// the pixels it restores, the text cursor, refused calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scripted_pc.h"
#include "screen/filter_event.h"
#include "screen/wait_event.h"

namespace tavir {
namespace {

using test::Machine;
using test::ScriptedPc;

// The length is given because the string begins with a zero byte: built from the bare literal it
// would stop there and be empty.
const std::string kF1("\0;", 2);

// The arguments of one call, with defaults so that a test names just what matters to it.
// wait_event also writes its results into these fields, so a Wait used twice would start from the
// state the first call left. Designated initialisers must keep the order of the fields.
struct Wait {
  std::int16_t a = 1, b = 1, height = 0, mask = 0, buttons = 0, y = 0, x = 0, colour = 15;
  std::int16_t screen = -1;
  std::string key = {};

  void run(ProgramState& state) {
    wait_event(state, a, b, height, mask, buttons, y, x, colour, screen, key);
  }
};

// A screen whose every pixel differs from its neighbours and from colour 12.
void fill_pattern(Vga& vga) {
  // The values run from 0 to 10: (4, 3) holds 13 % 11 = 2, its right neighbour 3 and the pixel
  // below 5. Pixels put back one place off would therefore show up.
  for (int y = 0; y < vga.height(); ++y)
    for (int x = 0; x < vga.width(); ++x) vga.set_pixel(x, y, std::uint8_t((x + 3 * y) % 11));
}

std::vector<std::uint8_t> frame(const Vga& vga) {
  std::vector<std::uint8_t> pixels;
  // Row by row, so pixel (x, y) stands at y * width + x; the bar test relies on this order.
  for (int y = 0; y < vga.height(); ++y)
    for (int x = 0; x < vga.width(); ++x) pixels.push_back(vga.get_pixel(x, y));
  return pixels;
}

TEST(WaitEvent, ExtendedKeyEndsAKeyWaitAndAClickDoesNot) {
  Machine m(kMode640x480);
  m.pc.push_mouse(40, 50, 1);
  m.pc.push_mouse(40, 50, 0);
  m.pc.push_key(kF1);
  // 515 is 512 + 2 + 1: positions in cells, and keys wanted. The button bit 4 is absent, so the
  // press and the release use up one poll each and the key comes with the third.
  Wait w{.a = 5, .b = 10, .height = 2, .mask = 515};
  w.run(m.state);
  EXPECT_EQ(w.key, kF1);
  EXPECT_EQ(m.pc.polls(), 3);
  // Cells are 8 x 14 pixels and count from 1: 40 / 8 + 1 = 6 and 50 / 14 + 1 = 4.
  EXPECT_EQ(w.x, 6);  // the latest mouse state comes back, in cells
  EXPECT_EQ(w.y, 4);
}

TEST(WaitEvent, MaskZeroReturnsAfterOnePoll) {
  for (const std::string& waiting : {std::string("a"), std::string()}) {
    Machine m(kMode640x480);
    m.pc.push_keys(waiting);
    Wait w{.mask = 0};
    w.run(m.state);
    EXPECT_EQ(w.key, waiting);
    EXPECT_EQ(m.pc.polls(), 1);
    // The virtual clock starts at 1000, so an unchanged time shows that the call did not idle,
    // with or without a key waiting.
    EXPECT_EQ(m.pc.virtual_time(), 1000.0);
  }
}

TEST(WaitEvent, MotionByOneCellEndsAMotionWaitAndKeysMeanwhileAreLost) {
  Machine m(kMode640x480);
  m.pc.mouse().set_position(80, 140);  // cell column 11, row 11
  m.pc.push_key("a");
  m.pc.push_mouse(87, 153, 0);  // still the same cell
  m.pc.push_mouse(88, 153, 0);  // one cell right
  // The position passed in equals the starting cell, so there is no motion before the events. x =
  // 87 gives 87 / 8 + 1 = 11, still the same column, while 88 gives 12. With no key bit in the
  // mask, the "a" is read and dropped.
  Wait w{.mask = 256 | 512, .y = 11, .x = 11};
  w.run(m.state);
  EXPECT_EQ(w.key, "");
  EXPECT_EQ(m.pc.keys_left(), 0u);
  EXPECT_EQ(w.x, 12);
  EXPECT_EQ(w.y, 11);
  EXPECT_EQ(m.pc.polls(), 3);
}

TEST(WaitEvent, PixelPositionsAndTextCellsOfTheMouse) {
  Machine graphics(kMode640x480);
  graphics.pc.mouse().set_position(100, 150);
  // Without 512 in the mask the position comes back in pixels, not cells.
  Wait pixels{.mask = 4, .buttons = 0};
  graphics.pc.then([](ScriptedPc& pc) { pc.mouse().set_buttons(1); });
  pixels.run(graphics.state);
  EXPECT_EQ(pixels.x, 100);
  EXPECT_EQ(pixels.y, 150);
  EXPECT_EQ(pixels.buttons, 1);

  Machine text(kModeText);
  text.pc.mouse().set_position(632, 192);
  // Nothing is scripted here: with bit 16 the wait has to end on the mouse state as it stands.
  Wait cells{.mask = 512 | 16, .screen = 0};
  cells.run(text.state);
  EXPECT_EQ(cells.x, 80);
  EXPECT_EQ(cells.y, 25);  // 8 driver units a text row
}

TEST(WaitEvent, WithoutAMouseOnlyKeysCount) {
  Machine m(kMode640x480, /*with_mouse=*/false);
  // The driver answers and reports a button held down, which would satisfy mask 4. The wait must
  // still leave x and buttons as passed in, because the machine was set up without a mouse.
  m.pc.mouse().set_installed(true);
  m.pc.mouse().reset();
  m.pc.mouse().set_buttons(1);
  Wait mouse_only{.mask = 4, .y = 7, .x = 9};
  mouse_only.run(m.state);  // nothing left to wait for: one poll
  EXPECT_EQ(m.pc.polls(), 1);
  EXPECT_EQ(mouse_only.x, 9);
  EXPECT_EQ(mouse_only.buttons, 0);

  m.pc.then([](ScriptedPc& pc) { pc.push_key("k"); });
  Wait keys{.mask = 1 | 4};
  keys.run(m.state);
  EXPECT_EQ(keys.key, "k");
}

struct BarCase {
  const char* what;
  std::int16_t mask, a, b, height;
  // Both corners are inclusive. In cells, a is the row and b the column: row 34, column 80 begins
  // at (632, 462), and a height of 2 fills its lowest lines, 474 and 475. In pixels, a is x and b
  // is y, and the bar lies around that point: x from 100 - 3 to 100 + 4.
  int x1, y1, x2, y2;  // the bar
};

TEST(WaitEvent, GraphicsBarBlinksAndPutsThePixelsBack) {
  const BarCase cases[] = {
      {"cells, last row and column", 515, 34, 80, 2, 632, 474, 639, 475},
      {"cells, full height", 515, 1, 1, 14, 0, 0, 7, 13},
      {"pixels", 3, 100, 50, 3, 97, 54, 104, 56},
  };
  for (const BarCase& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m(kMode640x480);
    Vga& vga = m.pc.vga();
    fill_pattern(vga);
    const std::vector<std::uint8_t> before = frame(vga);
    std::vector<std::vector<std::uint8_t>> seen;
    // Each step runs at a poll that finds no key, so it sees the screen just as the wait left it
    // for that poll. The key comes with the fourth step, after three frames are kept.
    for (int i = 0; i < 3; ++i) m.pc.then([&](ScriptedPc& pc) { seen.push_back(frame(pc.vga())); });
    m.pc.then([](ScriptedPc& pc) { pc.push_key("x"); });
    Wait w{.a = c.a, .b = c.b, .height = c.height, .mask = c.mask, .colour = -28};  // |-28| mod 16 = 12
    w.run(m.state);
    EXPECT_EQ(w.key, "x");
    ASSERT_EQ(seen.size(), 3u);

    // Drawn at the first and third poll, erased at the second.
    std::vector<std::uint8_t> with_bar = before;
    for (int y = c.y1; y <= c.y2; ++y)
      for (int x = c.x1; x <= c.x2; ++x) with_bar[std::size_t(y) * 640 + std::size_t(x)] = 12;
    EXPECT_TRUE(seen[0] == with_bar);
    EXPECT_TRUE(seen[1] == before);
    EXPECT_TRUE(seen[2] == with_bar);
    EXPECT_TRUE(frame(vga) == before);
    EXPECT_NEAR(m.pc.virtual_time() - 1000.0, 0.3, 0.01);  // three refused polls of 0.1 s
  }
}

TEST(WaitEvent, NoBarWhenNoKeyIsWanted) {
  Machine m(kMode640x480);
  fill_pattern(m.pc.vga());
  const std::vector<std::uint8_t> before = frame(m.pc.vga());
  bool unchanged = false;
  m.pc.then([&](ScriptedPc& pc) { unchanged = frame(pc.vga()) == before; });
  m.pc.then([](ScriptedPc& pc) { pc.mouse().set_buttons(2); });
  // Height and colour would allow a bar; it stays away because neither key bit, 1 or 2, is in the
  // mask.
  Wait w{.a = 3, .b = 3, .height = 14, .mask = 8 | 512};
  w.run(m.state);
  EXPECT_TRUE(unchanged);
  EXPECT_EQ(w.buttons, 2);
}

TEST(WaitEvent, PointerShownWhileWaitingAndHiddenAfter) {
  Machine m(kMode640x480);
  std::vector<bool> visible;
  // The second round shows that the first left the pointer's show and hide calls balanced; a
  // surplus hide would keep it invisible here.
  for (int wait = 0; wait < 2; ++wait) {
    m.pc.then([&](ScriptedPc& pc) { visible.push_back(pc.mouse().visible()); });
    m.pc.then([](ScriptedPc& pc) { pc.push_key("a"); });
    Wait w{.a = 2, .b = 2, .height = 2, .mask = 1 | 4 | 512};
    w.run(m.state);
    visible.push_back(m.pc.mouse().visible());
  }
  EXPECT_EQ(visible, (std::vector<bool>{true, false, true, false}));
}

TEST(WaitEvent, TextModeClampsThePositionAndSetsTheCursor) {
  struct Case {
    std::int16_t a, b, height, mask;
    std::int16_t row, column;
    std::uint16_t shape;
  };
  // The shape holds the first cursor line in its high byte and the last in its low byte, on an
  // 8-line scale: height 2 gives 6 to 7, height 4 gives 4 to 7. A first byte of 0x28 has bit 5
  // set, which turns the cursor off.
  const Case cases[] = {
      {0, 90, 2, 1, 1, 80, 0x0607},
      {30, -4, 4, 3, 25, 1, 0x0407},
      {12, 40, 0, 3, 12, 40, 0x2807},   // height 0: hidden
      {12, 40, 5, 4, 12, 40, 0x2807},   // no key wanted: no cursor
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << "," << c.b);
    Machine m(kModeText);
    // A key and a button arrive together, so the same script ends the waits for keys and the one
    // with mask 4.
    m.pc.then([](ScriptedPc& pc) {
      pc.push_key("a");
      pc.mouse().set_buttons(1);
    });
    Wait w{.a = c.a, .b = c.b, .height = c.height, .mask = c.mask, .screen = 2};
    w.run(m.state);
    EXPECT_EQ(w.a, c.row);
    EXPECT_EQ(w.b, c.column);
    EXPECT_EQ(m.pc.vga().cursor_shape(), c.shape);
    // The screen's cursor counts from 0, while a and b count from 1. Page 0 must stay untouched,
    // as the wait names page 2.
    EXPECT_EQ(m.pc.vga().cursor_row(2), c.row - 1);
    EXPECT_EQ(m.pc.vga().cursor_col(2), c.column - 1);
    EXPECT_EQ(m.pc.vga().cursor_row(0), 0);
  }
}

TEST(WaitEvent, RefusedCallsReturnAtOnce) {
  struct Case {
    const char* what;
    int mode;
    std::int16_t screen, height;
  };
  const Case cases[] = {
      {"cursor of 15 rows", kMode640x480, -1, 15},
      {"graphics screen in text mode", kModeText, -1, 2},
      {"text page in graphics", kMode640x480, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m(c.mode);
    m.pc.push_keys("a");
    fill_pattern(m.pc.vga());
    const std::vector<std::uint8_t> before = frame(m.pc.vga());
    Wait w{.a = 4, .b = 4, .height = c.height, .mask = 515 | 4, .buttons = 3, .y = 6, .x = 7, .screen = c.screen};
    w.run(m.state);
    // Three 0xff bytes in key mark a refusal. It comes before the first poll, so the queued key
    // survives for the next reader and the other arguments keep their values.
    EXPECT_EQ(w.key, std::string(3, '\xff'));
    EXPECT_EQ(m.pc.polls(), 0);
    EXPECT_EQ(m.pc.keys_left(), 1u);
    EXPECT_EQ(w.a, 4);
    EXPECT_EQ(w.x, 7);
    EXPECT_EQ(w.buttons, 3);
    EXPECT_FALSE(m.pc.mouse().visible());
    EXPECT_TRUE(frame(m.pc.vga()) == before);
  }
}

TEST(WaitEvent, AltXIsNoticedWhileWaiting) {
  // A type of its own, so that no other exception can pass for the handler's.
  struct Exit {};
  Machine m(kMode640x480);
  m.state.hot_key_enabled = true;
  m.state.hot_key_handler = [](ProgramState&) { throw Exit{}; };
  // The empty step lets one poll go by, so the hot key arrives when the wait is already under way.
  m.pc.then([](ScriptedPc&) {});
  m.pc.then([](ScriptedPc& pc) { pc.press_hot_key(); });
  Wait w{.mask = 1};
  EXPECT_THROW(w.run(m.state), Exit);
  EXPECT_EQ(m.pc.polls(), 2);
}

}  // namespace
}  // namespace tavir
