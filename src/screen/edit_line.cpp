/*
 * Lets the user edit one line of text in place in a screen field and reports through a status how
 * the edit ended. edit_line checks its arguments, then hands the caller's string to a LineEditor,
 * whose loop waits for a key, changes the string and redraws the part from the cursor on. The
 * string, the cursor offset and the cells on screen must stay in step, so each edit updates them
 * together.
 */
#include "screen/edit_line.h"

#include <algorithm>
#include <cstdlib>

#include "platform/emu/vga.h"
#include "screen/put_text.h"
#include "screen/filter_event.h"
#include "screen/wait_event.h"
#include "core/program_state.h"
#include "platform/text/scan_codes.h"

namespace tavir {
namespace {

constexpr std::int16_t kLineMask = kEventChar | kEventExtended | kEventInCells;  // 515
constexpr std::int16_t kHiddenInput = 16;

constexpr char kEsc = 27;
constexpr char kEnter = 13;
constexpr char kLineFeed = 10;
constexpr char kBackspace = 8;

class LineEditor {
 public:
  // The width is the absolute length; the sign only tells edit_line whether to keep the old text.
  // Style packs two values: 20 gives colour 4 with the hidden bit set.
  LineEditor(ProgramState& state, std::string& text, std::int16_t row, std::int16_t column,
             std::int16_t length, std::int16_t style, std::int16_t bg, std::int16_t screen)
      : state_(state), text_(text), row_(row), column_(column), width_(std::abs(length)),
        colour_(std::int16_t(style % 16)), hidden_((style & kHiddenInput) != 0), bg_(bg),
        screen_(screen) {}

  // Returns the final status: -1 Enter, -2 line feed.
  std::int16_t run(bool start_empty) {
    clear_field();
    if (start_empty) text_.clear();
    draw(text_, 0);
    pos_ = int(text_.size());
    // Keys pressed before the field appeared are discarded, so they cannot edit or end the line.
    while (!state_.pc->poll_key().empty()) {
    }

    for (;;) {
      // Read afresh on each pass, so pressing Insert changes both the mode and the cursor height
      // for the next key.
      const bool insert = (state_.pc->shift_state() & kShiftInsert) != 0;
      // The arrow keys move pos_ unchecked; this brings it back into 0 to text size before it is
      // used. The upper end is the append position.
      pos_ = std::clamp(pos_, 0, int(text_.size()));
      const std::string key = wait_for_key(insert ? 2 : 4);
      if (key.size() == 1) {
        const char c = key[0];
        if (c == kEsc) {
          // Esc empties the line but does not leave the editor.
          clear_field();
          text_.clear();
        } else if (c == kEnter) {
          return -1;
        } else if (c == kLineFeed) {
          return -2;
        } else if (c == kBackspace) {
          if (pos_ == 0) {
            beep();
          } else {
            --pos_;
            // In overwrite mode this call does nothing, so Backspace only steps left.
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
          case kScanEnd: pos_ = int(text_.size()); break;
          case kScanInsert: break;  // the state belongs to the keyboard
          case kScanDelete: delete_at_cursor(insert); break;
          default: beep(); break;
        }
      }
    }
  }

 private:
  std::string wait_for_key(std::int16_t cursor_height) {
    std::int16_t a = row_;
    std::int16_t b = std::int16_t(column_ + pos_);
    std::int16_t buttons = 0;
    std::int16_t y = 0;
    std::int16_t x = 0;
    std::string key;
    wait_event(state_, a, b, cursor_height, kLineMask, buttons, y, x, colour_, screen_, key);
    return key;
  }

  void type(char c, bool insert) {
    if (pos_ >= width_) {
      beep();
      return;
    }
    std::string piece(1, c);
    if (insert) {
      piece += text_.substr(std::size_t(pos_));
      // In a full line the last character drops out: width 5, "abcde", X typed at offset 1 gives
      // "aXbcd".
      if (pos_ + int(piece.size()) > width_) piece.pop_back();
      text_ = text_.substr(0, std::size_t(pos_)) + piece;
    } else if (pos_ < int(text_.size())) {
      text_[std::size_t(pos_)] = c;
    } else {
      text_ += c;
    }
    if (!hidden_) draw(piece, pos_);
    ++pos_;
  }

  // Removes the character at the cursor and redraws the rest of the line
  // with a blank for the freed last cell. Overwrite mode deletes nothing.
  void delete_at_cursor(bool insert) {
    if (!insert) return;
    const std::size_t at = std::size_t(pos_);
    // With "abcd" and the cursor at 1, piece is "cd ": the text becomes "acd" and the blank wipes
    // the old d.
    std::string piece = (at + 1 < text_.size() ? text_.substr(at + 1) : std::string()) + ' ';
    text_ = text_.substr(0, at) + piece.substr(0, piece.size() - 1);
    if (!hidden_) draw(piece, pos_);
  }

  void clear_field() {
    draw(std::string(std::size_t(width_), ' '), 0);
    pos_ = 0;
  }

  void draw(const std::string& piece, int offset) {
    put_text(state_, piece, row_, std::int16_t(column_ + offset), colour_, bg_, screen_,
             state_.text_status);
  }

  void beep() { state_.pc->tone(9999, 1); }

  ProgramState& state_;
  std::string& text_;
  std::int16_t row_;
  std::int16_t column_;
  int width_;
  std::int16_t colour_;
  bool hidden_;
  std::int16_t bg_;
  std::int16_t screen_;
  int pos_ = 0;
};

}  // namespace

void edit_line(ProgramState& state, std::string& text, std::int16_t row, std::int16_t column,
               std::int16_t length, std::int16_t style, std::int16_t bg, std::int16_t screen,
               std::int16_t& status) {
  status = 0;
  if (style < 0 || style > 31 || bg < 0 || bg > 15) {
    // Refusals 1 to 3 are positive and leave text and screen untouched; the editor's own results
    // are negative.
    status = 1;
  } else if (screen > 3 || screen < -9 || (state.pc->vga().mode() == kModeText) != (screen >= 0)) {
    // Screens 0 to 3 require text mode, -9 to -1 any other mode.
    status = 2;
  } else if (length == 0 || (length < 0 && int(text.size()) > -int(length))) {
    // A negative length keeps the existing text, which must therefore fit the field; a positive
    // one starts empty, so its old size is irrelevant.
    status = 3;
  } else {
    status = LineEditor(state, text, row, column, length, style, bg, screen).run(length > 0);
  }
}

}  // namespace tavir
