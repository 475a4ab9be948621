// SourceRows: the stored rows of one open source read in runs, for every
// operation that walks the rows of its sources from bottom to top.
//
// A run is at least kRunBytes of whole rows, read with one call: the host
// file layer hands a read of that size straight to the system, where smaller
// reads are copied out of its window, and a run starts at the same place
// within a 64-byte cache line as its file offset, so the copy out of the
// file's pages is fastest. Within the 4096-byte page, the runs of slot k lie
// (k - 1) * kSlotStagger bytes further on than their file offset: the members
// of a mix are read row by row in step, and rows of the same number would
// otherwise lie at the same place within their pages and compete for the
// same few sets of the processor's first-level cache. Row r holds the same
// bytes as read_source_row(state, slot, r, ...): bfOffBits + r *
// src_row_bytes of state.src_header, the missing padding of the last row as
// zeros; a source found cut throws SourceCut (open_and_check.h). After a run
// that fails to read, the rows are
// read one at a time, so that the failure is reported at its row.
//
//   SourceRows rows(state, 1, state.row_buffers[1], height);
//   for (std::int64_t r = 0; r < height; ++r) {
//     const std::uint8_t* in = rows.row(r);  // src_row_bytes bytes
//     ...
//   }
//
// `state` is the FileState of the file (core/file_state.h).
// Rows are asked for in increasing order (a row before the current run starts
// a new run there). `group` consecutive rows can be asked for at once
// (rows(first, count), count <= group): they lie one behind the other in
// memory, and a run never splits them. The memory is `buffer`, grown to one
// run and an alignment margin; a pointer stays valid until the next call.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace tavir {

struct FileState;

class SourceRows {
 public:
  static constexpr std::size_t kRunBytes = 128 * 1024;

  // Rows 0 to end_row - 1 of src_file[slot] may be asked for.
  SourceRows(FileState& state, int slot, std::vector<std::uint8_t>& buffer, std::int64_t end_row,
             std::int64_t group = 1);

  const std::uint8_t* rows(std::int64_t first, std::int64_t count);
  const std::uint8_t* row(std::int64_t r) { return rows(r, 1); }

 private:
  static constexpr std::size_t kAlign = 4096;
  static constexpr std::size_t kSlotStagger = 320;  // five cache lines
  void load(std::int64_t first, std::int64_t count);

  FileState& state_;
  int slot_;
  std::size_t row_bytes_;
  std::int64_t end_row_;
  std::int64_t per_run_ = 1;
  std::uint8_t* aligned_ = nullptr;
  std::uint8_t* run_ = nullptr;
  std::int64_t first_ = 0;
  std::int64_t count_ = 0;
  bool one_at_a_time_ = false;
};

// HelperRuns: the runs of src_file[1] that SourceRows reads (the same rows
// from the same offsets), read by helper threads a few runs ahead of the
// caller, several at once (FileSystem::read_at), each run worked on by the
// helper that read it (`work`: counting its pixels, mapping it into an
// output the caller keeps for the run's slot). The caller takes the runs in
// order (take), uses what the work left in the slot and gives the slot back
// (done_with). A run the helpers cannot read whole (a read that fails, a
// file cut meanwhile, the missing padding of the last row) and every run
// after it are the caller's to read as SourceRows reads them, so that every
// failure is met at the row and in the order one thread meets it; no run
// after it is worked on. While it exists, src_file[1] belongs to it.
//
// For a file worked on alone (state.shown_on set: no worker of a batch run
// has the machine's other cores) with CPUs to spare and several runs:
// helpers_for says how many helpers (0: none, read as SourceRows does).
//
//   const int helpers = HelperRuns::helpers_for(state, height, 4);
//   HelperRuns runs(state, height, helpers, [&](int slot, const std::uint8_t* rows, std::int64_t count) {...});
//   for (std::int64_t k = 0; k < runs.runs(); ++k) {
//     int slot = 0;
//     const std::uint8_t* rows = runs.take(k, slot);
//     if (rows == nullptr) { ... rows from k * runs.per_run() on through SourceRows ...; break; }
//     ... use slot k's output ...; runs.done_with(k);
//   }
class HelperRuns {
 public:
  using Work = std::function<void(int slot, const std::uint8_t* rows, std::int64_t count)>;

  // The rows a run holds for the rows of `state`: SourceRows reads runs of
  // this length too (of `group` rows where that is longer).
  static std::int64_t rows_a_run(const FileState& state);
  // Helpers for a pass over `end_row` rows: at most `most`, one less than
  // the CPUs of the process, one less than the runs; 0 for a worker of a
  // batch run or a single run.
  static int helpers_for(const FileState& state, std::int64_t end_row, int most);

  HelperRuns(FileState& state, std::int64_t end_row, int helpers, Work work);
  ~HelperRuns();
  HelperRuns(const HelperRuns&) = delete;
  HelperRuns& operator=(const HelperRuns&) = delete;

  int started() const { return int(threads_.size()); }  // 0: the caller reads everything
  std::int64_t per_run() const { return per_run_; }
  std::int64_t runs() const { return runs_; }
  int slots() const { return int(window_); }  // outputs the work needs, one a slot
  // Waits until run k is read and worked on: its rows (and `slot`), or
  // nullptr when it is the caller's to read (it and every later run).
  const std::uint8_t* take(std::int64_t k, int& slot);
  // The slot of run k may take run k + slots().
  void done_with(std::int64_t k);

 private:
  std::size_t slot_of(std::int64_t k) const { return std::size_t(k % window_); }
  bool may_read() const;
  void run();

  FileSystem& files_;
  const FileHandle file_;
  const std::size_t row_bytes_;
  const std::uint64_t first_offset_;
  const std::int64_t end_row_, per_run_, runs_, window_;
  Work work_;
  std::vector<std::vector<std::uint8_t>> buffers_;  // run k's rows in buffers_[k % window_]
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::int64_t> ready_;     // the run each slot holds, read and worked on (-1: none)
  std::vector<std::int64_t> released_;  // the last run each slot was given back for (-1: none)
  std::int64_t next_read_ = 0;
  std::int64_t failed_ = -1;  // the first run not read whole
  bool stopped_ = false;      // no run is read any more
  int busy_ = 0;              // helpers reading and working on a run
  bool ending_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace tavir
