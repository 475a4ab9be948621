#include "dialog/list_select.h"

#include <algorithm>
#include <array>
#include <optional>

#include "core/program_state.h"
#include "platform/emu/mouse_driver.h"
#include "platform/emu/vga.h"
#include "platform/text/scan_codes.h"
#include "screen/filter_event.h"
#include "screen/mouse_setup.h"
#include "screen/put_text.h"
#include "screen/wait_event.h"

namespace tavir {
namespace {

constexpr int kSlots = 10;
constexpr int kGraphicsRows = 34;
constexpr int kMaxRows = 26;  // row letters "A" to "Z"
// The list takes width + 4 columns, so width + left up to 76 keeps its last column, left + width +
// 4, within column 80.
constexpr int kMaxRight = 76;

// 060Fh and the Latin letters: the row letter of a key is the same under
// Scroll Lock or a desktop set to a Russian layout ("с" on the C key chooses
// row C).
constexpr std::int16_t kListMask = kEventChar | kEventExtended | kEventLeftDown | kEventRightDown |
                                   kEventInCells | kEventUpperCase | kEventLatinLetters;
constexpr std::int32_t kHotSpot = hot_spot_pair(7, 8);
// 964 + the mouse mode: cells, both ranges, position, style 1; a list of
// several pages takes style 6 (+ 20).
constexpr std::int16_t kSetUpCommand = kMouseInCells | kMouseYRange | kMouseXRange | kMousePosition | mouse_style(1);
constexpr std::int16_t kScrollStyleStep = mouse_style(6) - mouse_style(1);
constexpr std::int16_t kShapeOnly = kMouseInCells;  // a new pointer shape, nothing else
constexpr std::int16_t kScrollPointerChar = 18;  // "↕"

constexpr std::array<std::int16_t, 6> kDefaultColours = {0, 3, 4, 10, 1, 14};  // slots 1..5

// Keeps an unsigned 16-bit value (0..65535) in a signed word: 62241 is stored as -3295, and
// unpacked turns it back into 62241.
std::int16_t packed(int value) { return std::int16_t(value > 32767 ? value - 65536 : value); }
int unpacked(std::int16_t word) { return word < 0 ? word + 65536 : word; }

class ListWidget {
 public:
  ListWidget(ProgramState& state, std::span<const std::string> items, int count, int rows, int top,
             int left, int level, int screen, const std::array<std::int16_t, 6>& colours, int width)
      : state_(state), vga_(state.pc->vga()), items_(items), count_(count), rows_(rows), top_(top),
        left_(left), level_(level), screen_(screen), colour_(colours), width_(width),
        graphics_(screen < 0), mouse_(state.mouse_present != 0) {
    pages_minus_one_ = (count_ - 1) / rows_;
    page_rows_ = pages_minus_one_ > 0 ? rows_ : count_;
    scroll_column_ = left_ + width_ + 4;
  }

  int page_rows() const { return page_rows_; }

  void save() {
    int word = start(level_);
    if (graphics_) {
      for (int y = kCellHeight * top_; y < kCellHeight * (top_ + page_rows_); ++y)
        for (int x = kCellWidth * left_; x < kCellWidth * (left_ + width_ + 4); x += 4) {
          int value = 0;
          for (int k = 0; k < 4; ++k) value += vga_.get_pixel(x + k, y) << (4 * k);
          state_.graphics_save[std::size_t(word++)] = packed(value);
        }
      state_.graphics_start[std::size_t(level_ + 1)] = std::int16_t(word);
      state_.graphics_used[std::size_t(level_)] = -1;
    } else {
      for (int r = 0; r < page_rows_; ++r)
        for (int c = 0; c < width_ + 4; ++c)
          state_.text_save[std::size_t(word++)] =
              packed(vga_.cell(screen_, top_ + r, left_ + c));
      state_.text_start[std::size_t(level_ + 1)] = std::int16_t(word);
      state_.text_used[std::size_t(level_)] = -1;
    }
  }

  void restore() {
    int word = start(level_);
    if (graphics_) {
      for (int y = kCellHeight * top_; y < kCellHeight * (top_ + page_rows_); ++y)
        for (int x = kCellWidth * left_; x < kCellWidth * (left_ + width_ + 4); x += 4) {
          const int value = unpacked(state_.graphics_save[std::size_t(word++)]);
          for (int k = 0; k < 4; ++k) vga_.set_pixel(x + k, y, std::uint8_t((value >> (4 * k)) & 15));
        }
      state_.graphics_used[std::size_t(level_)] = 0;
    } else {
      for (int r = 0; r < page_rows_; ++r)
        for (int c = 0; c < width_ + 4; ++c)
          vga_.set_cell(screen_, top_ + r, left_ + c, std::uint16_t(unpacked(state_.text_save[std::size_t(word++)])));
      state_.text_used[std::size_t(level_)] = 0;
    }
  }

  // Runs the list from entry `index`; returns the chosen entry, 0 for a
  // cancel or kListMouseFailed.
  int run(int index, bool saved) {
    page_ = (index - 1) / page_rows_;
    draw_page();
    row_ = index % page_rows_;
    if (row_ == 0) row_ = on_page_;
    if (mouse_ && !set_up_mouse()) {
      if (saved) restore();
      return kListMouseFailed;
    }
    discard_waiting_keys(state_);
    if (mouse_) state_.pc->mouse().take_wheel();  // turned before the list showed

    for (;;) {
      const Event event = next_event();
      if (event.key == kRefusedKey) return kListMouseFailed;  // cannot happen: the screen was checked
      std::optional<int> result;
      if (event.wheel != 0) {
        if (event.wheel < 0) page_up(); else page_down();
      } else if (event.key.empty() && event.buttons == 0) {
        if (!shape_pointer(event.x)) return kListMouseFailed;
      } else if (event.key.empty()) {
        result = on_click(event);
      } else if (event.key.size() == 1) {
        result = on_key(event.key[0]);
      } else {
        on_extended_key(std::uint8_t(event.key[1]));
      }
      if (result) return *result;
    }
  }

  // Needs first_ from run and an index of at least 1. A cancel cannot get here, since list_select
  // refuses after_cancel 0.
  void draw_chosen(int index) {
    const int r = index - first_;
    put(items_[std::size_t(index)], top_ + r, left_ + 4, colour_[5], colour_[2]);
  }

  void clear_screen() {
    state_.ui_fg = 7;
    state_.ui_bg = 8;
    if (graphics_) {
      vga_.fill_rect(0, 0, vga_.width() - 1, vga_.height() - 1, 0);
    } else {
      vga_.clear_page(screen_);
    }
  }

  // Covers the full page height, so the empty rows of a short last page are blanked too.
  void blank_area() {
    for (int r = 1; r <= page_rows_; ++r) put(std::string(std::size_t(width_ + 4), ' '), top_ + r, left_ + 1, 0, 0);
  }

 private:
  bool paged() const { return pages_minus_one_ > 0; }

  // What one wait gives: a key, the buttons and the cell of the pointer, or
  // the turns of the wheel.
  struct Event {
    std::string key;
    std::int16_t buttons = 0, y = 0, x = 0;
    int wheel = 0;
  };

  // The pointer at the scroll column of the cursor row, confined to the
  // list; false when the driver refuses.
  bool set_up_mouse() {
    MousePairs pairs{};
    pairs[kPairPosition] = mouse_pair(scroll_column_, top_ + row_);
    pairs[kPairXRange] = mouse_pair(left_ + 5, scroll_column_);
    pairs[kPairYRange] = mouse_pair(top_ + 1, top_ + page_rows_);
    pairs[kPairHotSpot] = kHotSpot;
    std::int16_t status = 0;
    mouse_setup(state_, pairs, masks_, std::int16_t(kSetUpCommand + mouse_mode() + (paged() ? kScrollStyleStep : 0)),
                kScrollPointerChar, status);
    return status == -1;
  }

  std::int16_t mouse_mode() const { return graphics_ ? kMouseGraphics : kMouseText; }

  // The pointer over the scroll column shows character 18, elsewhere the
  // block; a new shape keeps the hot spot of the set-up.
  bool shape_pointer(std::int16_t x) {
    const int style = x == scroll_column_ ? 6 : 1;
    MousePairs pairs{};
    pairs[kPairHotSpot] = kHotSpot;
    std::int16_t status = 0;
    mouse_setup(state_, pairs, masks_, std::int16_t(mouse_style(style) + mouse_mode() + kShapeOnly),
                kScrollPointerChar, status);
    return status == -1;
  }

  // Waits at the cursor row (wrapped into the page) for a key, a button,
  // the pointer moving (a list of several pages) or the wheel.
  Event next_event() {
    if (row_ < 1) row_ = on_page_;
    if (row_ > on_page_) row_ = 1;
    const std::int16_t mask = std::int16_t(kListMask | (paged() ? kEventMoved | kEventWheel : kEventWheel));
    std::int16_t a = std::int16_t(top_ + row_);
    std::int16_t b = std::int16_t(left_ + 3);
    Event event;
    event.buttons = buttons_;
    event.y = y_;
    event.x = x_;
    wait_event(state_, a, b, std::int16_t(graphics_ ? kCellHeight : kTextCellHeight), mask, event.buttons,
               event.y, event.x, colour_[2], std::int16_t(screen_), event.key);
    buttons_ = event.buttons;
    y_ = event.y;
    x_ = event.x;
    if (mouse_) event.wheel = state_.pc->mouse().take_wheel();
    return event;
  }

  // A button went down: once all are up, the left one chooses the row (on
  // the scroll column: the previous page), the right one cancels (on the
  // scroll column: the next page), both together do nothing.
  std::optional<int> on_click(const Event& event) {
    const int pressed = wait_for_release(event.buttons);
    buttons_ = 0;
    if (pressed == 1) {
      if (event.x == scroll_column_) {
        page_up();
      } else if (event.y - top_ >= 1 && event.y - top_ <= on_page_) {
        return first_ + (event.y - top_);
      }
    } else if (pressed == 2) {
      if (event.x == scroll_column_) page_down(); else return 0;
    }
    return std::nullopt;
  }

  std::optional<int> on_key(char c) {
    if (c >= 'A' && c < 'A' + on_page_) return first_ + (c - 'A' + 1);
    if (c == kEnter) return first_ + row_;
    if (c == kEsc) return 0;
    beep();
    return std::nullopt;
  }

  void on_extended_key(std::uint8_t scan) {
    switch (scan) {
      case kScanUp: --row_; break;
      case kScanDown: ++row_; break;
      case kScanPageUp: page_up(); break;
      case kScanPageDown: page_down(); break;
      case kScanHome: go_to(0, 1); break;
      case kScanEnd: go_to(pages_minus_one_, count_ - pages_minus_one_ * page_rows_); break;
      default: beep(); break;
    }
  }

  int start(int level) const {
    return graphics_ ? state_.graphics_start[std::size_t(level)] : state_.text_start[std::size_t(level)];
  }

  // Waits until every button is up; returns the buttons seen down on the
  // way (3 for both, which the caller ignores). The position the caller
  // acts on stays the one of the press.
  int wait_for_release(std::int16_t buttons) {
    // If the right button goes down while the left is held and the left comes up first, buttons
    // goes 1, 2, 0 and seen ends as 3.
    int seen = buttons;
    while (buttons != 0) {
      // Wait for a held button to come up; with both held, for either.
      const std::int16_t mask = std::int16_t((buttons & 1 ? kEventLeftUp : 0) |
                                             (buttons & 2 ? kEventRightUp : 0) | kEventInCells);
      std::int16_t a = std::int16_t(top_ + row_), b = std::int16_t(left_ + 3), y = 0, x = 0;
      std::string key;
      wait_event(state_, a, b, 0, mask, buttons, y, x, colour_[2], std::int16_t(screen_), key);
      if (key == kRefusedKey) break;
      seen |= buttons;
    }
    return seen;
  }

  // The row is set even when there is no earlier page, so on the first page this just moves the
  // cursor to row 1.
  void page_up() {
    row_ = 1;
    show_page(page_ - 1);
  }

  // Takes the last row of the page being left. Going from a page of 10 to one of 5 leaves row_ at
  // 10, which run wraps to 1.
  void page_down() {
    row_ = on_page_;
    show_page(page_ + 1);
  }

  void go_to(int page, int row) {
    if (page != page_) show_page(page);
    row_ = row;
  }

  void show_page(int page) {
    if (page < 0 || page > pages_minus_one_) return;
    page_ = page;
    draw_page();
  }

  // The blanks go first, to remove longer entries of the page before and the rows a short last
  // page does not fill. For 25 entries at 10 rows, page 2 has first_ = 20 and on_page_ = 5.
  void draw_page() {
    first_ = page_ * page_rows_;
    on_page_ = page_ == pages_minus_one_ ? count_ - pages_minus_one_ * page_rows_ : page_rows_;
    const std::string blanks(std::size_t(width_ + 4), ' ');
    for (int r = 1; r <= page_rows_; ++r) put(blanks, top_ + r, left_ + 1, colour_[2], colour_[1]);
    for (int r = 1; r <= on_page_; ++r)
      put(items_[std::size_t(first_ + r)], top_ + r, left_ + 4, colour_[3], colour_[1]);
    for (int r = 1; r <= on_page_; ++r)
      put(std::string{' ', char('A' + r - 1)}, top_ + r, left_ + 1, colour_[4], colour_[1]);
  }

  void put(const std::string& text, int row, int column, int fg, int bg) {
    put_text(state_, text, std::int16_t(row), std::int16_t(column), std::int16_t(fg), std::int16_t(bg),
             std::int16_t(screen_), state_.text_status);
  }

  void beep() { state_.pc->tone(999, 1); }

  ProgramState& state_;
  Vga& vga_;
  std::span<const std::string> items_;
  int count_, rows_, top_, left_, level_, screen_;
  std::array<std::int16_t, 6> colour_;
  int width_;
  bool graphics_;
  int pages_minus_one_ = 0;
  int page_rows_ = 0;
  int scroll_column_ = 0;
  int page_ = 0;
  int first_ = 0;
  int on_page_ = 0;
  int row_ = 1;
  bool mouse_ = false;
  std::int16_t buttons_ = 0, y_ = 0, x_ = 0;  // the mouse as the last wait left it
  PointerMasks masks_{};
};

// The arguments of one call, as the checks read them.
struct ListCall {
  std::span<const std::string> items;
  std::int16_t count, rows, top, left, after_choice, after_cancel, save_background, level, index, screen;
  bool graphics() const { return screen < 0; }
  bool saves() const { return save_background != 0; }
  bool restores() const { return after_choice == 1 || after_cancel == 1; }
};

// The checks of the tables, the entries, the place and the screen, in their
// order (-12, -1 .. -6); 0 when they pass, with the width of the entries.
std::int16_t shape_refusal(const ProgramState& state, const ListCall& call, int& width) {
  if (state.text_used.size() != kSlots || state.graphics_used.size() != kSlots ||
      state.text_start.size() != kSlots + 1 || state.graphics_start.size() != kSlots + 1)
    return -12;
  if (call.after_cancel == 0) return -1;
  if (call.count < 1 || std::size_t(call.count) >= call.items.size()) return -2;
  if (call.index < 0 || call.index > call.count) return -3;
  if (call.rows < 1 || call.rows > kMaxRows || call.top < 0 ||
      call.top + call.rows > (call.graphics() ? kGraphicsRows : kTextRows))
    return -4;
  std::size_t longest = 0;
  for (int i = 1; i <= call.count; ++i) longest = std::max(longest, call.items[std::size_t(i)].size());
  width = int(std::min<std::size_t>(longest, 1000));
  if (call.left < 0 || width + call.left > kMaxRight || width < 2) return -5;
  if (call.screen < -9 || call.screen > 3 || (state.pc->vga().mode() == kModeText) != (call.screen >= 0)) return -6;
  return 0;
}

// The colour text: empty (the defaults) or five codes 1..14 (-7).
std::int16_t read_colours(const std::string& colours, std::array<std::int16_t, 6>& slots) {
  if (colours.empty()) return 0;
  if (colours.size() != 5) return -7;
  for (std::size_t i = 0; i < 5; ++i) {
    const int code = std::uint8_t(colours[i]);
    if (code < 1 || code > 14) return -7;
    slots[i + 1] = std::int16_t(code);
  }
  return 0;
}

// The checks of a save or a restore of the background (-8 .. -11).
std::int16_t save_refusal(const ProgramState& state, const ListCall& call, int width) {
  if (!call.saves() && !call.restores()) return 0;
  if (call.level < 0 || call.level >= kSlots) return -8;
  const std::size_t slot = std::size_t(call.level);
  const bool graphics = call.graphics();
  const bool used = (graphics ? state.graphics_used[slot] : state.text_used[slot]) != 0;
  if (call.restores() && !call.saves() && !used) return -9;
  const int last = graphics ? int(state.graphics_save.size()) - 1 : int(state.text_save.size()) - 1;
  const int from = graphics ? state.graphics_start[slot] : state.text_start[slot];
  const int needed = (width + 4) * call.rows * (graphics ? 2 * kCellHeight : 1);
  if (last - from < needed) return -10;
  if (call.saves() && used) return -11;
  return 0;
}

// The exit action.
void leave(ListWidget& list, int result, std::int16_t action) {
  switch (action) {
    case 1: list.restore(); break;
    case 0: list.draw_chosen(result); break;
    case -1: list.clear_screen(); break;
    default: list.blank_area(); break;
  }
}

}  // namespace

void list_select(ProgramState& state, std::span<const std::string> items, std::int16_t count,
                 std::int16_t rows, std::int16_t top, std::int16_t left, std::int16_t after_choice,
                 std::int16_t after_cancel, std::int16_t save_background, std::int16_t level,
                 std::int16_t index, std::int16_t screen, const std::string& colours,
                 std::int16_t& status) {
  status = kListMouseFailed;
  const ListCall call{items, count, rows, top, left, after_choice, after_cancel, save_background, level,
                      index, screen};
  int width = 0;
  std::array<std::int16_t, 6> slot_colours = kDefaultColours;
  if (const std::int16_t refused = shape_refusal(state, call, width); refused != 0) {
    status = refused;
    return;
  }
  if (const std::int16_t refused = read_colours(colours, slot_colours); refused != 0) {
    status = refused;
    return;
  }
  if (const std::int16_t refused = save_refusal(state, call, width); refused != 0) {
    status = refused;
    return;
  }

  ListWidget list(state, items, count, rows, top, left, level, screen, slot_colours, width);
  int result = 0;
  if (index != 0) {
    if (call.saves()) list.save();
    result = list.run(index, call.saves());
    if (result == kListMouseFailed) return;
  }
  status = std::int16_t(result);
  leave(list, result, result >= 1 ? after_choice : after_cancel);
}

}  // namespace tavir
