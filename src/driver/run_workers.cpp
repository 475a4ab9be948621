#include "driver/run_workers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/file_state.h"
#include "core/program_state.h"
#include "driver/process_file.h"
#include "platform/text/scan_codes.h"
#include "report/progress.h"
#include "report/runtime_error.h"

namespace tavir {
namespace {

// How often the committer looks at a terminal while the oldest file runs:
// its progress line and a key.
constexpr auto kTerminalLook = std::chrono::milliseconds(40);
// Without a terminal or keys, the committer is woken when this many slots
// are ready to show (or the last ones are): one wake-up for several files.
// At most the window of the smallest pipeline (kLookahead x 2 workers), so
// that the slots it waits for can always be taken.
constexpr int kCommitBatch = 4;
static_assert(kCommitBatch <= 2 * kLookahead);

// One file of the list on its way.
struct Slot {
  std::unique_ptr<FileState> state;  // made when a worker takes the slot
  FileOutcome worked = FileOutcome::refused;
  std::exception_ptr failure;        // what ended the worker's run (or placing) of the file
  bool done = false;                 // the worker is through with it
  bool placed = false;               // its target is in place, or it never will be
};

// Closes what a file still holds without finishing anything: its sources,
// and its target, which is discarded (it never gets a name). Never fails.
void abandon(FileState& state) {
  for (FileHandle& handle : state.src_file)
    if (handle != kNoFile) {
      state.files->close(handle);
      handle = kNoFile;
    }
  if (state.dst_file != kNoFile) {
    state.files->discard(state.dst_file);
    state.dst_file = kNoFile;
  }
}

// How the workers' part of a run ended.
struct Ended {
  bool every_file_done = false;
  // A slot whose disk full was met beside the unnamed targets of other
  // files: every earlier slot is committed, and the slot is to be done
  // again alone once the later ones are thrown away (0: none).
  int again_alone = 0;
};

// The slots from `first` on (every earlier one committed before).
class Pipeline {
 public:
  Pipeline(ProgramState& run, const std::vector<std::string>& targets, int workers, int first)
      : run_(run), targets_(targets), count_(run.file_count), window_(kLookahead * workers),
        files_(run.pc->files()), place_on_workers_(!run.pc->keys_may_come()),
        progress_names_(std::size_t(count_) + 1), slots_(std::size_t(count_) + 1), next_(first), last_(count_),
        committed_(first - 1), placed_(first - 1) {
    for (int slot = first; slot <= count_; ++slot) progress_names_[std::size_t(slot)] = progress_name_of(run, slot);
  }
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  // Whatever way the run ends, the workers stop and what was not committed
  // is discarded.
  ~Pipeline() {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      last_ = 0;
      placing_stopped_ = true;
    }
    stop_.store(true);
    room_.notify_all();
    for (std::thread& thread : threads_) thread.join();
    for (int slot = committed_ + 1; slot <= count_; ++slot)
      if (FileState* state = slots_[std::size_t(slot)].state.get()) abandon(*state);
  }

  // Starts up to `workers` threads; returns how many run.
  int start(int workers) {
    for (int i = 0; i < workers; ++i) {
      try {
        threads_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        break;  // the host gives no more threads: fewer workers
      }
    }
    return int(threads_.size());
  }

  Ended commit_all() {
    const bool live = run_.pc->console_is_terminal();
    bool esc = false;
    for (int slot = committed_ + 1; slot <= count_;) {
      // The slots ready to commit from here on: at least this one (waited
      // for), and every one ready behind it, taken with one look.
      const int upto = wait_for(slot, live, esc);
      for (; slot <= upto; ++slot) {
        Slot& s = slots_[std::size_t(slot)];
        FileState& state = *s.state;
        // When keys may come, the target is put in place here, on the
        // committer, as the workers would: a disk full met there is no
        // more final than theirs.
        if (!place_on_workers_ && !s.failure && s.worked == FileOutcome::done) put_target_in_place(s);
        if (s.failure && state.runtime_error == kDiskFull) {
          if (!esc) {
            // Met while later files held room too: not this file's last word.
            committed(slot - 1);
            return {false, slot};
          }
          // Esc came for this file first: it stops here, its old target as
          // it was (the new one went with the failure), as after an Esc
          // before its first row.
          s.failure = nullptr;
          s.worked = FileOutcome::stopped;
        }
        if (live) show_kept(run_, state, true);
        if (s.failure) {
          show_kept(run_, state);
          stop_after(slot);
          std::rethrow_exception(s.failure);  // the program ends as it would one file after another
        }
        const FileOutcome outcome = commit_file(run_, state, s.worked, esc);
        if (outcome != FileOutcome::done) {
          committed(slot);
          stop_after(slot);
          return {};
        }
      }
      committed(upto);
    }
    return {true, 0};
  }

 private:
  // Slots 1 .. slot are committed: their records go, and the waiting
  // workers are woken together once there is a slot for each of them, not
  // one wake-up a file. (The slot the committer waits for is always taken
  // already: with nothing taken the whole window is free.)
  void committed(int slot) {
    bool wake = false;
    {
      const std::lock_guard<std::mutex> hold(lock_);
      for (int k = committed_ + 1; k <= slot; ++k) slots_[std::size_t(k)].state.reset();
      committed_ = slot;
      const int room = committed_ + window_ - (next_ - 1);
      wake = waiting_ > 0 && room >= waiting_;
    }
    if (wake) room_.notify_all();
  }

  bool ready(const Slot& s) const { return place_on_workers_ ? s.placed : s.done; }

  // Waits until the worker of `slot` is through with it (and, when the
  // workers put the targets in place, until it is placed); returns the last
  // slot from `slot` on that is ready too. One key is read at the slot's
  // turn and at every wake-up after it (Esc stops the run at this slot); on
  // a terminal the slot's progress is shown as it comes. Otherwise the
  // committer sleeps until a few slots are ready (kCommitBatch, or the last
  // one there is), so that it is not woken for every file.
  int wait_for(int slot, bool live, bool& esc) {
    Slot& s = slots_[std::size_t(slot)];
    const bool batched = !live && place_on_workers_;
    for (;;) {
      std::unique_lock<std::mutex> hold(lock_);
      if (lost_) std::rethrow_exception(lost_);
      const bool done = ready(s);
      FileState* state = s.state.get();
      if (batched) {
        if (done) {
          int upto = slot;
          while (upto < count_ && ready(slots_[std::size_t(upto) + 1])) ++upto;
          return upto;
        }
        // Woken when the placing reaches wake_at_ or ends.
        wake_at_ = std::min(slot + kCommitBatch - 1, std::min(count_, last_));
        worked_.wait(hold, [&] { return ready(s) || lost_ || placing_ended(); });
        wake_at_ = 0;
        continue;
      }
      hold.unlock();
      if (live && state != nullptr) show_kept(run_, *state, true);
      if (!esc && !place_on_workers_) {
        if (is_esc(run_.pc->poll_key())) {
          esc = true;
          stop_after(slot);
        }
      }
      if (done) return slot;  // each slot in turn: a key is read at its turn
      hold.lock();
      if (ready(s) || lost_) continue;
      if (live) {
        worked_.wait_for(hold, kTerminalLook);
      } else {
        worked_.wait(hold);
      }
    }
  }

  // Under lock_: no slot after placed_ will be placed (a stop, the end).
  bool placing_ended() const { return placing_stopped_ && !placing_; }

  // No slot after `slot` is taken any more, and the workers stop between
  // rows. `slot` itself is still taken if no worker has it yet.
  void stop_after(int slot) {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      last_ = std::min(last_, slot);
    }
    stop_.store(true);
    room_.notify_all();
    if (run_.worker_hooks != nullptr) run_.worker_hooks->stopping();
  }

  // The outcome of a slot a worker is through with.
  struct Worked {
    int slot = 0;  // 0: none
    FileOutcome outcome = FileOutcome::refused;
    std::exception_ptr failure;
  };

  // A worker thread: takes slot after slot until none is left to take. The
  // outcome of one slot and the taking of the next are one step under the
  // lock.
  void work() {
    try {
      FileState buffers;  // this thread's work buffers, passed from file to file
      Worked worked;
      std::unique_ptr<FileState> owned;
      for (;;) {
        if (!owned) owned = std::make_unique<FileState>();
        bool place = false, awaited = false;
        int slot = 0;
        {
          std::unique_lock<std::mutex> hold(lock_);
          if (worked.slot != 0) record(worked, place, awaited);
          worked.slot = 0;
          // Whom the record concerns is told (or the placing done) before
          // this worker may wait for room.
          if (!place && !awaited) {
            ++waiting_;
            room_.wait(hold, [this] { return next_ > last_ || next_ <= committed_ + window_; });
            --waiting_;
            if (next_ <= last_) {
              slot = next_++;
              owned->slot = slot;
              slots_[std::size_t(slot)].state = std::move(owned);
            }
          }
        }
        if (awaited) worked_.notify_one();
        if (place) place_in_order();
        if (place || awaited) continue;
        if (slot == 0) return;
        worked = work_on(*slots_[std::size_t(slot)].state, buffers);
      }
    } catch (...) {
      // Outside the work on a file (no memory for its record): the run
      // cannot go on in order.
      const std::lock_guard<std::mutex> hold(lock_);
      if (!lost_) lost_ = std::current_exception();
      worked_.notify_all();
    }
  }

  // Under lock_: the slot is worked. With the workers placing, the worker
  // whose slot is next in line and finds nobody placing places it and
  // whatever is done behind it (`place`); else the committer is woken when
  // it waits for this slot (`awaited`).
  void record(const Worked& worked, bool& place, bool& awaited) {
    Slot& s = slots_[std::size_t(worked.slot)];
    s.worked = worked.outcome;
    s.failure = worked.failure;
    s.done = true;
    if (place_on_workers_) {
      place = !placing_ && worked.slot == placed_ + 1;
      placing_ = placing_ || place;
    } else {
      awaited = worked.slot == committed_ + 1;
    }
  }

  Worked work_on(FileState& state, FileState& buffers) {
    state.files = &files_;
    state.stop = &stop_;
    state.target_name = targets_[std::size_t(state.slot)];
    state.progress_name = progress_names_[std::size_t(state.slot)];
    pass_buffers(buffers, state);
    Worked out;
    out.slot = state.slot;
    try {
      const FileStep step(files_);
      out.outcome = work_on_file(run_, state);
      // The target's last bytes reach the host here, on the worker (length
      // writes what is buffered), so that putting it in place only links
      // it; a failure is the one closing it would have met.
      std::uint64_t bytes = 0;
      if (state.dst_file != kNoFile)
        if (const int error = files_.length(state.dst_file, bytes); error != 0)
          on_runtime_error(state, error, kAtCloseFile, state.target_name);
    } catch (...) {
      out.failure = std::current_exception();
      abandon(state);
    }
    pass_buffers(state, buffers);
    if (run_.worker_hooks != nullptr) run_.worker_hooks->worked(state.slot);
    return out;
  }

  // With no key to wait for, the targets are put in place by the workers,
  // in list order: one worker at a time (the one that found its slot next
  // in line) closes the target of every slot that is done, in turn, so
  // that a target is linked only after every earlier one. A slot that was
  // refused or failed, or whose target cannot be put in place, ends the
  // placing: no later target ever gets its name. The committer then only
  // shows each file's output, in the same order, woken when the placing
  // reaches the slot it waits for (wake_at_) or ends.
  void place_in_order() {
    Slot* s = nullptr;
    {
      const std::lock_guard<std::mutex> hold(lock_);
      s = next_to_place();
    }
    while (s != nullptr) {
      const bool placeable = !s->failure && s->worked == FileOutcome::done;
      if (placeable) put_target_in_place(*s);
      bool wake = false;
      {
        const std::lock_guard<std::mutex> hold(lock_);
        ++placed_;
        s->placed = true;
        if (!placeable || s->failure) placing_stopped_ = true;
        s = next_to_place();
        wake = wake_at_ != 0 && (placed_ >= wake_at_ || placing_ended());
      }
      if (wake) worked_.notify_one();
    }
  }

  // Links the target of a worked slot under its name; the committer closes
  // it (the slowest part of it off the path every later target waits on).
  // A failure is the slot's, as one met while it was worked on: its
  // message kept, shown when its turn comes.
  void put_target_in_place(Slot& s) {
    FileState& state = *s.state;
    try {
      if (state.dst_file != kNoFile)
        if (const int error = files_.put_in_place(state.dst_file); error != 0) {
          state.dst_file = kNoFile;  // gone with the failure
          on_runtime_error(state, error, kAtCloseFile, state.target_name);
        }
    } catch (...) {
      s.failure = std::current_exception();
      abandon(state);
    }
  }

  // Under lock_: the slot to place next, or nullptr (and the placing given
  // up) when it is not done yet or the placing has stopped.
  Slot* next_to_place() {
    const int next = placed_ + 1;
    if (placing_stopped_ || next > count_ || !slots_[std::size_t(next)].done) {
      if (next > count_) placing_stopped_ = true;
      placing_ = false;
      return nullptr;
    }
    return &slots_[std::size_t(next)];
  }

  ProgramState& run_;
  const std::vector<std::string>& targets_;
  const int count_;
  const int window_;
  FileSystem& files_;
  // No key can come: the workers put the targets in place (place_in_order).
  const bool place_on_workers_;
  std::vector<std::string> progress_names_;  // FileState::progress_name of each slot
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::condition_variable worked_;  // the committer waits for a worked slot
  std::condition_variable room_;    // the workers wait for a slot to take
  std::vector<Slot> slots_;         // 1 .. count_
  std::exception_ptr lost_;         // a worker ended outside a file
  int waiting_ = 0;                 // workers waiting for a slot to take
  int next_;                        // the next slot to take
  int last_;                        // no slot after it is taken
  int committed_;                   // slots 1 .. committed_ are committed
  int placed_;                      // slots 1 .. placed_ are placed (place_on_workers_)
  int wake_at_ = 0;                 // the committer sleeps until placed_ reaches it (0: it does not)
  bool placing_ = false;            // a worker is placing
  bool placing_stopped_ = false;    // no slot after placed_ is placed any more
  std::vector<std::thread> threads_;
};

}  // namespace

int workers_for_open_files(int workers, int room) {
  return std::min(workers, std::max(1, (room - kSpareOpenFiles) / kOpenFilesPerWorker));
}

bool run_workers(ProgramState& run, const std::vector<std::string>& targets, int workers) {
  // No worker may meet a limit of open files that one file after another
  // would not meet.
  workers = workers_for_open_files(workers, run.pc->open_file_room());
  if (workers < 2) return process_one_after_another(run, targets);
  for (int first = 1;;) {
    int again = 0;
    {
      const int now = std::min(workers, run.file_count - first + 1);
      if (now < 2) return process_one_after_another(run, targets, first);
      Pipeline pipeline(run, targets, now, first);
      if (pipeline.start(now) == 0) return process_one_after_another(run, targets, first);
      const Ended ended = pipeline.commit_all();
      if (ended.again_alone == 0) return ended.every_file_done;
      again = ended.again_alone;
    }
    // The pipeline is gone, and with it the targets of the later slots and
    // the room they held: the file meets the disk as one file after another
    // meets it, and the workers go on behind it.
    if (!process_one_after_another(run, targets, again, again)) return false;
    if (again == run.file_count) return true;
    first = again + 1;
  }
}

}  // namespace tavir
