// The per-file driver, shared by the batch run and the interactive menu.
// It owns the FileState of each file (core/file_state.h); the run
// (ProgramState) gives the operation, its settings and the file list.
//
// process_file_list(run): slots 1 to file_count, stopping after a file that
// was refused or stopped by Esc; true when every file was done. With one
// worker (the interactive mode, a single file, --jobs=1) one file after
// another on the main thread (process_one_after_another: process_file for
// each slot, no thread at all); else on several workers (run_workers.h),
// with the same result. Interactive mode fills slot 1 and calls it the
// same way.
//
// With several files, process_file_list first refuses the run ("Source and
// target are the same file", nothing written) when the target of any slot
// is the same file as any listed source: `'*.*'` over pic.bmp and pic.dib
// leaves pic.dib alone; and ("Two sources have the same target") when two
// slots name one target (same.bmp and SAME.bmp, pic.bmp and pic.bm2), which
// would keep only the last result. Standard error names the target.
//
// process_file(run, state): the file of state.slot (its target_name set by
// the caller), in two halves that worker threads run apart:
//   work_on_file(run, state): source_name = file_names[slot] (trailing
//     blanks dropped), opened as the file its listing found (source_host =
//     file_hosts[slot]: no alias that moves meanwhile can swap files);
//     open_and_check (a refused source: its message
//     through show_message, and FileOutcome::refused); the operation of the
//     dispatch table (a source found cut while it is read is refused there
//     as if short from the start: run_reading_sources); the source closed
//     and the target settled (settle_target: after Esc a valid image of the
//     rows written, or none before the first row), not yet closed.
//   commit_file(run, state, worked, esc): shows what the file kept
//     (show_kept); the target closed, which puts it in place (or only
//     closes it when the workers' committer linked it first); in batch mode
//     the console line ended (an empty line when nothing was on it), and
//     after an Esc (read for this file, or `esc`) one line on standard error
//     naming the source and what became of the target.
//
// target_for(run, i): with one file the target as the user gave it; with
// several, the entry path (platform.h) of <source host name (as its
// listing found it), last extension replaced>.dib in the source's
// directory, so "holiday photo.bmp" gives "holiday photo.dib" (never the
// alias, which may name another file next time), and "a\..\b.bmp" gives
// the file "a\..\b.dib" beside it: every byte of the host name is a byte of
// that one name.
#pragma once

#include <string>
#include <vector>

namespace tavir {

struct FileState;
struct ProgramState;

inline constexpr char kSameTarget[] = "Two sources have the same target";

enum class FileOutcome {
  done,     // the target is complete and in place
  refused,  // the source was refused: the list stops, no target
  stopped,  // stopped by Esc: the list stops
};

bool process_file_list(ProgramState& run);
// The files one after another on the main thread (targets[i]: slot i's),
// slots first to last (0: to the end of the list).
bool process_one_after_another(ProgramState& run, const std::vector<std::string>& targets, int first = 1,
                               int last = 0);
FileOutcome process_file(ProgramState& run, FileState& state);
FileOutcome work_on_file(const ProgramState& run, FileState& state);
FileOutcome commit_file(ProgramState& run, FileState& state, FileOutcome worked, bool esc);
std::string target_for(ProgramState& run, int slot);
// target_for for many slots of a list of several files, each directory
// worked out once.
class TargetNames {
 public:
  explicit TargetNames(ProgramState& run) : run_(run) {}
  std::string of(int slot);

 private:
  ProgramState& run_;
  bool known_ = false;
  std::string prefix_;     // the part of a source before its name
  std::string directory_;  // and the directory it gives
};
// The FileState::progress_name of a slot: its source in a run of several
// files whose console is a terminal, else "".
std::string progress_name_of(ProgramState& run, int slot);
// A host name with its last extension replaced by ".dib".
std::string dib_name(const std::string& host_name);

}  // namespace tavir
