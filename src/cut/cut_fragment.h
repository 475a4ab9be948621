// Cut fragment ("^"): copies a w x h rectangle out of a W x H image into the
// target, keeping bit depth and palette. The rectangle is placed by an anchor
// digit, as on the numeric keypad (stored rows count from 0 at the bottom of
// the picture; X0 is the first column, Y0 the first stored row):
//
//   digit  position      X0           Y0
//     7    left top      0            H - h
//     9    right top     W - w        H - h
//     5    centre        (W - w) / 2  (H - h) / 2
//     1    left bottom   0            0
//     3    right bottom  W - w        0
//
// Column to byte: the first byte (counting from 1) is B + 1 rounded to
// nearest, ties to even, with B = 3 * X0 (24-bit), X0 (8-bit), X0 / 2
// (4-bit). A 4-bit fragment therefore starts at an even pixel: X0 = 1 and 3
// both start at pixel 2, X0 = 5 and 7 at pixel 6. For the centre anchor an odd
// difference leaves a half: Y0 (every depth) and the 24-bit X0 become
// round-half-even(v + 1) - 1, the rule the byte rounding gives 8-bit columns,
// so one image cut in 24-bit and in 8-bit form yields the same region.
//
// Target row y is the dst_row_bytes bytes of stored source row Y0 + y that
// begin at the first byte; its tail beyond the fragment's pixels is taken
// from the source row where the row still has bytes there (row padding
// included). A fragment larger than the image is not refused: every target
// byte whose source position lies before the row's first byte, at or after
// src_row_bytes, or in a row outside 0 .. H - 1 is 0, and nothing is read
// outside the source.
//
// Progress after target row y: floor(y * 100 / H) with H the source height,
// capped at 100 (a fragment taller than its source would pass 100); a
// source of height 0 reports 100.
//
// Usage, after open_and_check and copy_palette on a "^" request (the file's
// state, and the run for cut_anchor):
//   cut_fragment(state, run);   // appends h rows (fewer after Esc) to dst_file
#pragma once

#include <cstdint>

namespace tavir {

struct FileState;
struct ProgramState;

// Where the fragment starts in the source: the 0-based byte within a stored
// row (negative when the fragment reaches left of the image) and the first
// stored row (negative when it reaches below it).
struct CutStart {
  std::int64_t first_byte = 0;
  std::int64_t first_row = 0;
  bool operator==(const CutStart&) const = default;
};

// The start for an anchor digit; any digit other than 7, 9, 5 and 3 is
// read as 1 (left bottom).
CutStart cut_start(int anchor, std::uint32_t bit_count, std::int64_t src_width,
                   std::int64_t src_height, std::int64_t cut_width, std::int64_t cut_height);

// How one target row is filled from its source row: target bytes
// [dst_first, dst_first + count) are source bytes [src_first, src_first +
// count); all other target bytes are 0. count is 0 when the row holds none.
struct CutSlice {
  std::int64_t dst_first = 0;
  std::int64_t src_first = 0;
  std::int64_t count = 0;
  bool operator==(const CutSlice&) const = default;
};

CutSlice cut_slice(std::int64_t first_byte, std::int64_t src_row_bytes, std::int64_t dst_row_bytes);

void cut_fragment(FileState& state, const ProgramState& run);

}  // namespace tavir
