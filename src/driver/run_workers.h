// Several files of a batch run at once, with the result of one file after
// another: parallel inside, ordered outside.
//
// run_workers(run, targets, workers): works on slots 1 to run.file_count
// (targets[i] the target of slot i, worked out before) with `workers`
// threads and commits them on the calling (main) thread in list order;
// true when every file was done. The run is read-only while it goes.
// There are never more workers than the process may hold files open for
// (workers_for_open_files: `ulimit -n 16` leaves four); with room for one
// only, the files go one after another on the calling thread.
//
//   - Workers take slots from one queue, in order, at most kLookahead x
//     workers ahead of the oldest slot not yet committed: so many files
//     hold an open (unnamed) target and their kept output at once, however
//     long the list. Each runs work_on_file on a FileState of its own with
//     its output kept (core/file_state.h) and passes its work buffers on to
//     its next file, so memory is the workers' buffers, not the list's.
//   - The committer takes the slots in order: when slot i is worked, it
//     puts its target in place (FileSystem::put_in_place: linked under its
//     name), shows what the file kept and commits it (commit_file: the
//     target closed, which then only closes it; the console line ended; the
//     Esc line). A target therefore appears only once every earlier file is
//     committed. When no key can come (Platform::keys_may_come: standard
//     input is no terminal), the workers put the targets in place
//     themselves, in the same order (the worker whose slot is next in line
//     links the target of every slot done behind it, one worker at a
//     time), and the committer only shows each file's output: a target
//     still appears only after every earlier one, and a refused or failed
//     slot ends the placing there. Standard output and standard error get the bytes that one
//     file after another gives (the progress steps replayed as recorded);
//     on a terminal the progress of the oldest file not committed is shown
//     while it runs (its steps as they come, a run of them shown as the last).
//   - Stopping: a refused source at slot k (its message shown), a runtime
//     error kept by the worker of slot k (its messages shown, then the same
//     error raised on the main thread: the program ends with its status),
//     or Esc, read by the committer between waits while slot k is the
//     oldest: the stop flag is set, which every worker reads between rows
//     as the serial run reads Esc, no slot after k is taken, slot k is
//     committed as it ends (after Esc: its target holds the rows written so
//     far, a complete one stays complete, and the Esc line names it), and
//     the targets of the slots after k are discarded without ever having a
//     name. Any failure of the committer itself stops and discards the same
//     way before it goes on up.
//   - A full disk (kDiskFull: no room, a quota, the size limit) met by slot
//     k, on a worker or when its target is put in place, may come of the
//     room that the unnamed targets of the other slots hold, where one file
//     after another would have had it: it decides nothing until slot k is
//     the oldest. Then the workers stop, the targets of the slots after k
//     are discarded (their room given back), slot k is done again alone on
//     the calling thread (shown at once: one file after another from its
//     first step), and the workers go on from slot k + 1 (a fresh pipeline,
//     which meets the same rule). The list therefore stops at the file where
//     one file after another stops, with its message, whatever the workers
//     had made meanwhile. After an Esc read for slot k it is not done
//     again: slot k stops there for the Esc, its old target as it was.
//
// A worker uses the file services only (Platform::files()); the console,
// the keyboard and host_name stay on the main thread.
#pragma once

#include <string>
#include <vector>

namespace tavir {

struct ProgramState;

// At most this many slots per worker are taken and not yet committed.
inline constexpr int kLookahead = 2;

// The files a run of `workers` workers holds open at most: the target of
// every slot taken and not committed (kLookahead a worker) and the source
// of each slot being worked on; and one more that the file services may
// open meanwhile (a directory read again).
inline constexpr int kOpenFilesPerWorker = kLookahead + 1;
inline constexpr int kSpareOpenFiles = 1;

// The workers that fit `room` more open files (Platform::open_file_room):
// at most `workers`, at least 1 (one file after another holds a source and
// its target, as it always did).
int workers_for_open_files(int workers, int room);

bool run_workers(ProgramState& run, const std::vector<std::string>& targets, int workers);

// Where the workers are, for tests that make a moment of the run happen in
// a fixed order (a later file worked while an earlier one waits for Esc).
// Set run.worker_hooks; the calls come from the threads named.
struct WorkerHooks {
  virtual ~WorkerHooks() = default;
  virtual void worked(int /*slot*/) {}  // a worker: the file's work is done
  virtual void stopping() {}            // the committer: the stop flag is set
};

}  // namespace tavir
