// Reduction ("/") and enlargement ("*") by 2, 3 or 5.
//
// resample_image(state, run): runs after open_and_check and copy_palette
// have prepared the file's state (source open, target created with header
// and palette, src/dst width, height and row bytes set); run gives the
// operation, scale_factor and sum_mode. It appends the target's pixel
// rows to dst_file, one row per pass, and after every target row reports
// progress (report_percent) and stops when abort_flag != 0; it calls
// end_progress at the end, also after an abort. The driver closes the files.
//
// n = scale_factor rounded; W x H the source, W' = W div n, H' = H div n.
//
// Reduction, sum_mode -1 ("summary"): each target pixel is the truncated
// mean of its n x n block (per byte for 24-bit; palette indices for 8-bit;
// nibble values for 4-bit). sum_mode 0 ("across line"): one source pixel of
// the block, column j·n of one row of the block.
//   24 and 8 bits: blocks start at rows H − H'·n, … , H − n (the lowest
//     rows are dropped); across line keeps the block's topmost row (r + n − 1);
//     progress after the block starting at row r: floor(r * 100 / H).
//   4 bits: blocks start at rows 0, n, … , (H' − 1)·n (the topmost rows are
//     dropped); across line keeps the block's lowest row (r);
//     progress: floor((r + 1) * 100 / H).
// Only W'·n columns reach the target.
//
// Enlargement: each source row r is widened by repeating every pixel n times
// and written n times; progress after each source row: floor((r + 1) * 100 / H).
// An abort thus leaves whole groups of n equal rows.
//
// Buffers: the source rows are read in runs into row_buffers[1]
// (bmp/source_rows.h; reduction up to the last row it uses, a block's rows
// never split between runs). The target row is assembled in out_row_buffer
// (summary) or row_buffers[2]. Buffers grow to the longest run or row they
// hold; memory does not depend on the height.
// Written rows have zero padding and a zero low nibble after an odd last
// 4-bit pixel.
//
// Any other operation, bit count or factor: nothing is written.
#pragma once

namespace tavir {

struct FileState;
struct ProgramState;

void resample_image(FileState& state, const ProgramState& run);

}  // namespace tavir
