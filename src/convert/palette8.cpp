// 4-bit to 8-bit and 8-bit to 4-bit.
//
// Per-pixel work is one table read per index: the mapping of every source
// index is decided once per file.
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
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

// Helper threads that count the pixels of blocks of rows while the caller
// reads and reports the next ones: for a large image of a file worked on
// alone, when no other worker of the run uses the machine's other cores.
// Each helper counts into tables of its own, and the totals are their sums,
// the same numbers in whatever order the blocks are counted. A block lies
// in one of `slots` buffers, which the caller fills again only once its
// block is counted (wait_free).
class CountingHelpers {
 public:
  CountingHelpers(int helpers, int slots, std::int64_t width, std::size_t row_bytes)
      : width_(width), row_bytes_(row_bytes), busy_(std::size_t(slots), false), counts_(std::size_t(helpers)) {
    for (IndexCounts& mine : counts_) {
      try {
        threads_.emplace_back([this, &mine] { run(mine); });
      } catch (const std::system_error&) {
        break;  // the host gives no more threads: fewer helpers
      }
    }
  }
  ~CountingHelpers() {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      ending_ = true;
    }
    work_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }
  CountingHelpers(const CountingHelpers&) = delete;
  CountingHelpers& operator=(const CountingHelpers&) = delete;

  int started() const { return int(threads_.size()); }
  void wait_free(int slot) {
    std::unique_lock<std::mutex> hold(lock_);
    freed_.wait(hold, [&] { return !busy_[std::size_t(slot)]; });
  }
  // Rows `rows` .. (count of them, row_bytes apart) are counted by a helper.
  void submit(int slot, const std::uint8_t* rows, std::int64_t count) {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      busy_[std::size_t(slot)] = true;
      queue_.push_back({slot, rows, count});
    }
    work_.notify_one();
  }
  // Once every block is counted: the helpers' counts added to `into`.
  void add_counts(IndexCounts& into) {
    {
      std::unique_lock<std::mutex> hold(lock_);
      freed_.wait(hold, [&] { return queue_.empty() && counting_ == 0; });
    }
    for (const IndexCounts& mine : counts_)
      for (std::size_t b = 0; b < 256; ++b) into.uses[0][b] += mine.of(b);
  }

 private:
  struct Block {
    int slot;
    const std::uint8_t* rows;
    std::int64_t count;
  };
  void run(IndexCounts& mine) {
    for (;;) {
      Block block{};
      {
        std::unique_lock<std::mutex> hold(lock_);
        work_.wait(hold, [&] { return ending_ || !queue_.empty(); });
        if (ending_) return;
        block = queue_.front();
        queue_.pop_front();
        ++counting_;
      }
      for (std::int64_t r = 0; r < block.count; ++r) mine.add(block.rows + std::size_t(r) * row_bytes_, width_);
      {
        const std::lock_guard<std::mutex> hold(lock_);
        busy_[std::size_t(block.slot)] = false;
        --counting_;
      }
      freed_.notify_all();
    }
  }

  const std::int64_t width_;
  const std::size_t row_bytes_;
  std::mutex lock_;
  std::condition_variable work_;   // a block to count, or the end
  std::condition_variable freed_;  // a block counted
  std::deque<Block> queue_;
  std::vector<bool> busy_;         // a slot's block is not counted yet
  int counting_ = 0;               // blocks a helper is counting
  bool ending_ = false;
  std::vector<IndexCounts> counts_;  // one table set a helper
  std::vector<std::thread> threads_;
};

// At most this many helpers count: they keep up with reading the rows.
constexpr int kMostCountingHelpers = 4;

// How many helpers may count the pixels of `blocks` blocks of rows: none
// for a worker of a batch run (the other files have the other cores) or an
// image of one block; else the CPUs the process has beside this one.
int counting_helpers(const FileState& state, std::int64_t blocks) {
  if (state.shown_on == nullptr || blocks < 2) return 0;
  const int cpus = state.shown_on->pc->available_cpus();
  return int(std::min<std::int64_t>({std::int64_t(cpus) - 1, kMostCountingHelpers, blocks - 1}));
}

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

// The pass over the rows with helpers counting: the rows are read in the
// runs one pass alone reads (SourceRows), so a source found cut is found at
// the same row, and each row is reported after it is read, as one pass
// alone reports it. False when no helper could start.
bool census_with_helpers(FileState& state, ColourTables& tables, Census8& census, IndexCounts& counts,
                         std::array<bool, 256>& index_seen, std::array<bool, 256>& colour_seen) {
  const auto width = std::int64_t(state.src_width);
  const auto height = std::int64_t(state.src_height);
  const auto row_bytes = std::size_t(state.src_row_bytes);
  const std::int64_t per_run = std::max<std::int64_t>(1, std::int64_t((SourceRows::kRunBytes + row_bytes - 1) / row_bytes));
  const int helpers = counting_helpers(state, (height + per_run - 1) / per_run);
  if (helpers == 0) return false;
  // Two buffers more than helpers: one being read, one being counted while
  // the other helpers count theirs.
  const int slots = helpers + 2;
  const auto slot_count = std::size_t(slots);
  std::vector<std::vector<std::uint8_t>> buffers(slot_count);
  std::vector<SourceRows> readers;
  readers.reserve(slot_count);
  for (std::vector<std::uint8_t>& buffer : buffers) readers.emplace_back(state, 1, buffer, height);
  CountingHelpers pool(helpers, slots, width, row_bytes);
  if (pool.started() == 0) return false;
  for (std::int64_t first = 0, block = 0; first < height && state.abort_flag == 0; first += per_run, ++block) {
    const int slot = int(block % slots);
    pool.wait_free(slot);
    const std::int64_t count = std::min(per_run, height - first);
    const std::uint8_t* rows = readers[std::size_t(slot)].rows(first, count);
    for (std::int64_t r = 0; r < count; ++r)
      note_first_uses(rows + std::size_t(r) * row_bytes, width, tables, census, index_seen, colour_seen);
    pool.submit(slot, rows, count);
    for (std::int64_t r = first; r < first + count; ++r) {
      report_percent(state, percent_of(double(r + 1), state.src_height));
      if (state.abort_flag != 0) break;
    }
  }
  end_progress(state);
  if (state.abort_flag == 0) pool.add_counts(counts);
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
  }, true);  // a file alone: its rows read ahead while these are mapped
}

}  // namespace tavir
