// The format change "-": 24-bit to 8-bit with a colour table built from the
// image, 8-bit to 4-bit, 4-bit to 8-bit, and the shades-of-gray variant.
//
// Both entry points take the file's state (core/file_state.h) and run after
// open_and_check has opened src_file[1], created
// dst_file and written dst_header (which already declares the target's bit
// count, bfOffBits 1078 or 118, bfSize and biSizeImage). They write
// everything behind the 54-byte header: the colour table at offset 54, then
// the rows in file order, each dst_row_bytes long with zero padding (and a
// zero low nibble behind the last pixel of an odd-width 4-bit row).
//
// convert_format(state), gray = 0, by the source bit count:
//   24 -> 8  census of exact colours and 16 x 16 x 16 cells (one pass), a
//            stable sort of the cells by count (4096 progress calls), then
//            one mapping pass with the first strategy that applies:
//              <= 256 distinct colours   the colours in order of first
//                                        appearance, mapped exactly;
//              <= 256 occupied cells     the cell centres by popularity;
//              more cells, peaked        the 256 most popular centres, each
//                                        pixel to its own cell's rank or the
//                                        nearest one in cell coordinates
//                                        (ties to the more popular);
//              more cells, flat          a fixed 256-colour table.
//            "Flat" means count(rank 255) / count(rank 0) >= 0.5 in single
//            precision.
//   8 -> 4   a gray-ramp table (entry c = (c, c, c)) maps index c to c / 16
//            with no census; otherwise a census of the used indices and
//            colours (one pass), a stable sort of the table's distinct
//            colours by use (256 progress calls), a 16-colour table (the
//            first 16 entries when at most 16 indices are used, else the used
//            colours when at most 16, else the 16 most used), and a mapping
//            pass: a colour that is one of the 16 takes that entry, the
//            others the nearest of the 16 by cell centre.
//   4 -> 8   the 16 colours, black behind them; every index kept.
//   other    nothing behind the header.
// convert_gray(state), gray = -1: one pass; 24 and 8 bits become 8-bit with
// the 256-step gray ramp, 4 bits stays 4-bit with the grays 8, 24 ... 248;
// gray = floor(0.33 R + 0.56 G + 0.11 B) with single-precision weights.
//
// Every pass reports " <percent>%   " through report_percent after each row
// ((r + 1) * 100 / height, rounded down) and ends with end_progress. Esc ends
// a pass after the row in progress and leaves the target as it is: only the
// header after an abort in a census or in the 8 -> 4 sort; the colour table
// and the rows so far otherwise. The 24 -> 8 sort does not stop: an Esc read
// there takes effect after the first mapped row.
//
// Example (the per-file driver):
//   if (open_and_check(state, run).empty()) run.gray ? convert_gray(state) : convert_format(state);
#pragma once

namespace tavir {

struct FileState;

void convert_format(FileState& state);
void convert_gray(FileState& state);

}  // namespace tavir
