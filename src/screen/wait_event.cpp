/*
 * Waits in a polling loop until a key, mouse or wheel event passes the caller's mask, and hands
 * back the key, buttons and position. Each pass reads the keyboard and mouse, then lets
 * filter_event compare them with the values the caller passed in. In graphics, CursorBar blinks a
 * bar by drawing it and putting the saved pixels back on alternate passes; text mode uses the
 * adapter's own cursor. The pointer is shown on entry and hidden on exit when mouse events are
 * wanted.
 */
#include "screen/wait_event.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "screen/mouse_setup.h"
#include "platform/emu/mouse_driver.h"
#include "platform/emu/vga.h"
#include "screen/filter_event.h"
#include "core/hot_key.h"
#include "core/program_state.h"

namespace tavir {
namespace {

constexpr std::int16_t kMouseEvents = 0x1fc;      // bits 2 to 8
// Without a mouse: the key events and how keys are given (bits 0, 1, 9, 10
// and 12).
constexpr std::int16_t kKeyboardOnly = kEventChar | kEventExtended | kEventInCells | kEventUpperCase | kEventLatinLetters;

// Rounds down for negative values too: -1 / 8 gives -1, hence cell 0, where plain division would
// place it in cell 1.
int floor_div(int value, int divisor) {
  return value >= 0 ? value / divisor : -((-value + divisor - 1) / divisor);
}

// The graphics cursor: the bar's place on the screen and the pixels under it.
class CursorBar {
 public:
  CursorBar(Vga& vga, std::int16_t a, std::int16_t b, int height, bool cells, int colour)
      : vga_(vga), height_(height), colour_(colour) {
    // Column v, row w of the save area: w counts up from the bar's bottom row.
    left_ = cells ? kCellWidth * b - kCellWidth : a - 3;
    // Row 1 ends at pixel 13. In pixel form the cell runs from b - 7 to b + 6, the same cell
    // put_text draws.
    bottom_ = cells ? kCellHeight * a - 1 : b + 6;
  }

  // Must run before the first draw, and with the pointer hidden, or restore would paint the bar or
  // the pointer back.
  void save() {
    for (int v = 0; v < kCellWidth; ++v)
      for (int w = 0; w < height_; ++w) saved_[index(v, w)] = vga_.get_pixel(left_ + v, bottom_ - w);
  }
  void restore() {
    for (int v = 0; v < kCellWidth; ++v)
      for (int w = 0; w < height_; ++w) vga_.set_pixel(left_ + v, bottom_ - w, saved_[index(v, w)]);
  }
  void draw() {
    vga_.fill_rect(left_, bottom_ - height_ + 1, left_ + kCellWidth - 1, bottom_, std::uint8_t(colour_));
  }

 private:
  // The stride is the full cell height whatever the bar's height, so a bar of up to kCellHeight
  // rows fits the save area.
  static std::size_t index(int v, int w) { return std::size_t(v * kCellHeight + w); }

  Vga& vga_;
  int height_;
  int colour_;
  int left_ = 0;
  int bottom_ = 0;
  std::array<std::uint8_t, kCellWidth * kCellHeight> saved_{};
};

std::uint16_t text_cursor_shape(int height) {
  const int shown = height > 0 ? 1 : 0;
  return std::uint16_t(0x2807 - 256 * height - 0x2000 * shown);
}

}  // namespace

void wait_event(ProgramState& state, std::int16_t& a, std::int16_t& b, std::int16_t cursor_height,
                std::int16_t mask, std::int16_t& buttons, std::int16_t& y, std::int16_t& x,
                std::int16_t cursor_colour, std::int16_t screen, std::string& key) {
  // No call is refused for want of free memory: the machine always has it.
  Platform& pc = *state.pc;
  Vga& vga = pc.vga();
  MouseDriver& mouse = pc.mouse();

  const std::int16_t effective_mask = state.mouse_present != 0 ? mask : std::int16_t(mask & kKeyboardOnly);
  const bool mouse_wanted = (effective_mask & kMouseEvents) != 0;
  const bool cells = (effective_mask & kEventInCells) != 0;
  // A wait for mouse events alone shows no cursor.
  int height = (mask & (kEventChar | kEventExtended)) != 0 ? cursor_height : 0;
  const bool text_mode = vga.mode() == kModeText;
  // The height limit also protects the bar's save area. A refusal comes before anything is shown
  // or changed except key.
  if (height > kCellHeight || (text_mode && screen < 0) || (!text_mode && screen >= 0)) {
    key = kRefusedKey;
    return;
  }
  height = std::max(height, 0);

  // buttons, x and y are overwritten on each pass, so the caller's values are kept as the baseline
  // for detecting a change.
  const std::int16_t buttons_at_start = buttons;
  const std::int16_t x_at_start = x;
  const std::int16_t y_at_start = y;
  // Drivers count hides and cap the count on show; a graphics wait with a bar ends with two hides,
  // which these calls outweigh.
  if (mouse_wanted)
    for (int i = 0; i < 3; ++i) mouse_show(state);

  CursorBar bar(vga, a, b, height, cells, std::abs(int(cursor_colour)) % 16);
  bool draw_phase = true;
  if (text_mode) {
    // The clamped position goes back to the caller, since a and b are references.
    a = std::clamp<std::int16_t>(a, 1, kTextRows);
    b = std::clamp<std::int16_t>(b, 1, kTextColumns);
    vga.set_cursor_shape(text_cursor_shape(height));
    vga.set_cursor(screen, a - 1, b - 1);
  } else {
    if (mouse_wanted) mouse_hide(state);
    bar.save();
    if (mouse_wanted) mouse_show(state);
  }

  for (;;) {
    if (!text_mode && height > 0) {
      if (draw_phase)
        bar.draw();
      else
        bar.restore();
    }

    poll_hot_key(state);
    key = pc.poll_key();
    const std::uint8_t shift = pc.shift_state();
    // Without a mouse, buttons, x and y keep the values the caller passed.
    if (state.mouse_present != 0) {
      buttons = std::int16_t(mouse.buttons());
      x = std::int16_t(mouse.x());
      y = std::int16_t(mouse.y());
      if (cells) {
        x = std::int16_t(floor_div(x, kCellWidth) + 1);
        y = std::int16_t(floor_div(y, text_mode ? kTextCellHeight : kCellHeight) + 1);
      }
    }
    // The wheel bit is withheld from the filter and tested here; the wheel is read only when the
    // filter accepts nothing.
    const bool accepted = filter_event(state, key, shift, effective_mask & ~kEventWheel, screen, buttons,
                                       x, y, buttons_at_start, x_at_start, y_at_start) != 0 ||
                          ((effective_mask & kEventWheel) != 0 && mouse.wheel() != 0);
    if (text_mode) {
      if (accepted) break;
      vga.set_cursor(screen, a - 1, b - 1);
      continue;
    }
    if (accepted) {
      // Restoring is right in either blink phase, as it writes back the same saved pixels.
      if (height > 0) {
        if (mouse_wanted) mouse_hide(state);
        bar.restore();
      }
      break;
    }
    draw_phase = !draw_phase;
  }
  if (mouse_wanted) mouse_hide(state);
}

// An empty string from poll_key means no key is waiting, which ends the loop.
void discard_waiting_keys(ProgramState& state) {
  while (!state.pc->poll_key().empty()) {
  }
}

}  // namespace tavir
