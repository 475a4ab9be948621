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

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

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

// RowsAhead: the rows of src_file[1] as SourceRows gives them, the runs
// read by a helper thread a few runs ahead of the caller, so that reading
// the next rows and working on these go on at once. For a file worked on
// alone (state.shown_on set: no worker of a batch run has the machine's
// other cores) with CPUs to spare and rows of several runs; otherwise, and
// from the first run the helper cannot read whole (a read that fails or
// comes back short: a source cut meanwhile, the missing padding of the last
// row), the caller reads as SourceRows does, so every failure is met at the
// row and in the order one thread meets it. While it exists, src_file[1]
// belongs to it (the caller reads nothing else of that file); rows are
// asked for one at a time, in increasing order.
//
//   RowsAhead rows(state, state.row_buffers[1], height);
//   for (std::int64_t r = 0; r < height; ++r) work(rows.row(r));
class RowsAhead {
 public:
  RowsAhead(FileState& state, std::vector<std::uint8_t>& buffer, std::int64_t end_row);
  ~RowsAhead();
  RowsAhead(const RowsAhead&) = delete;
  RowsAhead& operator=(const RowsAhead&) = delete;

  const std::uint8_t* row(std::int64_t r);

 private:
  struct Ahead;
  void read_ahead();

  FileState& state_;
  SourceRows rows_;  // the caller's own reading: before the helper, and after it gives up
  std::unique_ptr<Ahead> ahead_;
};

}  // namespace tavir
