/*
 * Cuts a fixed rectangle out of the source one stored row at a time. cut_start turns the anchor
 * into a first byte and first row, and cut_slice clips the byte range against the source row.
 * Neither depends on the row in hand, so cut_fragment calls them once and its loop has only the
 * row number left to test. The same row_buffer serves each target row.
 */
#include "cut/cut_fragment.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "bmp/open_and_check.h"
#include "core/file_state.h"
#include "core/program_state.h"
#include "report/progress.h"

namespace tavir {
namespace {

// Nearest whole number, ties to even (the default rounding mode).
std::int64_t round_half_even(double v) { return std::int64_t(std::nearbyint(v)); }

// The 0-based position whose 1-based number is v + 1 rounded half-even.
std::int64_t whole_start(double v) { return round_half_even(v + 1) - 1; }

// The progress value after target row y.
std::int64_t cut_percent(std::int64_t y, std::int64_t src_height) {
  if (src_height <= 0) return 100;
  // Cutting 50 rows from a source of 200 ends at 24 (y = 49), so a finished cut need not reach
  // 100.
  return std::min<std::int64_t>(percent_of(double(y), double(src_height)), 100);
}

}  // namespace

CutStart cut_start(int anchor, std::uint32_t bit_count, std::int64_t src_width,
                   std::int64_t src_height, std::int64_t cut_width, std::int64_t cut_height) {
  double x0 = 0;
  double y0 = 0;
  // Both differences go negative when the fragment is larger than the image. They are doubles so
  // that the centre keeps its half: 10 - 7 = 3 gives 1.5, which whole_start turns into 1.
  const double right = double(src_width - cut_width);
  const double top = double(src_height - cut_height);
  switch (anchor) {
    case 7: y0 = top; break;
    case 9: x0 = right; y0 = top; break;
    case 5: x0 = right / 2; y0 = top / 2; break;
    case 3: x0 = right; break;
    default: break;
  }
  CutStart start;
  start.first_row = whole_start(y0);
  switch (bit_count) {
    // Rounding comes before the multiplication, so the start stays on a pixel boundary: 1.5 gives
    // byte 3, not 4.5.
    case 24: start.first_byte = 3 * whole_start(x0); break;
    case 4: start.first_byte = whole_start(x0 / 2); break;
    default: start.first_byte = whole_start(x0); break;
  }
  return start;
}

CutSlice cut_slice(std::int64_t first_byte, std::int64_t src_row_bytes, std::int64_t dst_row_bytes) {
  // With first_byte -6, 30 source bytes and 42 target bytes, lo is 0 and hi is 30. The result {6,
  // 0, 30} leaves six zero bytes on either side.
  const std::int64_t lo = std::max<std::int64_t>(first_byte, 0);
  const std::int64_t hi = std::min(first_byte + dst_row_bytes, src_row_bytes);
  if (hi <= lo) return {};
  return {lo - first_byte, lo, hi - lo};
}

void cut_fragment(FileState& state, const ProgramState& run) {
  const std::uint32_t bits = state.src_header.bi_bit_count();
  if (bits != 4 && bits != 8 && bits != 24) return;  // no row layout to cut from
  const auto src_w = std::int64_t(state.src_width);
  const auto src_h = std::int64_t(state.src_height);
  const auto cut_w = std::int64_t(state.dst_width);
  const auto cut_h = std::int64_t(state.dst_height);
  const std::int64_t src_rb = state.src_row_bytes;
  const std::int64_t dst_rb = state.dst_row_bytes;

  const CutStart start = cut_start(int(run.cut_anchor), bits, src_w, src_h, cut_w, cut_h);
  const CutSlice slice = cut_slice(start.first_byte, src_rb, dst_rb);

  // The target row is assembled in row_buffer. Only the slice is read, straight
  // into its place; the bytes around it stay 0 for every row.
  grow_buffer(state.row_buffer, std::size_t(dst_rb));
  std::uint8_t* out = state.row_buffer.data();
  std::memset(out, 0, std::size_t(dst_rb));
  const std::uint64_t pixels_at = state.src_header.bf_off_bits();

  for (std::int64_t y = 0; y < cut_h; ++y) {
    const std::int64_t r = start.first_row + y;
    if (slice.count > 0) {
      std::uint8_t* part = out + slice.dst_first;
      if (r >= 0 && r < src_h) {
        read_source_bytes(state, 1, pixels_at + std::uint64_t(r * src_rb + slice.src_first), part,
                          std::size_t(slice.count));
      } else {
        // The buffer still holds the slice of the row before, which would be written again without
        // this.
        std::memset(part, 0, std::size_t(slice.count));
      }
    }
    write_target_row(state, out);
    report_percent(state, cut_percent(y, src_h));
    // Tested after the write, so an abort leaves whole rows in the target.
    if (state.abort_flag != 0) break;
  }
  end_progress(state);
}

}  // namespace tavir
