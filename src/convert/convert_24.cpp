// 24-bit to 8-bit: colour census, cell sort, and one of four mappings.
//
// The design's linear searches over up to 257 entries per pixel, its bubble
// sort and its per-pixel nearest-cell search are replaced by a hash index, a
// stable sort and per-cell tables; the results are the same bytes.
#include <memory>

#include "convert/colour.h"
#include "convert/convert_steps.h"

namespace tavir {

namespace {

constexpr int kMore = 257;  // a census count of 257 stands for "more than 256"
constexpr int kSortSteps = kCellCount;

struct Census24 {
  int exact_count = 0;   // distinct exact colours, 0 to 257
  int cell_total = 0;    // distinct cells, 0 to 257
  int palette_size = 0;  // entries that the exact mapping searches
  ColourIndex exact;     // palette256 position of each distinct colour
};

// Counting alternates between two histograms so that neighbouring pixels of
// one cell do not wait on each other's increments; first appearances are
// tracked only until both lists are full.
void census_24(ProgramState& state, Census24& census) {
  census.exact_count = 0;
  census.cell_total = 0;
  census.exact.clear();
  for (int i = 0; i < kCellCount; ++i) state.cell_number[std::size_t(i)] = i;
  state.cell_count.fill(0);
  std::int32_t* count = state.cell_count.data();
  auto spare = std::make_unique<std::array<std::int32_t, kCellCount>>();
  auto seen = std::make_unique<std::array<bool, kCellCount>>();
  std::int32_t* odd = spare->data();

  scan_rows(state, [&](const std::uint8_t* px, std::int64_t width) {
    std::int64_t x = 0;
    if (census.exact_count < kMore || census.cell_total < kMore) {
      std::uint32_t last = 0xffffffff;  // never a pixel's colour
      for (; x < width; ++x, px += 3) {
        const std::uint32_t blue = px[0], green = px[1], red = px[2];
        const int cell = cell_of(red, green, blue);
        ++(x % 2 == 0 ? count : odd)[cell];
        const std::uint32_t colour = colour_value(red, green, blue);
        if (colour == last) continue;
        last = colour;
        if (census.exact_count < kMore && census.exact.find(colour) < 0) {
          state.palette256[std::size_t(census.exact_count)] = colour;
          census.exact.insert(colour, census.exact_count);
          ++census.exact_count;
        }
        if (!(*seen)[std::size_t(cell)]) {
          (*seen)[std::size_t(cell)] = true;
          if (census.cell_total < kMore) state.colour_list[std::size_t(census.cell_total++)] = cell_centre(cell);
        }
      }
      return;
    }
    for (; x + 1 < width; x += 2, px += 6) {
      ++count[cell_of(px[2], px[1], px[0])];
      ++odd[cell_of(px[5], px[4], px[3])];
    }
    if (x < width) ++count[cell_of(px[2], px[1], px[0])];
  });
  for (int cell = 0; cell < kCellCount; ++cell) {
    count[cell] += odd[cell];
    if (count[cell] > 0) state.cell_colour[std::size_t(cell)] = cell_centre(cell);
  }
}

void sort_cells(ProgramState& state, Census24& census) {
  sort_ranks(state.cell_count.data(), state.cell_colour.data(), state.cell_number.data(), kCellCount);
  // One report per outer step of the design's bubble sort; it does not stop on Esc.
  for (int p = kSortSteps - 1; p >= 0; --p) report_percent(state, percent_of(kSortSteps - 1 - p, kSortSteps - 1));

  census.palette_size = census.exact_count;
  if (census.exact_count > 256 && census.cell_total < kMore) {
    std::copy_n(state.cell_colour.begin(), 256, state.palette256.begin());
    census.palette_size = census.cell_total;
  }
  end_progress(state);
}

// The palette index of every occupied cell, as a 4096-entry table.
using CellMap = std::array<std::uint8_t, kCellCount>;

void map_by_cell(ProgramState& state, const CellMap& index) {
  write_colour_table(state, state.palette256.data(), 256);
  map_rows(state, [&](const std::uint8_t* px, std::uint8_t* out, std::int64_t width) {
    for (std::int64_t x = 0; x < width; ++x, px += 3) out[x] = index[std::size_t(cell_of(px[2], px[1], px[0]))];
  });
}

// At most 256 cells: the exact colour, or with more than 256 colours the
// cell centre, looked up in palette256 (ranks 0 to cell_total - 1).
void map_exact(ProgramState& state, const Census24& census) {
  if (census.exact_count > 256) {
    auto rank_of = std::make_unique<CellMap>();
    for (int v = 0; v < census.palette_size; ++v)
      (*rank_of)[std::size_t(state.cell_number[std::size_t(v)])] = std::uint8_t(v);
    map_by_cell(state, *rank_of);
    return;
  }
  write_colour_table(state, state.palette256.data(), 256);
  map_rows(state, [&](const std::uint8_t* px, std::uint8_t* out, std::int64_t width) {
    std::uint32_t last = 0xffffffff;  // never a pixel's colour
    std::uint8_t last_index = 0;
    for (std::int64_t x = 0; x < width; ++x, px += 3) {
      const std::uint32_t colour = colour_value(px[2], px[1], px[0]);
      if (colour != last) {
        last = colour;
        last_index = std::uint8_t(census.exact.find(colour));
      }
      out[x] = last_index;
    }
  });
}

// Palette = the 256 most popular cell centres. A pixel takes its own cell's
// rank, else the rank nearest in cell coordinates (the more popular on a tie):
// the design's per-pixel search, done once per occupied cell.
void map_popular(ProgramState& state) {
  auto index = std::make_unique<CellMap>();
  std::array<int, 256> pr{}, pg{}, pb{};
  for (int v = 0; v < 256; ++v) {
    const int s = state.cell_number[std::size_t(v)];
    pr[std::size_t(v)] = s / 256;
    pg[std::size_t(v)] = s % 256 / 16;
    pb[std::size_t(v)] = s % 16;
    (*index)[std::size_t(s)] = std::uint8_t(v);
  }
  for (int rank = 256; rank < kCellCount && state.cell_count[std::size_t(rank)] > 0; ++rank) {
    const int cell = state.cell_number[std::size_t(rank)];
    const int r4 = cell / 256, g4 = cell % 256 / 16, b4 = cell % 16;
    int best = 999999999, nearest = 0;
    for (int v = 0; v < 256; ++v) {
      const int db = pb[std::size_t(v)] - b4, dg = pg[std::size_t(v)] - g4, dr = pr[std::size_t(v)] - r4;
      const int d = db * db + dg * dg + dr * dr;
      if (d < best) {
        best = d;
        nearest = v;
      }
    }
    (*index)[std::size_t(cell)] = std::uint8_t(nearest);
  }
  map_by_cell(state, *index);
}

void map_fixed(ProgramState& state) {
  write_colour_table(state, state.palette256.data(), 256);
  map_rows(state, [](const std::uint8_t* px, std::uint8_t* out, std::int64_t width) {
    for (std::int64_t x = 0; x < width; ++x, px += 3) out[x] = std::uint8_t(fixed_index(px[2], px[1], px[0]));
  });
}

void build_fixed_palette(ProgramState& state) {
  const auto table = fixed_palette();
  std::copy(table.begin(), table.end(), state.palette256.begin());
}

}  // namespace

void convert_24_to_8(ProgramState& state) {
  auto census = std::make_unique<Census24>();
  census_24(state, *census);
  if (state.abort_flag != 0) return;  // only the header is written
  sort_cells(state, *census);
  if (census->cell_total < kMore) {
    map_exact(state, *census);
    return;
  }
  // More than 256 occupied cells: popularity palette for a peaked histogram,
  // the fixed table when the 256th cell is still half as popular as the first.
  const float ratio = float(state.cell_count[255]) / float(state.cell_count[0]);
  if (ratio < 0.5f) {
    std::copy_n(state.cell_colour.begin(), 256, state.palette256.begin());
    map_popular(state);
  } else {
    build_fixed_palette(state);
    map_fixed(state);
  }
}

}  // namespace tavir
