// The source check, the target header and the row access of every operation,
// on the FileState of one file (core/file_state.h) and the read-only run.
//
// open_and_check(state, run): opens state.source_name as src_file[1] (a
// listed source by state.source_host, the file the listing found), reads
// its header and returns the status word of the check: "" for a source the
// program reads, else the message of its refusal ("Bad file data or format",
// "Image width is too big" or "Source and target are the same file"; the
// source is then closed again and no target is created or touched: the
// caller shows the message and stops the list). An accepted source: the
// target header derived from run.operation, scale_factor, cut_dx, cut_dy
// and gray, src/dst width, height and row bytes and row_buffer set, and
// state.target_name created holding exactly dst_header
// (write_target_header). Afterwards both files are positioned at offset 54.
//
// Refused sources, in the order checked:
//   - shorter than 54 bytes; biSize below 40; bit count not 4, 8 or 24;
//     biCompression not 0; negative biWidth or biHeight; a width or height
//     of 0; bfOffBits below 54 or beyond the end of the file; 8- or 4-bit
//     without its full 256- or 16-entry table right behind the info header
//     (bfOffBits != 14 + biSize + 1024 or + 64: 1078 and 118 for the 40-byte
//     header; V4 and V5 headers pass)               "Bad file data or format"
//   - biWidth or biHeight above 4096; enlarging a source wider than 4096 \ n;
//     a cut fragment wider or higher than 4096        "Image width is too big"
//   - any pixel byte missing from the file (the padding of the last row may
//     be)                                             "Bad file data or format"
//   - the target names the source file itself  "Source and target are the same file"
//
// The target always starts with "BM" and has the 40-byte info header with
// its full colour table right behind it (bfOffBits 54, 118 or 1078;
// biClrUsed and biClrImportant 0); the source's table is read from colour_table_at(src_header). Its
// biSizeImage is the number of pixels, width x height, not of bytes: the
// value the program has always written, kept on purpose.
// write_target_header refuses a target that may not be replaced
// (may_replace: a read-only file, 75 at location 3) and creates the new file
// that takes the target's place when it is closed complete.
//
// settle_target(state): after the operation, before the target is closed.
// After Esc (abort_flag set while it was open) its header is rewritten for
// the rows written so far (biHeight, biSizeImage, bfSize), so the partial
// file is a valid image of the bottom rows; with no row written it is
// discarded (dst_file closed) and the old target stays. A runtime error
// discards it too (on_runtime_error).
// finish_target(state): settle_target, then closes the target (which puts it
// in place); true when a target was put in place.
//
// Row access (failures go to on_runtime_error):
//   read_source_row(state, slot, r, buf): stored row r of src_file[slot]
//     (src_row_bytes bytes from bfOffBits + r * src_row_bytes of the FIRST
//     file's header); the missing padding of the last row reads as 0. `buf`
//     must hold src_row_bytes bytes.
//   read_source_bytes(state, slot, offset, buf, n): any bytes, zero past the
//     last pixel byte.
//   A source that ends before the pixels its header promised (cut since it
//     was opened: someone truncated or rewrote it) throws SourceCut from the
//     read that finds it. The operation runs inside run_reading_sources,
//     which refuses that source as open_and_check refuses one short from the
//     start: the status "Bad file data or format" (source_name then names
//     the cut file), every source closed, the new target discarded (an old
//     target stays). A
//     source that grows, or is renamed or replaced while open, is read on as
//     it was opened.
//   write_target_row(state, buf): appends dst_row_bytes bytes to dst_file.
//   write_target_bytes(state, buf, n): appends n bytes (colour tables).
//   grow_buffer(buf, n): makes a work buffer hold at least n bytes.
//
//   run_reading_sources(state, [&] { copy_palette(state); cut_fragment(state, run); });
//
// Example (a row operation):
//   for (std::int64_t r = 0; r < h; ++r) {
//     read_source_row(state, 1, r, in);
//     ... build the target row in out ...
//     write_target_row(state, out);
//     report_percent(state, percent_of(r + 1, h));
//     if (state.abort_flag != 0) break;
//   }
//   end_progress(state);
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "format/bmp_header.h"

namespace tavir {

struct FileState;
struct ProgramState;

inline constexpr char kBadFormat[] = "Bad file data or format";
inline constexpr char kTooWide[] = "Image width is too big";
inline constexpr char kSameFile[] = "Source and target are the same file";

// The checks of open_and_check on a header alone: "" when it passes, else
// the message. `file_bytes` is the length of the file the header came from.
std::string_view check_source_header(const BmpHeader& header, std::uint64_t file_bytes);
// Where a source's colour table begins: right behind its info header.
std::uint64_t colour_table_at(const BmpHeader& header);

// "" for an accepted source (its target created), else why it is refused.
std::string_view open_and_check(FileState& state, const ProgramState& run);
void write_target_header(FileState& state);
void copy_palette(FileState& state);
void settle_target(FileState& state);
bool finish_target(FileState& state);  // true: the target is in place

// Where the pixels of a file with this header end: bfOffBits, the full
// rows below the last one and the pixel bytes of the last (its padding may
// be missing from a file). bfOffBits for a header without a row layout.
std::uint64_t pixels_end(const BmpHeader& header);

// Thrown when a read of src_file[slot] finds the file shorter than its
// header promised (see above).
struct SourceCut {
  int slot = 1;
};
// A read of `count` bytes at `offset` of src_file[slot] delivered `got`:
// throws SourceCut when a byte before pixels_end(src_header) is missing.
void require_source_bytes(const FileState& state, int slot, std::uint64_t offset, std::size_t count,
                          std::size_t got);
// Refuses the source in src_file[slot] found cut (see above): source_name
// names it afterwards.
void refuse_cut_source(FileState& state, int slot);

// Runs `work` (an operation on the open files); "" when it ran to its end,
// the status word "Bad file data or format" when a source was found cut and
// refused (the caller shows it, naming source_name).
template <class Work>
std::string_view run_reading_sources(FileState& state, Work&& work) {
  try {
    work();
    return {};
  } catch (const SourceCut& cut) {
    refuse_cut_source(state, cut.slot);
    return kBadFormat;
  }
}

void read_source_row(FileState& state, int slot, std::int64_t row, std::uint8_t* buffer);
void read_source_bytes(FileState& state, int slot, std::uint64_t offset, std::uint8_t* buffer,
                       std::size_t count);
void write_target_row(FileState& state, const std::uint8_t* buffer);
void write_target_bytes(FileState& state, const std::uint8_t* buffer, std::size_t count);
void grow_buffer(std::vector<std::uint8_t>& buffer, std::size_t bytes);

// Closes a file if it is open (flushing its writes) and marks it closed.
void close_file(FileState& state, int& handle);

}  // namespace tavir
