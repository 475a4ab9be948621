#include "bmp/source_rows.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "bmp/open_and_check.h"
#include "core/file_state.h"
#include "core/program_state.h"

namespace tavir {

SourceRows::SourceRows(FileState& state, int slot, std::vector<std::uint8_t>& buffer, std::int64_t end_row,
                       std::int64_t group)
    : state_(state), slot_(slot), row_bytes_(std::size_t(std::max<std::int32_t>(state.src_row_bytes, 0))),
      end_row_(end_row) {
  const auto least = std::int64_t(row_bytes_ == 0 ? 1 : (kRunBytes + row_bytes_ - 1) / row_bytes_);
  per_run_ = std::max<std::int64_t>({1, group, least});
  grow_buffer(buffer, std::size_t(per_run_) * row_bytes_ + 2 * kAlign);
  std::uint8_t* base = buffer.data();
  aligned_ = base + (kAlign - reinterpret_cast<std::uintptr_t>(base) % kAlign) % kAlign;
  run_ = aligned_;
}

const std::uint8_t* SourceRows::rows(std::int64_t first, std::int64_t count) {
  if (first < first_ || first + count > first_ + count_) load(first, count);
  return run_ + std::size_t(first - first_) * row_bytes_;
}

void SourceRows::load(std::int64_t first, std::int64_t count) {
  first_ = first;
  if (!one_at_a_time_) {
    const std::int64_t n = std::max(count, std::min(per_run_, end_row_ - first));
    const std::size_t bytes = std::size_t(n) * row_bytes_;
    const std::uint64_t offset =
        std::uint64_t(state_.src_header.bf_off_bits()) + std::uint64_t(first) * std::uint64_t(row_bytes_);
    run_ = aligned_ + (offset + std::uint64_t(slot_ - 1) * kSlotStagger) % kAlign;
    FileSystem& fs = *state_.files;
    const FileHandle file = state_.src_file[std::size_t(slot_)];
    std::size_t got = 0;
    int error = fs.seek(file, offset);
    if (error == 0) error = fs.read(file, run_, bytes, got);
    if (error == 0) {
      if (got < bytes) {
        require_source_bytes(state_, slot_, offset, bytes, got);
        std::memset(run_ + got, 0, bytes - got);  // the missing padding of the last row
      }
      count_ = n;
      return;
    }
    one_at_a_time_ = true;
  }
  run_ = aligned_;
  for (std::int64_t i = 0; i < count; ++i) read_source_row(state_, slot_, first + i, run_ + std::size_t(i) * row_bytes_);
  count_ = count;
}

namespace {

// Runs in flight: one the caller works on, the others read or being read.
constexpr int kRunsAhead = 3;

std::int64_t rows_a_run(std::size_t row_bytes) {
  return std::max<std::int64_t>(1, std::int64_t((SourceRows::kRunBytes + row_bytes - 1) / row_bytes));
}

}  // namespace

struct RowsAhead::Ahead {
  std::int64_t per_run = 1;
  std::int64_t runs = 0;
  std::int64_t end_row = 0;
  std::size_t row_bytes = 0;
  // Run k in runs_at[k % kRunsAhead], placed within its buffer as SourceRows
  // places a run (at its file offset's place within a 4096-byte line).
  std::vector<std::vector<std::uint8_t>> buffers;
  std::uint8_t* run_at(std::int64_t k) {
    std::uint8_t* base = buffers[std::size_t(k % kRunsAhead)].data();
    std::uint8_t* aligned = base + (kLine - reinterpret_cast<std::uintptr_t>(base) % kLine) % kLine;
    return aligned + (offset_of(k) % kLine);
  }
  std::uint64_t offset_of(std::int64_t k) const { return first_offset + std::uint64_t(k * per_run) * row_bytes; }
  std::uint64_t first_offset = 0;
  static constexpr std::size_t kLine = 4096;
  std::mutex lock;
  std::condition_variable changed;
  std::int64_t read = 0;       // runs 0 .. read - 1 are read
  std::int64_t released = 0;   // runs 0 .. released - 1 are done with
  std::int64_t given_up = -1;  // the first run the helper could not read whole (-1: none yet)
  bool stopping = false;
  std::int64_t current = -1;   // the run the caller works on
  bool caller_reads = false;   // from given_up on, the caller reads as SourceRows does
  std::thread helper;
};

RowsAhead::RowsAhead(FileState& state, std::vector<std::uint8_t>& buffer, std::int64_t end_row)
    : state_(state), rows_(state, 1, buffer, end_row) {
  const auto row_bytes = std::size_t(std::max<std::int32_t>(state.src_row_bytes, 0));
  if (state.shown_on == nullptr || row_bytes == 0 || state.shown_on->pc->available_cpus() < 2) return;
  const std::int64_t per_run = rows_a_run(row_bytes);
  const std::int64_t runs = (end_row + per_run - 1) / per_run;
  if (runs < 2) return;
  auto ahead = std::make_unique<Ahead>();
  ahead->per_run = per_run;
  ahead->runs = runs;
  ahead->end_row = end_row;
  ahead->row_bytes = row_bytes;
  ahead->first_offset = std::uint64_t(state.src_header.bf_off_bits());
  ahead->buffers.resize(kRunsAhead);
  for (std::vector<std::uint8_t>& b : ahead->buffers) grow_buffer(b, std::size_t(per_run) * row_bytes + 2 * Ahead::kLine);
  ahead_ = std::move(ahead);
  try {
    ahead_->helper = std::thread([this] { read_ahead(); });
  } catch (const std::system_error&) {
    ahead_.reset();  // no thread: the caller reads alone
  }
}

RowsAhead::~RowsAhead() {
  if (!ahead_) return;
  {
    const std::lock_guard<std::mutex> hold(ahead_->lock);
    ahead_->stopping = true;
  }
  ahead_->changed.notify_all();
  ahead_->helper.join();
}

// The helper: each run with one read, as SourceRows reads it, into the
// buffer that run k - kRunsAhead has left; it stops at the first run that
// does not come whole (the caller reads that one itself).
void RowsAhead::read_ahead() {
  Ahead& a = *ahead_;
  FileSystem& fs = *state_.files;
  const FileHandle file = state_.src_file[1];
  for (std::int64_t k = 0; k < a.runs; ++k) {
    {
      std::unique_lock<std::mutex> hold(a.lock);
      a.changed.wait(hold, [&] { return a.stopping || k - a.released < kRunsAhead; });
      if (a.stopping) return;
    }
    const std::int64_t first = k * a.per_run;
    const std::size_t wanted = std::size_t(std::min(a.per_run, a.end_row - first)) * a.row_bytes;
    std::size_t got = 0;
    const bool whole = fs.seek(file, a.offset_of(k)) == 0 && fs.read(file, a.run_at(k), wanted, got) == 0 &&
                       got == wanted;
    {
      const std::lock_guard<std::mutex> hold(a.lock);
      if (whole) {
        a.read = k + 1;
      } else {
        a.given_up = k;
      }
    }
    a.changed.notify_all();
    if (!whole) return;
  }
}

const std::uint8_t* RowsAhead::row(std::int64_t r) {
  if (!ahead_) return rows_.row(r);
  Ahead& a = *ahead_;
  const std::int64_t k = r / a.per_run;
  if (a.caller_reads) return rows_.row(r);
  if (k != a.current) {
    std::unique_lock<std::mutex> hold(a.lock);
    a.released = k;  // every run before it is done with
    a.changed.notify_all();
    a.changed.wait(hold, [&] { return a.read > k || a.given_up == k; });
    a.current = k;
    if (a.read <= k) {
      // From here the caller reads, and meets what the helper met (a cut,
      // a failure, the padding of the last row) where one thread meets it.
      a.caller_reads = true;
      hold.unlock();
      return rows_.row(r);
    }
  }
  return a.run_at(k) + std::size_t(r - k * a.per_run) * a.row_bytes;
}

}  // namespace tavir
