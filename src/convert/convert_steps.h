// The steps of the format change shared by its files, and the pure colour
// rules that tests check over whole domains.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bmp/open_and_check.h"
#include "bmp/source_rows.h"
#include "convert/colour_rules.h"
#include "core/file_state.h"
#include "report/progress.h"

namespace tavir {

// --- pure colour rules ------------------------------------------------------

// The gray 16 * q + 8 in all three channels (the 16-gray table entry q).
constexpr std::uint32_t gray_16(std::uint32_t q) { return q * 1052688 + 526344; }

// The fixed 256-colour table: black, a 6 x 6 x 6 cube of the levels 55, 95,
// ..., 255 (indices 1 to 216), 21 grays 15, 27, ..., 255 (217 to 237), black
// (238 to 241), the 14 colours of 0, 171 and 255 (242 to 255).
std::array<std::uint32_t, 256> fixed_palette();

// The palette16 entry nearest to the cell centre of `colour` (channel
// distances squared, lower index on ties).
int nearest_of_16(const std::array<std::uint32_t, 16>& palette16, std::uint32_t colour);

// Sorts ranks 0 to n - 1 by count, largest first, moving colour and number
// with each count; equal counts keep their order (as a bubble sort that swaps
// only strictly smaller counts does).
void sort_ranks(std::int32_t* count, std::uint32_t* colour, std::int32_t* number, int n);

// First-appearance positions of up to 257 distinct 32-bit values.
class ColourIndex {
 public:
  void clear();
  // The position stored for `value`, or -1.
  int find(std::uint32_t value) const;
  void insert(std::uint32_t value, int position);

 private:
  static constexpr std::uint32_t kSlots = 1024;  // a quarter full at most
  static std::uint32_t slot_of(std::uint32_t value) { return (value * 2654435761u) >> 22; }
  std::array<std::uint32_t, kSlots> key_{};
  std::array<std::int16_t, kSlots> position_{};
};

// --- file steps -------------------------------------------------------------

// The colour work tables of one format change, fresh (all 0) for each file.
struct ColourTables {
  // The 16 x 16 x 16 cells of 24-bit colours, by cell number and after the
  // sort by rank; for 8 -> 4 the entries 0 to 255 serve the table's colours.
  std::array<std::int32_t, 4096> cell_number{};
  std::array<std::int32_t, 4096> cell_count{};
  std::array<std::uint32_t, 4096> cell_colour{};
  // Rows 1, 2, 3: blue, green and red of each colour-table entry (gray).
  std::array<std::array<std::uint32_t, 256>, 4> channel_table{};
  std::array<std::uint32_t, 257> palette256{};
  std::array<std::uint32_t, 16> palette16{};
  std::array<double, 257> colour_list{};
};

void convert_24_to_8(FileState& state, ColourTables& tables);
void convert_4_to_8(FileState& state, ColourTables& tables);
void convert_8_to_4(FileState& state, ColourTables& tables);

// Reads `count` colour-table entries from the source at offset 54.
void read_colour_table(FileState& state, std::uint32_t* table, int count);
// Appends `count` entries to the target (behind its header).
void write_colour_table(FileState& state, const std::uint32_t* table, int count);

// The source rows, row r at `in`, then report and the abort test; ends the
// pass with end_progress.
//   scan_rows:  scan(const uint8_t* in, int64 width)
//   map_rows:   map(const uint8_t* in, uint8_t* out, int64 width), out is
//               row_buffers[2], zero outside what `map` writes; written as
//               the target row.
// The rows are read in runs into row_buffers[1] (bmp/source_rows.h).
template <class Scan>
void scan_rows(FileState& state, Scan scan) {
  const auto width = std::int64_t(state.src_width);
  const auto height = std::int64_t(state.src_height);
  SourceRows rows(state, 1, state.row_buffers[1], height);
  for (std::int64_t r = 0; r < height; ++r) {
    scan(rows.row(r), width);
    report_percent(state, percent_of(double(r + 1), state.src_height));
    if (state.abort_flag != 0) break;
  }
  end_progress(state);
}

template <class Map>
void map_rows(FileState& state, Map map) {
  SourceRows rows(state, 1, state.row_buffers[1], std::int64_t(state.src_height));
  grow_buffer(state.row_buffers[2], std::size_t(state.dst_row_bytes));
  std::uint8_t* out = state.row_buffers[2].data();
  std::fill_n(out, std::size_t(state.dst_row_bytes), std::uint8_t{0});
  const auto width = std::int64_t(state.src_width);
  const auto height = std::int64_t(state.dst_height);
  for (std::int64_t r = 0; r < height; ++r) {
    map(rows.row(r), out, width);
    write_target_row(state, out);
    report_percent(state, percent_of(double(r + 1), state.dst_height));
    if (state.abort_flag != 0) break;
  }
  end_progress(state);
}

}  // namespace tavir
