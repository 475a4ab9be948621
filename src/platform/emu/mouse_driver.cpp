#include "platform/emu/mouse_driver.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/emu/vga.h"

namespace tavir {
namespace {

// The driver's own graphics pointer after a reset, hot spot at its tip:
// "X" black (screen mask 0, pointer mask 0), "#" white (0, 1), "." the
// screen shows through (1, 0).
constexpr std::string_view kArrow[16] = {
    "X...............", "XX..............", "X#X.............", "X##X............",
    "X###X...........", "X####X..........", "X#####X.........", "X######X........",
    "X#######X.......", "X#####XXXX......", "X##X##X.........", "X#X.X##X........",
    "XX..X##X........", "X....X##X.......", ".....X##X.......", "......XX........"};

constexpr std::array<std::uint16_t, 32> arrow_masks() {
  std::array<std::uint16_t, 32> m{};
  for (std::size_t r = 0; r < 16; ++r)
    for (std::size_t c = 0; c < 16; ++c) {
      const std::uint16_t bit = std::uint16_t(0x8000 >> c);
      if (kArrow[r][c] == '.') m[r] |= bit;
      if (kArrow[r][c] == '#') m[16 + r] |= bit;
    }
  return m;
}

constexpr std::array<std::uint16_t, 32> kArrowMasks = arrow_masks();

}  // namespace

int MouseDriver::reset() {
  if (!installed_) return 0;
  *this = MouseDriver{};
  installed_ = true;
  masks_ = kArrowMasks;
  return -1;
}

void MouseDriver::show() { counter_ = std::min(counter_ + 1, 0); }
void MouseDriver::hide() { --counter_; }

void MouseDriver::set_position(int x, int y) { move_to(x, y); }

void MouseDriver::move_to(int x, int y) {
  x_ = std::clamp(x, x_min_, x_max_);
  y_ = std::clamp(y, y_min_, y_max_);
}

// A range given the wrong way round is taken in order; the pointer moves
// into the new range.
void MouseDriver::set_x_range(int min, int max) {
  if (min > max) std::swap(min, max);
  x_min_ = min;
  x_max_ = max;
  move_to(x_, y_);
}

void MouseDriver::set_y_range(int min, int max) {
  if (min > max) std::swap(min, max);
  y_min_ = min;
  y_max_ = max;
  move_to(x_, y_);
}

void MouseDriver::set_graphics_pointer(int hot_x, int hot_y,
                                       const std::array<std::uint16_t, 32>& masks) {
  hot_x_ = hot_x;
  hot_y_ = hot_y;
  masks_ = masks;
}

void MouseDriver::set_text_pointer(int type, std::uint16_t screen_mask, std::uint16_t pointer_mask) {
  text_type_ = type;
  text_screen_mask_ = screen_mask;
  text_pointer_mask_ = pointer_mask;
}

void MouseDriver::set_ratio(int horizontal, int vertical) {
  ratio_x_ = horizontal;
  ratio_y_ = vertical;
}

void MouseDriver::draw_pointer(const Vga& vga, std::vector<std::uint32_t>& rgb, int w, int h) const {
  if (!installed_ || !visible() || rgb.size() < std::size_t(w) * std::size_t(h)) return;
  if (!vga.graphics()) {
    // The software text pointer: the cell under the pointer, its word ANDed
    // with the screen mask and XORed with the pointer mask.
    const int row = y_ / 8, col = x_ / 8;
    if (row < 0 || row >= 25 || col < 0 || col >= 80 || w < 640 || h < 25 * vga.font_rows()) return;
    const std::uint16_t word = vga.cell(vga.visible_page(), row, col);
    vga.render_cell(rgb, w, row, col, std::uint16_t((word & text_screen_mask_) ^ text_pointer_mask_));
    return;
  }
  // Graphics: each pixel of the 16 x 16 pointer becomes (screen pixel AND
  // screen-mask bit) XOR pointer-mask bit, the bits applied to every colour
  // bit of the pixel.
  const std::uint8_t all = vga.colour_mask();
  for (int r = 0; r < 16; ++r) {
    const int py = y_ - hot_y_ + r;
    if (py < 0 || py >= h) continue;
    const std::uint16_t screen_row = masks_[std::size_t(r)], pointer_row = masks_[std::size_t(16 + r)];
    for (int c = 0; c < 16; ++c) {
      const int px = x_ - hot_x_ + c;
      if (px < 0 || px >= w) continue;
      const bool keep = screen_row & (0x8000 >> c), flip = pointer_row & (0x8000 >> c);
      const std::uint8_t colour = std::uint8_t((keep ? vga.get_pixel(px, py) : 0) ^ (flip ? all : 0));
      rgb[std::size_t(py) * std::size_t(w) + std::size_t(px)] = vga.rgb(colour);
    }
  }
}

}  // namespace tavir
