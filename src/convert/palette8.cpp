// 4-bit to 8-bit and 8-bit to 4-bit.
//
// Per-pixel work is one table read per index: the mapping of every source
// index is decided once per file.
#include <algorithm>
#include <cstring>
#include <vector>

#include "convert/colour.h"
#include "convert/convert_steps.h"
#include "convert/row_kernels.h"
#include "core/program_state.h"

namespace tavir {

namespace {

constexpr int kMoreThan16 = 17;  // a usage count of 17 stands for "more than 16"

struct Census8 {
  bool is_gray_ramp = true;
  int palette_size = 0;  // distinct colours in palette256
  int exact_count = 0;   // distinct indices used, 0 to 17
  int cell_total = 0;    // distinct colours used, 0 to 17
};

// The distinct colours of palette256 in order of first appearance
// (cell_colour) and the entry map (cell_number: entry -> list position).
void analyse_palette_8(ColourTables& tables, Census8& census) {
  ColourIndex distinct;
  distinct.clear();
  for (std::uint32_t c = 0; c < 256; ++c) {
    const std::uint32_t p = tables.palette256[c];
    // A gray ramp entry is exactly (c, c, c) with a zero fourth byte.
    if (p != colour_value(c, c, c)) census.is_gray_ramp = false;
    int v = distinct.find(p);
    if (v < 0) {
      v = census.palette_size++;
      tables.cell_colour[std::size_t(v)] = p;
      distinct.insert(p, v);
    }
    tables.cell_number[c] = v;
  }
}

// The pixels of rows counted per index: eight tables in turn, so that runs
// of one index do not wait on their own increments.
struct IndexCounts {
  std::array<std::array<std::int32_t, 256>, 8> uses{};

  void add(const std::uint8_t* px, std::int64_t width) {
    std::int64_t x = 0;
    for (; x + 7 < width; x += 8) {
      std::uint64_t eight = 0;
      std::memcpy(&eight, px + x, 8);
      for (std::size_t h = 0; h < 8; ++h) ++uses[h][(eight >> (8 * h)) & 255];
    }
    for (; x < width; ++x) ++uses[0][px[x]];
  }
  std::int32_t of(std::size_t index) const {
    std::int32_t n = 0;
    for (const auto& table : uses) n += table[index];
    return n;
  }
};

// At most this many helpers read and work on the runs of a pass.
constexpr int kMostRunHelpers = 4;

// The first uses of indices and colours in a row, until both lists are full.
void note_first_uses(const std::uint8_t* px, std::int64_t width, ColourTables& tables, Census8& census,
                     std::array<bool, 256>& index_seen, std::array<bool, 256>& colour_seen) {
  if (census.exact_count >= kMoreThan16 && census.cell_total >= kMoreThan16) return;
  for (std::int64_t x = 0; x < width; ++x) {
    const std::uint8_t b = px[x];
    if (index_seen[b]) continue;
    index_seen[b] = true;
    if (census.exact_count < kMoreThan16) ++census.exact_count;
    const auto position = std::size_t(tables.cell_number[b]);
    if (colour_seen[position]) continue;
    colour_seen[position] = true;
    if (census.cell_total < kMoreThan16) tables.colour_list[std::size_t(census.cell_total++)] = tables.palette256[b];
  }
}

// The pass over the rows with helpers reading and counting (HelperRuns):
// each run is taken in order (its first uses, its counts added, each row
// reported as one pass alone reports it); from a run the helpers could not
// read whole on, the rows are read and counted here, as one pass does, so a
// failure or a cut is met at the same row. False without helpers.
bool census_with_helpers(FileState& state, ColourTables& tables, Census8& census, IndexCounts& counts,
                         std::array<bool, 256>& index_seen, std::array<bool, 256>& colour_seen) {
  const auto width = std::int64_t(state.src_width);
  const auto height = std::int64_t(state.src_height);
  const auto row_bytes = std::size_t(state.src_row_bytes);
  const int helpers = HelperRuns::helpers_for(state, height, kMostRunHelpers);
  if (helpers == 0) return false;
  // The counts of each run in flight, one table a slot.
  std::vector<std::array<std::int32_t, 256>> run_counts(std::size_t(2 * helpers));
  HelperRuns runs(state, height, helpers, [&](int slot, const std::uint8_t* rows, std::int64_t count) {
    IndexCounts mine;
    for (std::int64_t r = 0; r < count; ++r) mine.add(rows + std::size_t(r) * row_bytes, width);
    for (std::size_t b = 0; b < 256; ++b) run_counts[std::size_t(slot)][b] = mine.of(b);
  });
  if (runs.started() == 0) return false;
  for (std::int64_t k = 0; k < runs.runs() && state.abort_flag == 0; ++k) {
    int slot = 0;
    const std::uint8_t* rows = runs.take(k, slot);
    const std::int64_t first = k * runs.per_run();
    if (rows == nullptr) {
      SourceRows rest(state, 1, state.row_buffers[1], height);
      for (std::int64_t r = first; r < height; ++r) {
        const std::uint8_t* px = rest.row(r);
        counts.add(px, width);
        note_first_uses(px, width, tables, census, index_seen, colour_seen);
        report_percent(state, percent_of(double(r + 1), state.src_height));
        if (state.abort_flag != 0) break;
      }
      break;
    }
    const std::int64_t count = std::min(runs.per_run(), height - first);
    for (std::int64_t r = 0; r < count; ++r)
      note_first_uses(rows + std::size_t(r) * row_bytes, width, tables, census, index_seen, colour_seen);
    for (std::size_t b = 0; b < 256; ++b) counts.uses[0][b] += run_counts[std::size_t(slot)][b];
    runs.done_with(k);
    for (std::int64_t r = first; r < first + count; ++r) {
      report_percent(state, percent_of(double(r + 1), state.src_height));
      if (state.abort_flag != 0) break;
    }
  }
  end_progress(state);
  return true;
}

void census_8(FileState& state, ColourTables& tables, Census8& census) {
  census = Census8{};
  std::fill_n(tables.cell_count.begin(), 256, 0);
  analyse_palette_8(tables, census);
  if (census.is_gray_ramp) {
    for (std::uint32_t q = 0; q < 16; ++q) tables.palette16[q] = gray_16(q);
    for (int c = 0; c < 256; ++c) tables.cell_number[std::size_t(c)] = c / 16;
    end_progress(state);
    return;
  }
  IndexCounts counts;
  std::array<bool, 256> index_seen{}, colour_seen{};
  if (!census_with_helpers(state, tables, census, counts, index_seen, colour_seen)) {
    scan_rows(state, [&](const std::uint8_t* px, std::int64_t width) {
      counts.add(px, width);
      note_first_uses(px, width, tables, census, index_seen, colour_seen);
    });
  }
  for (std::size_t b = 0; b < 256; ++b) tables.cell_count[std::size_t(tables.cell_number[b])] += counts.of(b);
}

void choose_palette_16(FileState& state, ColourTables& tables, const Census8& census) {
  // The sort moves the entry map with the counts (cell_number keeps its
  // sorted order for whoever reads it next); the mapping below does not read it.
  sort_ranks(tables.cell_count.data(), tables.cell_colour.data(), tables.cell_number.data(), 256);
  for (int p = 255; p >= 0; --p) report_percent(state, percent_of(255 - p, 255));
  for (std::size_t i = 0; i < 16; ++i) {
    if (census.exact_count < kMoreThan16) {
      tables.palette16[i] = tables.palette256[i];  // the first 16 entries of the source table
    } else if (census.cell_total < kMoreThan16) {
      tables.palette16[i] = std::uint32_t(tables.colour_list[i]);  // the used colours, black behind
    } else {
      tables.palette16[i] = tables.cell_colour[i];  // the 16 most used colours
    }
  }
  end_progress(state);
}

// The 4-bit index of every source index.
std::array<std::uint8_t, 256> indices_16(const ColourTables& tables, const Census8& census) {
  std::array<std::uint8_t, 256> to16{};
  for (std::size_t b = 0; b < 256; ++b) {
    const std::uint32_t colour = tables.palette256[b];
    int index = -1;
    if (census.is_gray_ramp) {
      index = int(b / 16);
    } else {
      // A colour that is one of the 16 entries keeps it exactly (the cell
      // centre of pure white is not white); the others take the nearest.
      for (int f = 0; f < 16 && index < 0; ++f)
        if (tables.palette16[std::size_t(f)] == colour) index = f;
    }
    if (index < 0) index = nearest_of_16(tables.palette16, colour);
    to16[b] = std::uint8_t(index);
  }
  return to16;
}

// map_rows with helpers reading and mapping the runs (HelperRuns), each
// into an output of its slot: the rows are written and reported here in
// order, as map_rows writes them; from a run the helpers could not read
// whole on, read and mapped here, as map_rows does. False without helpers.
template <class Map>
bool map_with_helpers(FileState& state, const Map& map) {
  const auto width = std::int64_t(state.src_width);
  const auto height = std::int64_t(state.src_height);
  const auto row_bytes = std::size_t(state.src_row_bytes);
  const auto out_bytes = std::size_t(state.dst_row_bytes);
  const int helpers = HelperRuns::helpers_for(state, height, kMostRunHelpers);
  if (helpers == 0) return false;
  const std::int64_t per_run = HelperRuns::rows_a_run(state);
  // The target rows of each run in flight, zero outside what `map` writes.
  std::vector<std::vector<std::uint8_t>> outputs(std::size_t(2 * helpers),
                                                 std::vector<std::uint8_t>(std::size_t(per_run) * out_bytes));
  HelperRuns runs(state, height, helpers, [&](int slot, const std::uint8_t* rows, std::int64_t count) {
    std::uint8_t* out = outputs[std::size_t(slot)].data();
    for (std::int64_t r = 0; r < count; ++r)
      map(rows + std::size_t(r) * row_bytes, out + std::size_t(r) * out_bytes, width);
  });
  if (runs.started() == 0) return false;
  for (std::int64_t k = 0; k < runs.runs() && state.abort_flag == 0; ++k) {
    int slot = 0;
    const std::int64_t first = k * per_run;
    if (runs.take(k, slot) == nullptr) {
      SourceRows rest(state, 1, state.row_buffers[1], height);
      grow_buffer(state.row_buffers[2], out_bytes);
      std::uint8_t* out = state.row_buffers[2].data();
      std::fill_n(out, out_bytes, std::uint8_t{0});
      for (std::int64_t r = first; r < height; ++r) {
        map(rest.row(r), out, width);
        write_target_row(state, out);
        report_percent(state, percent_of(double(r + 1), state.dst_height));
        if (state.abort_flag != 0) break;
      }
      break;
    }
    const std::uint8_t* out = outputs[std::size_t(slot)].data();
    const std::int64_t count = std::min(per_run, height - first);
    for (std::int64_t r = 0; r < count; ++r) {
      write_target_row(state, out + std::size_t(r) * out_bytes);
      report_percent(state, percent_of(double(first + r + 1), state.dst_height));
      if (state.abort_flag != 0) break;
    }
    runs.done_with(k);
  }
  end_progress(state);
  return true;
}

}  // namespace

void convert_4_to_8(FileState& state, ColourTables& tables) {
  read_colour_table(state, tables.palette16.data(), 16);
  // expand_palette_16: the 16 colours, black behind them.
  std::fill_n(tables.palette256.begin(), 256, 0u);
  std::copy(tables.palette16.begin(), tables.palette16.end(), tables.palette256.begin());
  write_colour_table(state, tables.palette256.data(), 256);
  map_rows(state, [](const std::uint8_t* px, std::uint8_t* out, std::int64_t width) {
    std::int64_t x = 0;
    for (; x + 1 < width; x += 2, ++px) {
      out[x] = *px >> 4;
      out[x + 1] = *px & 15;
    }
    if (x < width) out[x] = *px >> 4;
  });
}

void convert_8_to_4(FileState& state, ColourTables& tables) {
  read_colour_table(state, tables.palette256.data(), 256);
  Census8 census;
  census_8(state, tables, census);
  if (state.abort_flag != 0) return;  // only the header is written
  if (!census.is_gray_ramp) {
    choose_palette_16(state, tables, census);
    if (state.abort_flag != 0) return;
  }
  write_colour_table(state, tables.palette16.data(), 16);
  const auto to16 = indices_16(tables, census);
  // The target byte of every pair of source indices (left + 256 * right).
  std::vector<std::uint8_t> pair_table(1 << 16);
  for (std::size_t right = 0; right < 256; ++right)
    for (std::size_t left = 0; left < 256; ++left)
      pair_table[right << 8 | left] = std::uint8_t(to16[left] << 4 | to16[right]);
  const row_kernels::PairTables lookup{to16.data(), pair_table.data()};
  const auto map = [&to16, lookup](const std::uint8_t* px, std::uint8_t* out, std::int64_t width) {
    const std::int64_t pairs = width / 2;
    row_kernels::pairs_8_to_4(lookup, px, out, pairs);
    if (width % 2 != 0) out[pairs] = std::uint8_t(to16[px[width - 1]] << 4);
  };
  if (!map_with_helpers(state, map)) map_rows(state, map);
}

}  // namespace tavir
