/*
 * Pans a 4-bit BMP inside a screen window, reading picture rows from the file as they come into
 * view. After the checks, scroll_image loops: show brings the window up to date, waiting keys are
 * dropped, and keys are read until an arrow arrives. move_by then changes the picture origin and
 * returns the distance really moved, which the next show needs, so the two must run in that order.
 * The file stays open until Esc because each redraw reads from it.
 */
#include "display/scroll_image.h"

#include <algorithm>
#include <array>
#include <vector>

#include "display/view_keys.h"
#include "display/viewer_file.h"
#include "format/bmp_header.h"
#include "platform/emu/vga.h"
#include "platform/text/scan_codes.h"
#include "screen/wait_event.h"
#include "core/program_state.h"

namespace tavir {
namespace {

constexpr std::uint64_t kPixelsAt = 118;
constexpr std::int32_t kMaxWidth = 1024;
constexpr std::int32_t kMaxHeight = 768;
constexpr std::size_t kRowRead = 1024;  // one stored row of at most 512 bytes, and what follows

enum class Move { none, up, down, left, right };

class Scroller {
 public:
  Scroller(ProgramState& state, ViewerFile& file, std::int32_t w, std::int32_t h, int left, int top,
           int right, int bottom)
      : vga_(state.pc->vga()), file_(file), w_(w), h_(h), row_length_(row_bytes(w, 4)),
        left_(left), top_(top), right_(right), bottom_(bottom), vw_(right - left + 1),
        vh_(bottom - top + 1) {
    saved_.reserve(4 + std::size_t(vw_) * std::size_t(vh_));
  }

  // Expects the origin to be already moved and d to be the distance move_by returned.
  void show(Move move, int d);
  // Applies one arrow key: the move and its distance (0 at an edge).
  int move_by(Move move, int step);

 private:
  // Picture rows r0..r1 and columns c0..c1, in whole pixel pairs, clipped
  // to the window.
  void draw(int r0, int r1, int c0, int c1);
  // Source and target overlap when the move is small, so the whole rectangle is taken into saved_
  // before any of it is written back.
  void shift(int x1, int y1, int x2, int y2, int to_x, int to_y) {
    vga_.get_image(x1, y1, x2, y2, saved_);
    vga_.put_image(to_x, to_y, saved_);
  }

  Vga& vga_;
  ViewerFile& file_;
  const std::int32_t w_, h_;
  const std::int64_t row_length_;
  const int left_, top_, right_, bottom_, vw_, vh_;
  // Picture row and column at the window's top left corner. move_by keeps them within 0..h_ - vh_
  // and 0..w_ - vw_, so the window never shows anything outside the picture.
  int first_row_ = 0;
  int first_col_ = 0;
  std::vector<std::uint8_t> saved_;
  std::array<std::uint8_t, kRowRead> row_{};
};

void Scroller::draw(int r0, int r1, int c0, int c1) {
  for (int r = r0; r <= r1; ++r) {
    // Rows are stored bottom up: with h_ = 768 and 512-byte rows, picture row 0 is stored row 767,
    // at 118 + 767 * 512 = 392822.
    file_.read_at(kPixelsAt + std::uint64_t(h_ - 1 - r) * std::uint64_t(row_length_), row_.data(),
                  row_.size());
    const int y = top_ + r - first_row_;
    // Byte b holds columns 2b (high half) and 2b + 1 (low half). With first_col_ = 3 the first
    // byte is 1 and x is left_ - 1, so only its low half is drawn, at left_.
    for (int b = c0 / 2; b <= c1 / 2; ++b) {
      const int x = left_ + 2 * b - first_col_;
      if (x >= left_ && x <= right_) vga_.set_pixel(x, y, row_[std::size_t(b)] >> 4);
      if (x + 1 >= left_ && x + 1 <= right_) vga_.set_pixel(x + 1, y, row_[std::size_t(b)] & 15);
    }
  }
}

void Scroller::show(Move move, int d) {
  const int side = move == Move::up || move == Move::down ? vh_ : vw_;
  const int last_row = first_row_ + vh_ - 1, last_col = first_col_ + vw_ - 1;
  if (move == Move::none || d >= side) {
    // The first picture, or a move past the whole window: the copy would
    // have nothing to keep.
    draw(first_row_, last_row, first_col_, last_col);
    return;
  }
  // This test has to follow the one for Move::none: the first call also passes d = 0 and must
  // draw.
  if (d == 0) return;
  switch (move) {
    case Move::up:
      // The origin has already moved up, so the old picture goes down by d. In a window of rows
      // 64..343 with d = 4, rows 64..339 are copied to 68..343 and rows 64..67 are drawn from the
      // file.
      shift(left_, top_, right_, bottom_ - d, left_, top_ + d);
      draw(first_row_, first_row_ + d - 1, first_col_, last_col);
      break;
    case Move::down:
      shift(left_, top_ + d, right_, bottom_, left_, top_);
      draw(last_row - d + 1, last_row, first_col_, last_col);
      break;
    case Move::left:
      shift(left_, top_, right_ - d, bottom_, left_ + d, top_);
      draw(first_row_, last_row, first_col_, first_col_ + d - 1);
      break;
    case Move::right:
      shift(left_ + d, top_, right_, bottom_, left_, top_);
      draw(first_row_, last_row, last_col - d + 1, last_col);
      break;
    case Move::none: break;
  }
}

// Cuts the step at the picture's edge. With h_ = 768, vh_ = 280 and first_row_ = 486, a step of 4
// down would end at 770, so d becomes 2 and first_row_ stops at 488.
int Scroller::move_by(Move move, int step) {
  int d = step;
  switch (move) {
    case Move::up:
      if (first_row_ - d < 0) d = first_row_;
      first_row_ -= d;
      break;
    case Move::down:
      if (first_row_ + d + vh_ > h_) d = h_ - vh_ - first_row_;
      first_row_ += d;
      break;
    case Move::left:
      if (first_col_ - d < 0) d = first_col_;
      first_col_ -= d;
      break;
    case Move::right:
      if (first_col_ + d + vw_ > w_) d = w_ - vw_ - first_col_;
      first_col_ += d;
      break;
    case Move::none: d = 0; break;
  }
  return d;
}

Move arrow(const std::string& key) {
  // The length test keeps a typed "P", whose code is 80, from passing as the Down scan code.
  if (key.size() != 2) return Move::none;
  switch (std::uint8_t(key[1])) {
    case kScanUp: return Move::up;
    case kScanDown: return Move::down;
    case kScanLeft: return Move::left;
    case kScanRight: return Move::right;
    default: return Move::none;
  }
}

// The checks before anything is drawn: 1 when they pass, else the status.
std::int16_t check(ViewerFile& file, BmpHeader& header, int left, int top, int right, int bottom) {
  const std::uint64_t length = file.length();
  if (length < kPixelsAt) return -3;
  file.read_at(0, header.bytes.data(), header.bytes.size());
  if (header.bf_type() != 0x4d42) return -4;  // "BM"
  if (header.bf_size() != length) return -3;
  if (header.bf_off_bits() != kPixelsAt || header.bi_bit_count() != 4) return -4;
  // The whole 32-bit values: narrowed first, 65,936 would pass as 400.
  const std::int32_t w = header.bi_width(), h = header.bi_height();
  // The width limit also keeps a stored row within 512 bytes, so draw never indexes past row_.
  if (w > kMaxWidth || h > kMaxHeight) return -5;
  if (w < 1 || h < 1) return -4;
  // Both sides are known to be positive here, so the unsigned product cannot come from a negative
  // height. A width of 1001 is stored as 1008 pixels, 504 bytes a row.
  if (kPixelsAt + std::uint64_t(row_bytes(w, 4)) * std::uint64_t(h) != length) return -3;
  const int vw = right - left + 1, vh = bottom - top + 1;
  if (left < 0 || top < 0 || right > 639 || bottom > 479 || vw % 2 != 0 || vw <= 0 || vh <= 0)
    return -2;
  // A picture larger than the window in both directions keeps the distances cut in move_by from
  // going negative.
  if (w < vw + 1 || h < vh + 1) return -7;
  return 1;
}

}  // namespace

std::int16_t scroll_image(ProgramState& state, const std::string& name, std::int16_t left,
                          std::int16_t top, std::int16_t right, std::int16_t bottom) {
  ViewerFile file(state, name);
  BmpHeader header;
  if (const std::int16_t status = check(file, header, left, top, right, bottom); status != 1) {
    file.close();
    return status;
  }

  state.pc->vga().fill_rect(left, top, right, bottom, 0);
  Scroller scroller(state, file, header.bi_width(), header.bi_height(), left, top, right, bottom);
  const int s = std::min(right - left + 1, bottom - top + 1);
  int step = 2;
  Move move = Move::none;
  int d = 0;
  for (;;) {
    scroller.show(move, d);
    // Keys that piled up during the drawing are dropped, so a held arrow does not go on moving the
    // picture after its release.
    discard_waiting_keys(state);
    for (;;) {
      const std::string key = wait_for_key(state);
      if (is_esc(key)) {
        file.close();
        return 0;
      }
      if (key == "+") {
        // Dividing by 3.0 keeps the fraction. For s = 280 the limit is 93.3, so 64 still doubles
        // to 128 and the step stops there.
        if (step < s / 3.0) step *= 2;
      } else if (key == "-") {
        if (step > 2) step /= 2;
      } else if ((move = arrow(key)) != Move::none) {
        d = scroller.move_by(move, step);
        break;
      }
    }
  }
}

}  // namespace tavir
