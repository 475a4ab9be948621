// 4-bit to 8-bit and 8-bit to 4-bit.
//
// Per-pixel work is one table read per index: the mapping of every source
// index is decided once per file.
#include <cstring>
#include <vector>

#include "convert/colour.h"
#include "convert/convert_steps.h"
#include "convert/row_kernels.h"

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
  // Eight histograms in turn, so that runs of one index do not wait on their
  // own increments; first uses are tracked only until both lists are full.
  std::array<std::array<std::int32_t, 256>, 8> uses{};
  std::array<bool, 256> index_seen{}, colour_seen{};
  scan_rows(state, [&](const std::uint8_t* px, std::int64_t width) {
    std::int64_t x = 0;
    for (; x + 7 < width; x += 8) {
      std::uint64_t eight = 0;
      std::memcpy(&eight, px + x, 8);
      for (std::size_t h = 0; h < 8; ++h) ++uses[h][(eight >> (8 * h)) & 255];
    }
    for (; x < width; ++x) ++uses[0][px[x]];
    if (census.exact_count >= kMoreThan16 && census.cell_total >= kMoreThan16) return;
    for (x = 0; x < width; ++x) {
      const std::uint8_t b = px[x];
      if (index_seen[b]) continue;
      index_seen[b] = true;
      if (census.exact_count < kMoreThan16) ++census.exact_count;
      const auto position = std::size_t(tables.cell_number[b]);
      if (colour_seen[position]) continue;
      colour_seen[position] = true;
      if (census.cell_total < kMoreThan16) tables.colour_list[std::size_t(census.cell_total++)] = tables.palette256[b];
    }
  });
  for (std::size_t b = 0; b < 256; ++b)
    for (const auto& histogram : uses) tables.cell_count[std::size_t(tables.cell_number[b])] += histogram[b];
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
  map_rows(state, [&to16, lookup](const std::uint8_t* px, std::uint8_t* out, std::int64_t width) {
    const std::int64_t pairs = width / 2;
    row_kernels::pairs_8_to_4(lookup, px, out, pairs);
    if (width % 2 != 0) out[pairs] = std::uint8_t(to16[px[width - 1]] << 4);
  });
}

}  // namespace tavir
