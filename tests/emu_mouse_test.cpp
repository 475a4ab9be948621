// The emulated mouse driver: the show counter, ranges, reset and the pointer
// drawn over a rendered picture.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/emu/mouse_driver.h"
#include "platform/emu/vga.h"

namespace tavir {
namespace {

MouseDriver installed_mouse() {
  MouseDriver mouse;
  mouse.set_installed(true);
  EXPECT_EQ(mouse.reset(), -1);
  return mouse;
}

TEST(MouseDriver, ShowCounterNeverRisesAboveVisible) {
  struct Case {
    std::string calls;  // s = show, h = hide
    bool visible;
  };
  const Case cases[] = {
      {"", false},   {"s", true},      {"ss", true},     {"sssh", false},
      {"shh", false}, {"hhsss", true}, {"hhss", false}, {"sshsh", false},
  };
  for (const Case& c : cases) {
    MouseDriver mouse = installed_mouse();
    for (char call : c.calls) call == 's' ? mouse.show() : mouse.hide();
    EXPECT_EQ(mouse.visible(), c.visible) << c.calls;
  }
}

TEST(MouseDriver, ResetNeedsAnInstalledDriverAndRestoresItsStart) {
  MouseDriver none;
  none.set_position(10, 10);
  EXPECT_EQ(none.reset(), 0);
  EXPECT_EQ(none.x(), 10);

  MouseDriver mouse = installed_mouse();
  const MouseDriver fresh = mouse;
  mouse.show();
  mouse.set_x_range(0, 100);
  mouse.set_position(50, 60);
  mouse.set_ratio(1, 2);
  mouse.set_buttons(3);
  mouse.set_graphics_pointer(7, 8, {});
  EXPECT_EQ(mouse.reset(), -1);
  EXPECT_FALSE(mouse.visible());
  EXPECT_EQ(mouse.buttons(), 0);
  EXPECT_EQ(mouse.x_max(), fresh.x_max());
  EXPECT_EQ(mouse.x(), fresh.x());
  EXPECT_EQ(mouse.ratio_x(), 8);
  EXPECT_EQ(mouse.hot_x(), 0);
  EXPECT_EQ(mouse.graphics_masks(), fresh.graphics_masks());
  EXPECT_NE(fresh.graphics_masks(), (std::array<std::uint16_t, 32>{}));  // a real pointer shape
}

TEST(MouseDriver, PositionsClampToTheRanges) {
  MouseDriver mouse = installed_mouse();
  mouse.set_x_range(0, 639);
  mouse.set_y_range(0, 475);
  mouse.set_position(700, -3);
  EXPECT_EQ(mouse.x(), 639);
  EXPECT_EQ(mouse.y(), 0);
  mouse.move_to(-50, 476);
  EXPECT_EQ(mouse.x(), 0);
  EXPECT_EQ(mouse.y(), 475);

  mouse.set_x_range(200, 100);  // the wrong way round: taken in order
  EXPECT_EQ(mouse.x_min(), 100);
  EXPECT_EQ(mouse.x_max(), 200);
  EXPECT_EQ(mouse.x(), 100);  // pulled into the new range
  mouse.set_y_range(10, 20);
  EXPECT_EQ(mouse.y(), 20);
}

// A 16-colour picture with a different colour in every pixel of the
// pointer's area.
struct PointerScreen {
  Vga vga;
  std::vector<std::uint32_t> rgb;
  int w = 0, h = 0;

  PointerScreen() {
    vga.set_mode(kMode640x480);
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) vga.set_pixel(x, y, std::uint8_t((x + 3 * y) % 16));
    vga.render(rgb, w, h, false);
  }
  std::uint32_t at(int x, int y) const { return rgb[std::size_t(y * w + x)]; }
};

TEST(MouseDriver, GraphicsPointerAndsTheScreenMaskAndXorsThePointerMask) {
  // Row r: screen mask and pointer mask chosen so that the four
  // combinations (keep, keep+flip, clear, clear+flip) all occur.
  std::array<std::uint16_t, 32> masks{};
  for (std::size_t r = 0; r < 16; ++r) {
    masks[r] = std::uint16_t(0xf0f0 >> (r % 4));
    masks[16 + r] = std::uint16_t(0xcccc << (r % 3));
  }
  for (bool bottom_right : {false, true}) {
    PointerScreen s;
    MouseDriver mouse = installed_mouse();
    mouse.set_x_range(0, 639);
    mouse.set_y_range(0, 479);
    mouse.set_graphics_pointer(7, 8, masks);
    const int mx = bottom_right ? 639 : 100, my = bottom_right ? 479 : 50;
    mouse.set_position(mx, my);
    mouse.show();
    const auto before = s.rgb;
    mouse.draw_pointer(s.vga, s.rgb, s.w, s.h);

    int wrong = 0;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) {
        const int r = y - (my - 8), c = x - (mx - 7);
        std::uint32_t expected = before[std::size_t(y * s.w + x)];
        if (r >= 0 && r < 16 && c >= 0 && c < 16) {
          const bool keep = masks[std::size_t(r)] & (0x8000 >> c), flip = masks[std::size_t(16 + r)] & (0x8000 >> c);
          expected = s.vga.rgb((keep ? s.vga.get_pixel(x, y) : 0) ^ (flip ? 15 : 0));
        }
        wrong += s.at(x, y) != expected;
      }
    EXPECT_EQ(wrong, 0) << "pointer at " << mx << "," << my;
  }
}

TEST(MouseDriver, HiddenOrMissingPointerDrawsNothing) {
  PointerScreen s;
  const auto before = s.rgb;
  MouseDriver hidden = installed_mouse();
  hidden.draw_pointer(s.vga, s.rgb, s.w, s.h);
  MouseDriver absent;
  absent.show();
  absent.draw_pointer(s.vga, s.rgb, s.w, s.h);
  EXPECT_EQ(s.rgb, before);
}

TEST(MouseDriver, TextPointerMasksTheCellWord) {
  Vga vga;
  std::array<std::uint8_t, 256 * 16> font{};
  for (int c = 0; c < 256; ++c) font[std::size_t(c * 16)] = std::uint8_t(c);  // row 0 = code
  vga.load_user_font(font.data(), 16);
  vga.set_cell(0, 2, 3, 0x1e41);  // yellow A on blue
  MouseDriver mouse = installed_mouse();
  mouse.set_position(3 * 8 + 5, 2 * 8 + 7);  // inside cell (2, 3)
  mouse.set_text_pointer(0, 0xff00, 0x7f00 + 0xdb);  // character 219, attribute 0x61
  mouse.show();
  std::vector<std::uint32_t> rgb;
  int w = 0, h = 0;
  vga.render(rgb, w, h, false);
  mouse.draw_pointer(vga, rgb, w, h);

  Vga expected_vga;
  expected_vga.load_user_font(font.data(), 16);
  expected_vga.set_cell(0, 2, 3, 0x61db);
  std::vector<std::uint32_t> expected;
  expected_vga.render(expected, w, h, false);
  EXPECT_EQ(rgb, expected);
}

}  // namespace
}  // namespace tavir

namespace tavir {
namespace {

// The window holds a button change back until the program has read the one
// before: the driver tells when that is.
TEST(MouseDriver, AChangeOfTheButtonsIsUnseenUntilRead) {
  MouseDriver mouse;
  EXPECT_TRUE(mouse.buttons_seen());
  mouse.set_buttons(1);
  EXPECT_FALSE(mouse.buttons_seen());
  mouse.set_buttons(1);  // no change
  EXPECT_FALSE(mouse.buttons_seen());
  EXPECT_EQ(mouse.buttons(), 1);
  EXPECT_TRUE(mouse.buttons_seen());
  mouse.set_buttons(1);
  EXPECT_TRUE(mouse.buttons_seen());
  mouse.set_buttons(0);
  EXPECT_FALSE(mouse.buttons_seen());
}

}  // namespace
}  // namespace tavir
