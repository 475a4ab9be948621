/*
 * Turns row requests on an open bitmap into large block reads, on the calling thread or ahead of
 * it on helper threads. The single-threaded reader keeps one run in memory and loads another when
 * a request falls outside it. The threaded reader uses a ring of slots: a helper claims the next
 * run, fills and processes its slot without the lock and marks it ready; the caller takes runs in
 * order and releases each slot for reuse. One mutex and one condition variable guard that
 * bookkeeping.
 */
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
  // The same runs as HelperRuns reads, unless `group` asks for longer ones.
  per_run_ = std::max(group, HelperRuns::rows_a_run(state));
  // One kAlign covers moving the base up to a page boundary, the other the shift of up to 4095
  // bytes that load adds.
  grow_buffer(buffer, std::size_t(per_run_) * row_bytes_ + 2 * kAlign);
  std::uint8_t* base = buffer.data();
  aligned_ = base + (kAlign - reinterpret_cast<std::uintptr_t>(base) % kAlign) % kAlign;
  run_ = aligned_;
}

const std::uint8_t* SourceRows::rows(std::int64_t first, std::int64_t count) {
  // Both counters start at 0, so the first request loads.
  if (first < first_ || first + count > first_ + count_) load(first, count);
  return run_ + std::size_t(first - first_) * row_bytes_;
}

void SourceRows::load(std::int64_t first, std::int64_t count) {
  first_ = first;
  if (!one_at_a_time_) {
    // The last run stops at end_row_, but the requested count is always covered.
    const std::int64_t n = std::max(count, std::min(per_run_, end_row_ - first));
    const std::size_t bytes = std::size_t(n) * row_bytes_;
    const std::uint64_t offset =
        std::uint64_t(state_.src_header.bf_off_bits()) + std::uint64_t(first) * std::uint64_t(row_bytes_);
    // For slot 2 and file offset 1078 the run starts 1078 + 320 = 1398 bytes into the page.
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
    // This stays set for the life of the object, and from then on a load holds just the rows asked
    // for.
    one_at_a_time_ = true;
  }
  run_ = aligned_;
  for (std::int64_t i = 0; i < count; ++i) read_source_row(state_, slot_, first + i, run_ + std::size_t(i) * row_bytes_);
  count_ = count;
}

std::int64_t HelperRuns::rows_a_run(const FileState& state) {
  const auto row_bytes = std::size_t(std::max<std::int32_t>(state.src_row_bytes, 1));
  // Rounds up: 3000-byte rows give 44 rows a run, 132000 bytes.
  return std::max<std::int64_t>(1, std::int64_t((SourceRows::kRunBytes + row_bytes - 1) / row_bytes));
}

int HelperRuns::helpers_for(const FileState& state, std::int64_t end_row, int most) {
  if (state.shown_on == nullptr || state.src_row_bytes <= 0) return 0;
  const std::int64_t per_run = rows_a_run(state);
  const std::int64_t runs = (end_row + per_run - 1) / per_run;
  const int cpus = state.shown_on->pc->available_cpus();
  // With 100 rows of 3000 bytes (3 runs), 8 CPUs and most = 4, this gives min(7, 4, 2) = 2
  // helpers.
  return int(std::max<std::int64_t>(0, std::min<std::int64_t>({std::int64_t(cpus) - 1, most, runs - 1})));
}

// Two runs in flight a helper: one being worked on, one waiting its turn.
HelperRuns::HelperRuns(FileState& state, std::int64_t end_row, int helpers, Work work)
    : files_(*state.files), file_(state.src_file[1]),
      row_bytes_(std::size_t(std::max<std::int32_t>(state.src_row_bytes, 0))),
      first_offset_(state.src_header.bf_off_bits()), end_row_(end_row), per_run_(rows_a_run(state)),
      runs_((end_row + per_run_ - 1) / per_run_), window_(std::max(1, 2 * helpers)), work_(std::move(work)),
      ready_(std::size_t(window_), -1), released_(std::size_t(window_), -1) {
  if (helpers <= 0) return;
  buffers_.resize(std::size_t(window_));
  // Sized before any thread starts and not resized later, so helpers can use the slot pointers
  // without the lock.
  for (std::vector<std::uint8_t>& b : buffers_) grow_buffer(b, std::size_t(per_run_) * row_bytes_);
  for (int i = 0; i < helpers; ++i) {
    try {
      threads_.emplace_back([this] { run(); });
    } catch (const std::system_error&) {
      break;  // the host gives no more threads: fewer helpers
    }
  }
}

HelperRuns::~HelperRuns() {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    ending_ = true;
  }
  changed_.notify_all();
  // A helper in the middle of a run finishes its work first, so whatever the work writes to must
  // outlive this object.
  for (std::thread& thread : threads_) thread.join();
}

// Under lock_: the next run may be read (its slot given back for the run
// before it in that slot).
bool HelperRuns::may_read() const {
  if (stopped_ || failed_ >= 0 || next_read_ >= runs_) return false;
  // With a window of 8, run 11 uses slot 3 and must wait until run 3 has been released.
  return next_read_ < window_ || released_[slot_of(next_read_)] == next_read_ - window_;
}

void HelperRuns::run() {
  for (;;) {
    std::int64_t k = 0;
    {
      std::unique_lock<std::mutex> hold(lock_);
      changed_.wait(hold, [&] { return ending_ || may_read(); });
      if (ending_) return;
      // Claiming in ascending order under the lock means every run before a failed one is already
      // claimed and will still be completed or fail itself.
      k = next_read_++;
      ++busy_;
    }
    const std::int64_t first = k * per_run_;
    const std::int64_t count = std::min(per_run_, end_row_ - first);
    const std::size_t wanted = std::size_t(count) * row_bytes_;
    std::uint8_t* rows = buffers_[slot_of(k)].data();
    std::size_t got = 0;
    const bool whole =
        files_.read_at(file_, first_offset_ + std::uint64_t(first) * row_bytes_, rows, wanted, got) == 0 &&
        got == wanted;
    if (whole) work_(int(slot_of(k)), rows, count);
    {
      const std::lock_guard<std::mutex> hold(lock_);
      --busy_;
      if (whole) {
        ready_[slot_of(k)] = k;
      } else if (failed_ < 0 || k < failed_) {
        // Helpers finish out of order, so the lowest failed run is kept: if 5 fails before 4, this
        // ends at 4.
        failed_ = k;
      }
    }
    changed_.notify_all();
  }
}

const std::uint8_t* HelperRuns::take(std::int64_t k, int& slot) {
  slot = int(slot_of(k));
  if (threads_.empty()) return nullptr;
  std::unique_lock<std::mutex> hold(lock_);
  // Run k - window_ must have been given back before this call, or run k is never read and the
  // wait does not end.
  changed_.wait(hold, [&] { return ready_[slot_of(k)] == k || (failed_ >= 0 && failed_ <= k); });
  if (ready_[slot_of(k)] != k) {
    // From here the caller reads, once no helper reads any more.
    stopped_ = true;
    changed_.wait(hold, [&] { return busy_ == 0; });
    return nullptr;
  }
  return buffers_[slot_of(k)].data();
}

void HelperRuns::done_with(std::int64_t k) {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    released_[slot_of(k)] = k;
  }
  // Helpers and the caller wait on the same condition variable, so waking just one thread could
  // pick one that cannot proceed.
  changed_.notify_all();
}

}  // namespace tavir
