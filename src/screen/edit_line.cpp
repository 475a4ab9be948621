#include "screen/edit_line.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/emu/vga.h"
#include "screen/put_text.h"
#include "screen/filter_event.h"
#include "screen/wait_event.h"
#include "core/program_state.h"
#include "platform/text/cp866.h"
#include "platform/text/scan_codes.h"

namespace tavir {
namespace {

constexpr std::int16_t kLineMask = kEventChar | kEventExtended | kEventInCells;  // 515
constexpr std::int16_t kHiddenInput = 16;

constexpr char kLineFeed = 10;
constexpr int kUnknownCell = '?';  // a character code page 866 lacks

// One character of the line: the cell it shows (code page 866) and the
// bytes it stands for in the text (the same byte, or its host text).
struct Letter {
  char cell = ' ';
  std::string bytes;
};

// How the text is held: code-page-866 bytes, one a cell, or host text
// (UTF-8), one character a cell.
enum class Held { cp866, host };

std::vector<Letter> letters_of(const std::string& text, Held held) {
  std::vector<Letter> out;
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t length = held == Held::host ? next_utf8(rest).length : 1;
    const std::string_view bytes = rest.substr(0, length);
    rest.remove_prefix(length);
    const std::string cell = held == Held::host ? utf8_to_cp866(bytes, kUnknownCell) : std::string(bytes);
    out.push_back({cell.empty() ? char(kUnknownCell) : cell[0], std::string(bytes)});
  }
  return out;
}

std::string text_of(const std::vector<Letter>& letters) {
  std::string out;
  for (const Letter& l : letters) out += l.bytes;
  return out;
}

std::string cells_of(const std::vector<Letter>& letters, std::size_t from) {
  std::string out;
  for (std::size_t i = from; i < letters.size(); ++i) out += letters[i].cell;
  return out;
}

class LineEditor {
 public:
  LineEditor(ProgramState& state, std::string& text, Held held, std::int16_t row, std::int16_t column,
             std::int16_t length, int capacity, std::int16_t style, std::int16_t bg, std::int16_t screen)
      : state_(state), text_(text), held_(held), row_(row), column_(column), width_(std::abs(length)),
        capacity_(capacity), colour_(std::int16_t(style % 16)),
        hidden_((style & kHiddenInput) != 0), bg_(bg), screen_(screen) {}

  // Returns the final status: -1 Enter, -2 line feed.
  std::int16_t run(bool start_empty) {
    clear_field();
    letters_ = start_empty ? std::vector<Letter>{} : letters_of(text_, held_);
    pos_ = size();
    follow_cursor();
    draw(0);
    discard_waiting_keys(state_);

    for (;;) {
      const bool insert = (state_.pc->shift_state() & kShiftInsert) != 0;
      pos_ = std::clamp(pos_, 0, size());
      follow_cursor();
      const std::string key = wait_for_key(insert ? 2 : 4);
      if (key.size() == 1) {
        const char c = key[0];
        if (c == kEsc) {
          clear_field();
          letters_.clear();
        } else if (c == kEnter) {
          return finished(-1);
        } else if (c == kLineFeed) {
          return finished(-2);
        } else if (c == kBackspace) {
          if (pos_ == 0) {
            beep();
          } else {
            --pos_;
            delete_at_cursor(insert);
          }
        } else {
          type(c, insert);
        }
      } else if (key.size() == 2) {
        switch (std::uint8_t(key[1])) {
          case kScanLeft: --pos_; break;
          case kScanRight: ++pos_; break;
          case kScanHome: pos_ = 0; break;
          case kScanEnd: pos_ = size(); break;
          case kScanInsert: break;  // the state belongs to the keyboard
          case kScanDelete: delete_at_cursor(insert); break;
          default: beep(); break;
        }
      }
    }
  }

 private:
  int size() const { return int(letters_.size()); }

  std::int16_t finished(std::int16_t status) {
    text_ = text_of(letters_);
    return status;
  }

  std::string wait_for_key(std::int16_t cursor_height) {
    std::int16_t a = row_;
    std::int16_t b = std::int16_t(column_ + pos_ - offset_);
    std::int16_t buttons = 0;
    std::int16_t y = 0;
    std::int16_t x = 0;
    std::string key;
    wait_event(state_, a, b, cursor_height, kLineMask, buttons, y, x, colour_, screen_, key);
    return key;
  }

  Letter typed(char c) const {
    return {c, held_ == Held::host ? cp866_to_utf8(std::string_view(&c, 1)) : std::string(1, c)};
  }

  void type(char c, bool insert) {
    if (pos_ >= capacity_) {
      beep();
      return;
    }
    const std::size_t at = std::size_t(pos_);
    if (insert) {
      letters_.insert(letters_.begin() + std::ptrdiff_t(at), typed(c));
      if (size() > capacity_) letters_.pop_back();
    } else if (at < letters_.size()) {
      letters_[at] = typed(c);
    } else {
      letters_.push_back(typed(c));
    }
    if (!hidden_) draw(pos_, insert ? size() : pos_ + 1);
    ++pos_;
  }

  // Removes the character at the cursor and redraws the rest of the line
  // with a blank for the freed last cell. Overwrite mode deletes nothing.
  void delete_at_cursor(bool insert) {
    if (!insert) return;
    const std::size_t at = std::size_t(pos_);
    if (at < letters_.size()) letters_.erase(letters_.begin() + std::ptrdiff_t(at));
    if (!hidden_) draw(pos_, size(), " ");
  }

  void clear_field() {
    offset_ = 0;
    put(std::string(std::size_t(width_), ' '), 0);
    pos_ = 0;
  }

  // A text longer than the field scrolls: the field shows the text from
  // offset_ on, and the cursor cell stays inside it. A field that holds its
  // whole text never scrolls (the cursor may then stand just behind it).
  void follow_cursor() {
    if (capacity_ <= width_) return;
    int offset = offset_;
    if (pos_ < offset) offset = pos_;
    if (pos_ - offset >= width_) offset = pos_ - width_ + 1;
    if (offset == offset_) return;
    offset_ = offset;
    if (hidden_) return;
    std::string shown = cells_of(letters_, std::size_t(std::min(offset_, size())));
    shown.resize(std::size_t(width_), ' ');
    put_text(state_, shown, row_, column_, colour_, bg_, screen_, state_.text_status);
  }

  // Draws the characters from position `from` to `to` (the end of the text
  // by default), then `tail`, cut to the field.
  void draw(int from, int to = -1, const std::string& tail = "") {
    const int end = to < 0 ? size() : std::min(to, size());
    std::string cells;
    for (int i = from; i < end; ++i) cells += letters_[std::size_t(i)].cell;
    put(cells + tail, from);
  }

  // Draws `cells` as the text from position `at` on, cut to the field.
  void put(const std::string& cells, int at) {
    const int cell = at - offset_;
    if (cell < 0 || cell >= width_) return;
    put_text(state_, cells.substr(0, std::size_t(width_ - cell)), row_, std::int16_t(column_ + cell),
             colour_, bg_, screen_, state_.text_status);
  }

  void beep() { state_.pc->tone(9999, 1); }

  ProgramState& state_;
  std::string& text_;
  Held held_;
  std::vector<Letter> letters_;
  std::int16_t row_;
  std::int16_t column_;
  int width_;
  int capacity_;  // the longest text: width_, or more for a scrolling field
  std::int16_t colour_;
  bool hidden_;
  std::int16_t bg_;
  std::int16_t screen_;
  int pos_ = 0;
  int offset_ = 0;  // first text position shown in the field
};

// The checks of every editor call; 0 when the call may run.
std::int16_t refusal(ProgramState& state, std::size_t letters, std::int16_t length, int longest,
                     std::int16_t style, std::int16_t bg, std::int16_t screen) {
  if (style < 0 || style > 31 || bg < 0 || bg > 15) return 1;
  if (screen > 3 || screen < -9 || (state.pc->vga().mode() == kModeText) != (screen >= 0)) return 2;
  if (length == 0 || (length < 0 && int(letters) > longest)) return 3;
  return 0;
}

void edit(ProgramState& state, std::string& text, Held held, std::int16_t row, std::int16_t column,
          std::int16_t length, std::int16_t capacity, std::int16_t style, std::int16_t bg, std::int16_t screen,
          std::int16_t& status) {
  const int longest = std::max(int(capacity), std::abs(int(length)));
  const std::size_t letters = held == Held::host ? letters_of(text, held).size() : text.size();
  status = refusal(state, letters, length, longest, style, bg, screen);
  if (status != 0) return;
  status = LineEditor(state, text, held, row, column, length, longest, style, bg, screen).run(length > 0);
}

}  // namespace

void edit_long_line(ProgramState& state, std::string& text, std::int16_t row, std::int16_t column,
                    std::int16_t length, std::int16_t capacity, std::int16_t style, std::int16_t bg,
                    std::int16_t screen, std::int16_t& status) {
  edit(state, text, Held::cp866, row, column, length, capacity, style, bg, screen, status);
}

void edit_host_line(ProgramState& state, std::string& text, std::int16_t row, std::int16_t column,
                    std::int16_t length, std::int16_t capacity, std::int16_t style, std::int16_t bg,
                    std::int16_t screen, std::int16_t& status) {
  edit(state, text, Held::host, row, column, length, capacity, style, bg, screen, status);
}

void edit_line(ProgramState& state, std::string& text, std::int16_t row, std::int16_t column,
               std::int16_t length, std::int16_t style, std::int16_t bg, std::int16_t screen,
               std::int16_t& status) {
  edit_long_line(state, text, row, column, length, 0, style, bg, screen, status);
}

}  // namespace tavir
