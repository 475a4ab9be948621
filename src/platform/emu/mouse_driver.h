// The emulated mouse driver (the services of software interrupt 33h), shared
// by both back ends. Coordinates are the driver's: pixels in the graphics
// modes, 8 per character cell in text mode (80 columns give 0..632, 25 rows
// 0..192). The pointer is drawn over the picture when the screen is
// presented, never into the frame buffer.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace tavir {

class Vga;

class MouseDriver {
 public:
  // Whether a mouse is attached at all (the real back end: a window exists
  // or can exist; tests choose).
  void set_installed(bool installed) { installed_ = installed; }
  bool installed() const { return installed_; }

  int reset();  // function 0: -1 present (state reset, pointer hidden), 0 none
  void show();  // function 1: show counter + 1, never above 0 (visible)
  void hide();  // function 2: show counter - 1
  bool visible() const { return counter_ >= 0; }
  // function 3: bit 0 left, bit 1 right. Reading them marks a change seen.
  int buttons() const {
    seen_ = true;
    return buttons_;
  }
  // False from a change of the buttons until the program has read them.
  bool buttons_seen() const { return seen_; }
  int x() const { return x_; }
  int y() const { return y_; }
  void set_position(int x, int y);            // function 4, clamped to the ranges
  void set_x_range(int min, int max);         // function 7
  void set_y_range(int min, int max);         // function 8
  // Function 9: hot spot and 32 mask words (0..15 screen mask, 16..31
  // pointer mask; bit 15 = leftmost pixel).
  void set_graphics_pointer(int hot_x, int hot_y, const std::array<std::uint16_t, 32>& masks);
  void set_text_pointer(int type, std::uint16_t screen_mask, std::uint16_t pointer_mask);  // function 10
  void set_ratio(int horizontal, int vertical);  // function 15

  int x_min() const { return x_min_; }
  int x_max() const { return x_max_; }
  int y_min() const { return y_min_; }
  int y_max() const { return y_max_; }
  int hot_x() const { return hot_x_; }
  int hot_y() const { return hot_y_; }
  int ratio_x() const { return ratio_x_; }
  int ratio_y() const { return ratio_y_; }
  const std::array<std::uint16_t, 32>& graphics_masks() const { return masks_; }
  std::uint16_t text_screen_mask() const { return text_screen_mask_; }
  std::uint16_t text_pointer_mask() const { return text_pointer_mask_; }

  // Input from the back end: the host pointer in driver coordinates
  // (clamped to the ranges) and the button bits.
  void move_to(int x, int y);
  void set_buttons(int buttons) {
    if (buttons != buttons_) seen_ = false;
    buttons_ = buttons;
  }
  // The wheel, as wheel-aware drivers report it with function 3: the steps
  // turned since the last reading (negative away from the user, "up").
  void turn_wheel(int steps) { wheel_ += steps; }
  int wheel() const { return wheel_; }
  int take_wheel() {
    const int steps = wheel_;
    wheel_ = 0;
    return steps;
  }

  // Draws the pointer over a rendered picture of `vga` (see Vga::render).
  void draw_pointer(const Vga& vga, std::vector<std::uint32_t>& rgb, int w, int h) const;

 private:
  bool installed_ = false;
  int counter_ = -1;
  int buttons_ = 0;
  mutable bool seen_ = true;
  int wheel_ = 0;
  int x_ = 320, y_ = 100;
  int x_min_ = 0, x_max_ = 639, y_min_ = 0, y_max_ = 199;
  int hot_x_ = 0, hot_y_ = 0;
  int ratio_x_ = 8, ratio_y_ = 16;
  std::array<std::uint16_t, 32> masks_{};
  int text_type_ = 0;
  std::uint16_t text_screen_mask_ = 0x77ff;
  std::uint16_t text_pointer_mask_ = 0x7700;
};

}  // namespace tavir
