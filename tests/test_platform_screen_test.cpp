// The headless screen of the test back end: scripted mouse events among the
// keys, screenshots, text read-back, the cursor blink on the virtual clock,
// and the console echo on the text screen.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bmp/open_and_check.h"
#include "platform/emu/mouse_driver.h"
#include "platform/emu/vga.h"
#include "platform/test/test_platform.h"
#include "support/screenshot_file.h"
#include "platform/emu/font_data.h"
#include "support/bmp_fixture.h"

namespace tavir {
namespace {

TEST(TestPlatformScreen, MouseEventsTakeTheirTurnAmongTheKeys) {
  TestPlatform pc;
  MouseDriver& mouse = pc.mouse();
  ASSERT_TRUE(mouse.installed());
  ASSERT_EQ(mouse.reset(), -1);
  mouse.set_y_range(0, 479);
  pc.push_key("a");
  pc.push_mouse(100, 50, 1);
  pc.push_key(std::string{'\0', 59});
  pc.push_mouse(900, -4, 0);  // clamped to the ranges
  EXPECT_EQ(pc.keys_left(), 4u);

  EXPECT_EQ(pc.poll_key(), "a");
  EXPECT_EQ(mouse.buttons(), 0);
  EXPECT_EQ(pc.poll_key(), "");
  EXPECT_EQ(mouse.x(), 100);
  EXPECT_EQ(mouse.y(), 50);
  EXPECT_EQ(mouse.buttons(), 1);
  EXPECT_EQ(pc.poll_key(), std::string({'\0', 59}));
  EXPECT_EQ(mouse.buttons(), 1);  // until the next event
  EXPECT_EQ(pc.poll_key(), "");
  EXPECT_EQ(mouse.x(), 639);
  EXPECT_EQ(mouse.y(), 0);
  EXPECT_EQ(mouse.buttons(), 0);
  EXPECT_EQ(pc.keys_left(), 0u);
  EXPECT_EQ(pc.poll_key(), "");
}

TEST(TestPlatformScreen, ScreenshotFileHoldsTheScreenWithThePointer) {
  TestPlatform pc;
  Vga& vga = pc.vga();
  vga.set_mode(kMode640x350);
  for (int y = 0; y < 350; ++y)
    for (int x = 0; x < 640; ++x) vga.set_pixel(x, y, std::uint8_t((x / 3 + y) % 16));
  pc.mouse().reset();
  pc.mouse().set_y_range(0, 349);
  pc.mouse().set_position(320, 200);
  pc.mouse().show();
  const TestPlatform::Screenshot shot = pc.screenshot();
  ASSERT_EQ(shot.width, 640);
  ASSERT_EQ(shot.height, 350);
  EXPECT_EQ(shot.at(5, 1), vga.rgb((5 / 3 + 1) % 16));
  EXPECT_EQ(shot.at(320, 200), 0u);  // the tip of the driver's arrow: black
  EXPECT_EQ(shot.at(321, 202), 0xffffffu);

  const auto path = pc.root() / "shot.bmp";
  test::save_screenshot(pc, path);
  const std::vector<std::uint8_t> bytes = test::read_file(path);
  ASSERT_EQ(bytes.size(), 54u + 640u * 3u * 350u);
  BmpHeader header;
  std::copy(bytes.begin(), bytes.begin() + 54, header.bytes.begin());
  EXPECT_EQ(check_source_header(header, bytes.size()), "");  // the program can read it
  EXPECT_EQ(header.bi_bit_count(), 24u);
  EXPECT_EQ(header.bi_width(), 640);
  EXPECT_EQ(header.bi_height(), 350);
  EXPECT_EQ(header.bf_size(), bytes.size());
  int wrong = 0;
  for (int y = 0; y < 350; ++y)
    for (int x = 0; x < 640; ++x) {
      const std::size_t at = 54 + std::size_t(349 - y) * 1920 + std::size_t(x) * 3;  // bottom-up, B G R
      wrong += (bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16) != int(shot.at(x, y));
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_THROW(test::save_screenshot(pc, pc.root() / "missing" / "shot.bmp"), std::runtime_error);
}

TEST(TestPlatformScreen, TextModeShowsTheBuiltInFontAndABlinkingCursor) {
  TestPlatform pc;
  Vga& vga = pc.vga();
  vga.set_cursor(0, 2, 4);
  for (char c : std::string("Hi!")) {
    vga.write_char(0, std::uint8_t(c), 0x1f);
    vga.set_cursor(0, 2, vga.cursor_col(0) + 1);
  }
  EXPECT_EQ(pc.text_row(2), "    Hi!");
  EXPECT_EQ(pc.text_row(3), "");

  const std::uint8_t* h = &kBuiltinFont[16 * 'H'];
  auto shot = pc.screenshot();
  int wrong = 0;
  for (int r = 0; r < 16; ++r)
    for (int b = 0; b < 8; ++b)
      wrong += shot.at(4 * 8 + b, 2 * 16 + r) != ((h[r] & (0x80 >> b)) ? 0xffffffu : 0x0000aau);
  EXPECT_EQ(wrong, 0);

  // The cursor (now after "!", at column 7) comes and goes as virtual time passes.
  auto cursor_shown = [&] { return pc.screenshot().at(7 * 8, 2 * 16 + 15) == 0xaaaaaau; };
  const bool first = cursor_shown();
  EXPECT_EQ(first, pc.cursor_blink_on());
  pc.idle(0.267);
  EXPECT_NE(cursor_shown(), first);
  pc.idle(0.267);
  EXPECT_EQ(cursor_shown(), first);
}

TEST(TestPlatformScreen, ConsoleAppearsOnTheTextScreenOnceGraphicsHaveShown) {
  TestPlatform pc;
  pc.print_line("batch line");
  EXPECT_EQ(pc.text_row(0), "");  // batch mode: the console only

  pc.vga().set_mode(kMode640x480);
  pc.poll_key();  // the program polls: a window would be open now
  pc.print_line("drawn in graphics");
  pc.vga().set_mode(kModeText);
  pc.print_line("");
  pc.print("credit");
  pc.print(" line");
  EXPECT_EQ(pc.text_row(0), "");
  EXPECT_EQ(pc.text_row(1), "credit line");
  EXPECT_EQ(pc.console(), "batch line\ndrawn in graphics\n\ncredit line");
  pc.clear_screen();
  EXPECT_EQ(pc.text_row(1), "");
}

}  // namespace
}  // namespace tavir
