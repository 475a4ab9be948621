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

// Helper threads that read the runs of the census and count their pixels
// while the caller takes the runs in order: for a large image of a file
// worked on alone, when no other worker of the run has the machine's other
// cores. The runs are those one pass reads (SourceRows), read a few ahead
// (read_at: several at once); the caller takes each in turn (its first
// uses, its reports) and hands it back to be counted. Each helper counts
// into tables of its own, and the totals are their sums, the same numbers
// whatever the order. A run a helper cannot read whole (a failure, a cut,
// the missing padding of the last row) is never counted by them: the
// caller reads it and the rest itself, as one pass does.
class CensusHelpers {
 public:
  CensusHelpers(FileState& state, int helpers, std::int64_t per_run, std::int64_t end_row)
      : files_(*state.files), file_(state.src_file[1]), width_(std::int64_t(state.src_width)),
        row_bytes_(std::size_t(state.src_row_bytes)), first_offset_(state.src_header.bf_off_bits()),
        per_run_(per_run), end_row_(end_row), runs_((end_row + per_run - 1) / per_run),
        window_(2 * helpers), buffers_(std::size_t(window_)), counts_(std::size_t(helpers)) {
    for (std::vector<std::uint8_t>& b : buffers_) grow_buffer(b, std::size_t(per_run) * row_bytes_);
    for (IndexCounts& mine : counts_) {
      try {
        threads_.emplace_back([this, &mine] { run(mine); });
      } catch (const std::system_error&) {
        break;  // the host gives no more threads: fewer helpers
      }
    }
  }
  ~CensusHelpers() {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      ending_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }
  CensusHelpers(const CensusHelpers&) = delete;
  CensusHelpers& operator=(const CensusHelpers&) = delete;

  int started() const { return int(threads_.size()); }
  // Waits until run k is read: its rows, or nullptr when it did not come
  // whole (no later run is read by the helpers then).
  const std::uint8_t* wait_read(std::int64_t k) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return read_[slot(k)] == k || (failed_ >= 0 && failed_ <= k); });
    if (read_[slot(k)] != k) {
      reading_stopped_ = true;
      return nullptr;
    }
    return buffers_[slot(k)].data();
  }
  // Run k (taken) is counted by a helper; its buffer is free afterwards.
  void count(std::int64_t k) {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      to_count_.push_back(k);
    }
    changed_.notify_all();
  }
  // Once every run handed to count is counted: the helpers' counts added
  // to `into`. No run is read any more.
  void add_counts(IndexCounts& into) {
    {
      std::unique_lock<std::mutex> hold(lock_);
      reading_stopped_ = true;
      changed_.wait(hold, [&] { return to_count_.empty() && counting_ == 0 && reading_ == 0; });
    }
    for (const IndexCounts& mine : counts_)
      for (std::size_t b = 0; b < 256; ++b) into.uses[0][b] += mine.of(b);
  }

 private:
  std::size_t slot(std::int64_t k) const { return std::size_t(k % window_); }

  // Counting first (it frees buffers), then reading the next run whose
  // buffer is free.
  void run(IndexCounts& mine) {
    for (;;) {
      std::int64_t k = -1;
      bool counts = false;
      {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [&] { return ending_ || !to_count_.empty() || may_read(); });
        if (ending_) return;
        if (!to_count_.empty()) {
          k = to_count_.front();
          to_count_.pop_front();
          counts = true;
          ++counting_;
        } else {
          k = next_read_++;
          ++reading_;
        }
      }
      const std::int64_t first = k * per_run_;
      const std::int64_t rows = std::min(per_run_, end_row_ - first);
      std::uint8_t* buffer = buffers_[slot(k)].data();
      bool whole = true;
      if (counts) {
        for (std::int64_t r = 0; r < rows; ++r) mine.add(buffer + std::size_t(r) * row_bytes_, width_);
      } else {
        const std::size_t wanted = std::size_t(rows) * row_bytes_;
        std::size_t got = 0;
        whole = files_.read_at(file_, first_offset_ + std::uint64_t(first) * row_bytes_, buffer, wanted, got) == 0 &&
                got == wanted;
      }
      {
        const std::lock_guard<std::mutex> hold(lock_);
        if (counts) {
          --counting_;
          counted_[slot(k)] = k;  // the buffer may take run k + window_
        } else {
          --reading_;
          if (whole) {
            read_[slot(k)] = k;
          } else if (failed_ < 0 || k < failed_) {
            failed_ = k;
          }
        }
      }
      changed_.notify_all();
    }
  }
  // Under lock_: the next run may be read (its buffer's last run counted).
  bool may_read() const {
    if (reading_stopped_ || failed_ >= 0 || next_read_ >= runs_) return false;
    return next_read_ < window_ || counted_[slot(next_read_)] == next_read_ - window_;
  }

  FileSystem& files_;
  const FileHandle file_;
  const std::int64_t width_;
  const std::size_t row_bytes_;
  const std::uint64_t first_offset_;
  const std::int64_t per_run_, end_row_, runs_;
  const std::int64_t window_;  // runs read and not yet counted, at most
  std::vector<std::vector<std::uint8_t>> buffers_;  // run k in buffers_[k % window_]
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::int64_t> read_ = std::vector<std::int64_t>(std::size_t(window_), -1);  // the run each buffer holds
  std::vector<std::int64_t> counted_ = std::vector<std::int64_t>(std::size_t(window_), -1);  // the last run counted in each buffer
  std::deque<std::int64_t> to_count_;
  std::int64_t next_read_ = 0;
  std::int64_t failed_ = -1;  // the first run not read whole
  int counting_ = 0, reading_ = 0;
  bool reading_stopped_ = false, ending_ = false;
  std::vector<IndexCounts> counts_;  // one table set a helper
  std::vector<std::thread> threads_;
};

// At most this many helpers read and count.
constexpr int kMostCensusHelpers = 4;

// How many helpers may read and count the census of `runs` runs of rows:
// none for a worker of a batch run (the other files have the other cores)
// or an image of one run; else the CPUs the process has beside this one.
int census_helpers(const FileState& state, std::int64_t runs) {
  if (state.shown_on == nullptr || runs < 2) return 0;
  const int cpus = state.shown_on->pc->available_cpus();
  return int(std::min<std::int64_t>({std::int64_t(cpus) - 1, kMostCensusHelpers, runs - 1}));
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

// The pass over the rows with helpers reading and counting: each run is
// taken in order (its first uses, then each row reported as one pass alone
// reports it); from a run the helpers could not read whole on, the rows are
// read and counted here, as one pass does, so a failure or a cut is met at
// the same row. False when no helper could start.
bool census_with_helpers(FileState& state, ColourTables& tables, Census8& census, IndexCounts& counts,
                         std::array<bool, 256>& index_seen, std::array<bool, 256>& colour_seen) {
  const auto width = std::int64_t(state.src_width);
  const auto height = std::int64_t(state.src_height);
  const auto row_bytes = std::size_t(state.src_row_bytes);
  const std::int64_t per_run = std::max<std::int64_t>(1, std::int64_t((SourceRows::kRunBytes + row_bytes - 1) / row_bytes));
  const std::int64_t runs = (height + per_run - 1) / per_run;
  const int helpers = census_helpers(state, runs);
  if (helpers == 0) return false;
  CensusHelpers pool(state, helpers, per_run, height);
  if (pool.started() == 0) return false;
  std::int64_t own_from = runs;  // the first run read here
  for (std::int64_t k = 0; k < runs && state.abort_flag == 0; ++k) {
    const std::uint8_t* rows = pool.wait_read(k);
    if (rows == nullptr) {
      own_from = k;
      break;
    }
    const std::int64_t first = k * per_run, count = std::min(per_run, height - first);
    for (std::int64_t r = 0; r < count; ++r)
      note_first_uses(rows + std::size_t(r) * row_bytes, width, tables, census, index_seen, colour_seen);
    pool.count(k);
    for (std::int64_t r = first; r < first + count; ++r) {
      report_percent(state, percent_of(double(r + 1), state.src_height));
      if (state.abort_flag != 0) break;
    }
  }
  if (own_from < runs && state.abort_flag == 0) {
    SourceRows rest(state, 1, state.row_buffers[1], height);
    for (std::int64_t r = own_from * per_run; r < height; ++r) {
      const std::uint8_t* px = rest.row(r);
      counts.add(px, width);
      note_first_uses(px, width, tables, census, index_seen, colour_seen);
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
