// 24-bit to 8-bit: colour census, cell sort, and one of four mappings.
//
// The census, the sort and the mappings give the bytes that a linear search
// over up to 257 entries per pixel, a bubble sort of the cells and a
// nearest-cell search per pixel would give, with a hash index, a stable sort
// and per-cell tables instead.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "convert/colour.h"
#include "convert/convert_steps.h"
#include "convert/row_kernels.h"

namespace tavir {

namespace {

constexpr int kMore = 257;  // a census count of 257 stands for "more than 256"
constexpr int kSortSteps = kCellCount;

// First-appearance positions of up to 257 distinct 24-bit colours: one
// 16-bit entry per colour, so a lookup is one read. The table is allocated
// zeroed and untouched (the system supplies zero pages as they are first
// read), so that only the pages of the colours looked up ever take memory.
class ExactIndex {
 public:
  void clear() {
    table_.reset(static_cast<std::uint16_t*>(std::calloc(kColours, sizeof(std::uint16_t))));
    if (!table_) throw std::bad_alloc();
  }
  // The position stored for `colour` (24 bits), or -1.
  int find(std::uint32_t colour) const { return int(lookup().entry_of(colour)) - 1; }

  // The table for row loops: entry_of(colour) is the position + 1, 0 when absent.
  struct Lookup {
    const std::uint16_t* entry;
    std::uint16_t entry_of(std::uint32_t colour) const { return entry[colour]; }
  };
  Lookup lookup() const { return {table_.get()}; }
  void insert(std::uint32_t colour, int position) { table_[colour] = std::uint16_t(position + 1); }

 private:
  static constexpr std::size_t kColours = std::size_t(1) << 24;
  struct Free {
    void operator()(std::uint16_t* p) const { std::free(p); }
  };
  std::unique_ptr<std::uint16_t[], Free> table_;
};

struct Census24 {
  int exact_count = 0;   // distinct exact colours, 0 to 257
  int cell_total = 0;    // distinct cells, 0 to 257
  int palette_size = 0;  // entries that the exact mapping searches
  ExactIndex exact;      // palette256 position of each distinct colour
};

// The census of one image, a row at a time. Its lists have two stages, each
// entered once for the image: while the exact-colour list is open (a new cell
// is always a new colour), and while only the cell list is open. The cell
// counts matter only once the exact list is full (with at most 256 colours
// the mapping reads the list alone, and no count is kept): rows are counted
// from the row where it fills, and the rows before it are read again then.
class CensusScan {
 public:
  CensusScan(FileState& state, ColourTables& tables, Census24& census);
  // The next source row (file order).
  void add_row(const std::uint8_t* px, std::int64_t width);
  // The cells' counts and centres, after the last row added.
  void finish();

 private:
  std::int64_t list_colours(const std::uint8_t* px, const std::uint16_t* cell, std::int64_t width);
  void list_cells(const std::uint16_t* cell, std::int64_t x, std::int64_t width);
  void new_cell(int cell);
  void count_cells(const std::uint16_t* cell, std::int64_t width);
  void count_earlier_rows(std::int64_t width);

  FileState& state_;
  ColourTables& tables_;
  Census24& census_;
  // Four histograms in turn: tables_.cell_count and these three.
  std::unique_ptr<std::array<std::array<std::int32_t, kCellCount>, 3>> spare_ =
      std::make_unique<std::array<std::array<std::int32_t, kCellCount>, 3>>();
  std::unique_ptr<std::array<bool, kCellCount>> seen_ = std::make_unique<std::array<bool, kCellCount>>();
  // The colour last listed or met in each cell; 0xffffffff is never a pixel.
  std::unique_ptr<std::array<std::uint32_t, kCellCount>> last_of_cell_ =
      std::make_unique<std::array<std::uint32_t, kCellCount>>();
  std::vector<std::uint16_t> cells_;  // the cell of each pixel of the row
  bool counting_ = false;
  std::int64_t row_ = 0;
};

CensusScan::CensusScan(FileState& state, ColourTables& tables, Census24& census)
    : state_(state), tables_(tables), census_(census), cells_(std::size_t(state.src_width)) {
  census.exact_count = 0;
  census.cell_total = 0;
  census.exact.clear();
  for (int i = 0; i < kCellCount; ++i) tables.cell_number[std::size_t(i)] = i;
  tables.cell_count.fill(0);
  last_of_cell_->fill(0xffffffffu);
}

void CensusScan::add_row(const std::uint8_t* px, std::int64_t width) {
  row_kernels::cells_24(px, cells_.data(), width);
  const std::uint16_t* cell = cells_.data();
  if (counting_) count_cells(cell, width);
  // The exact list is full only after list_colours, which stops there.
  const std::int64_t x = census_.exact_count < kMore ? list_colours(px, cell, width) : 0;
  list_cells(cell, x, width);
  if (!counting_ && census_.exact_count >= kMore) {
    counting_ = true;
    count_cells(cell, width);
    count_earlier_rows(width);
  }
  ++row_;
}

// New exact colours in order, up to the 257th; returns the pixel after the
// last one looked at. Eight pixels at a time are passed over when each one's
// colour is the colour last listed or met in its cell (so already in the
// list); the first pixel that is not goes on one by one. Four-byte reads stay
// inside the row: the last pixel read so is width - 2.
std::int64_t CensusScan::list_colours(const std::uint8_t* px, const std::uint16_t* cell, std::int64_t width) {
  const ExactIndex::Lookup exact = census_.exact.lookup();
  const std::uint32_t* last = last_of_cell_->data();
  std::int64_t x = 0;
  for (;;) {
    for (; x + 8 < width; x += 8) {
      std::uint32_t differ = 0;
      for (int i = 0; i < 8; ++i) {
        std::uint32_t word;
        std::memcpy(&word, px + 3 * (x + i), 4);
        differ |= (word & 0xffffffu) ^ last[cell[x + i]];
      }
      if (differ != 0) break;
    }
    if (x >= width) return x;
    // One pixel in order: listed already, or a new colour.
    const std::uint32_t colour = pixel_value(px + 3 * x);
    (*last_of_cell_)[cell[x]] = colour;
    if (exact.entry_of(colour) != 0) {
      ++x;
      continue;
    }
    tables_.palette256[std::size_t(census_.exact_count)] = colour;
    census_.exact.insert(colour, census_.exact_count);
    ++census_.exact_count;
    if (!(*seen_)[cell[x]]) new_cell(cell[x]);
    ++x;
    if (census_.exact_count == kMore) return x;
  }
}

// New cells in order from pixel x on, up to the 257th.
void CensusScan::list_cells(const std::uint16_t* cell, std::int64_t x, std::int64_t width) {
  for (; x < width && census_.cell_total < kMore; ++x)
    if (!(*seen_)[cell[x]]) new_cell(cell[x]);
}

void CensusScan::new_cell(int cell) {
  (*seen_)[std::size_t(cell)] = true;
  tables_.colour_list[std::size_t(census_.cell_total++)] = cell_centre(cell);
}

// Four histograms in turn, so that neighbouring pixels of one cell do not
// wait on each other's increments.
void CensusScan::count_cells(const std::uint16_t* cell, std::int64_t width) {
  std::int32_t* count = tables_.cell_count.data();
  std::int32_t* odd = (*spare_)[0].data();
  std::int32_t* third = (*spare_)[1].data();
  std::int32_t* fourth = (*spare_)[2].data();
  std::int64_t x = 0;
  for (; x + 3 < width; x += 4) {
    ++count[cell[x]];
    ++odd[cell[x + 1]];
    ++third[cell[x + 2]];
    ++fourth[cell[x + 3]];
  }
  for (; x < width; ++x) ++count[cell[x]];
}

// The rows before the one in which the exact list filled, read again.
void CensusScan::count_earlier_rows(std::int64_t width) {
  std::vector<std::uint8_t> earlier(std::size_t(state_.src_row_bytes));
  std::vector<std::uint16_t> earlier_cells(static_cast<std::size_t>(width));
  for (std::int64_t r = 0; r < row_; ++r) {
    read_source_row(state_, 1, r, earlier.data());
    row_kernels::cells_24(earlier.data(), earlier_cells.data(), width);
    count_cells(earlier_cells.data(), width);
  }
}

void CensusScan::finish() {
  std::int32_t* count = tables_.cell_count.data();
  for (int cell = 0; cell < kCellCount; ++cell) {
    count[cell] += (*spare_)[0][std::size_t(cell)] + (*spare_)[1][std::size_t(cell)] + (*spare_)[2][std::size_t(cell)];
    if (count[cell] > 0) tables_.cell_colour[std::size_t(cell)] = cell_centre(cell);
  }
}

void census_24(FileState& state, ColourTables& tables, Census24& census) {
  CensusScan scan(state, tables, census);
  scan_rows(state, [&scan](const std::uint8_t* px, std::int64_t width) { scan.add_row(px, width); });
  scan.finish();
}

void sort_cells(FileState& state, ColourTables& tables, Census24& census) {
  sort_ranks(tables.cell_count.data(), tables.cell_colour.data(), tables.cell_number.data(), kCellCount);
  // One progress report per cell (the outer steps of a bubble sort over the
  // cells); it does not stop on Esc.
  for (int p = kSortSteps - 1; p >= 0; --p) report_percent(state, percent_of(kSortSteps - 1 - p, kSortSteps - 1));

  census.palette_size = census.exact_count;
  if (census.exact_count > 256 && census.cell_total < kMore) {
    std::copy_n(tables.cell_colour.begin(), 256, tables.palette256.begin());
    census.palette_size = census.cell_total;
  }
  end_progress(state);
}

// The palette index of every occupied cell, as a 4096-entry table.
using CellMap = std::array<std::uint8_t, kCellCount>;

void map_by_cell(FileState& state, ColourTables& tables, const CellMap& cell_index) {
  write_colour_table(state, tables.palette256.data(), 256);
  const std::uint8_t* index = cell_index.data();
  std::vector<std::uint16_t> cells(std::size_t(state.src_width));
  map_rows(state, [index, &cells](const std::uint8_t* px, std::uint8_t* out, std::int64_t width) {
    row_kernels::cells_24(px, cells.data(), width);
    const std::uint16_t* cell = cells.data();
    std::int64_t x = 0;
    for (; x + 7 < width; x += 8) {  // eight lookups, one store
      std::uint64_t eight = 0;
      for (int i = 0; i < 8; ++i) eight |= std::uint64_t(index[cell[x + i]]) << (8 * i);
      std::memcpy(out + x, &eight, 8);
    }
    for (; x < width; ++x) out[x] = index[cell[x]];
  });
}

// At most 256 cells: the exact colour, or with more than 256 colours the
// cell centre, looked up in palette256 (ranks 0 to cell_total - 1).
void map_exact(FileState& state, ColourTables& tables, const Census24& census) {
  if (census.exact_count > 256) {
    auto rank_of = std::make_unique<CellMap>();
    for (int v = 0; v < census.palette_size; ++v)
      (*rank_of)[std::size_t(tables.cell_number[std::size_t(v)])] = std::uint8_t(v);
    map_by_cell(state, tables, *rank_of);
    return;
  }
  // When no cell holds two of the listed colours (all the image's colours),
  // a pixel's cell alone names its colour.
  auto owner = std::make_unique<CellMap>();
  auto owned = std::make_unique<std::array<bool, kCellCount>>();
  bool one_per_cell = true;
  for (int v = 0; v < census.exact_count && one_per_cell; ++v) {
    const auto cell = std::size_t(cell_of_value(tables.palette256[std::size_t(v)]));
    if ((*owned)[cell]) one_per_cell = false;
    (*owned)[cell] = true;
    (*owner)[cell] = std::uint8_t(v);
  }
  if (one_per_cell) {
    map_by_cell(state, tables, *owner);
    return;
  }
  write_colour_table(state, tables.palette256.data(), 256);
  const ExactIndex::Lookup exact = census.exact.lookup();
  map_rows(state, [exact](const std::uint8_t* px, std::uint8_t* out, std::int64_t width) {
    for (std::int64_t x = 0; x < width; ++x) out[x] = std::uint8_t(exact.entry_of(pixel_value(px + 3 * x)) - 1);
  });
}

// Palette = the 256 most popular cell centres. A pixel takes its own cell's
// rank, else the rank nearest in cell coordinates (the more popular on a tie),
// searched once per occupied cell rather than once per pixel.
void map_popular(FileState& state, ColourTables& tables) {
  auto index = std::make_unique<CellMap>();
  std::array<int, 256> pr{}, pg{}, pb{};
  for (int v = 0; v < 256; ++v) {
    const int s = tables.cell_number[std::size_t(v)];
    pr[std::size_t(v)] = s / 256;
    pg[std::size_t(v)] = s % 256 / 16;
    pb[std::size_t(v)] = s % 16;
    (*index)[std::size_t(s)] = std::uint8_t(v);
  }
  for (int rank = 256; rank < kCellCount && tables.cell_count[std::size_t(rank)] > 0; ++rank) {
    const int cell = tables.cell_number[std::size_t(rank)];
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
  map_by_cell(state, tables, *index);
}

void map_fixed(FileState& state, ColourTables& tables) {
  write_colour_table(state, tables.palette256.data(), 256);
  map_rows(state, [](const std::uint8_t* px, std::uint8_t* out, std::int64_t width) {
    for (std::int64_t x = 0; x < width; ++x, px += 3) out[x] = std::uint8_t(fixed_index(px[2], px[1], px[0]));
  });
}

void build_fixed_palette(ColourTables& tables) {
  const auto table = fixed_palette();
  std::copy(table.begin(), table.end(), tables.palette256.begin());
}

}  // namespace

void convert_24_to_8(FileState& state, ColourTables& tables) {
  auto census = std::make_unique<Census24>();
  census_24(state, tables, *census);
  if (state.abort_flag != 0) return;  // only the header is written
  sort_cells(state, tables, *census);
  if (census->cell_total < kMore) {
    map_exact(state, tables, *census);
    return;
  }
  // More than 256 occupied cells: popularity palette for a peaked histogram,
  // the fixed table when the 256th cell is still half as popular as the first.
  const float ratio = float(tables.cell_count[255]) / float(tables.cell_count[0]);
  if (ratio < 0.5f) {
    std::copy_n(tables.cell_colour.begin(), 256, tables.palette256.begin());
    map_popular(state, tables);
  } else {
    build_fixed_palette(tables);
    map_fixed(state, tables);
  }
}

}  // namespace tavir
