// FileState: the work on one file of a run, owned by the per-file driver.
// Where ProgramState is what the whole run shares (the operation, its
// settings, the file list), a FileState holds what belongs to one file: its
// names, headers and open files, its row lengths and sizes, its row and work
// buffers, whether it was stopped, and the console output it has not shown
// yet. Several files may be worked on at once, each by one thread that owns
// its FileState alone; nothing in it is shared with another file.
//
// Who writes each field (everyone else only reads):
//   driver/   the mode (files, shown_on, stop), slot, source_name,
//             source_host, target_name, progress_name; a FileState is made
//             fresh for every file
//   bmp/      headers, open files, row lengths, sizes, row_buffer
//             (open_and_check, copy_palette, settle_target, close_file)
//   mix/      member_names, the members' open files
//   the operations (resample/, convert/, cut/, mix/): the work buffers
//   report/   abort_flag, runtime_error and the kept output
//             (report_progress, show_message, on_runtime_error); nothing
//             else writes abort_flag
//
// Two modes, chosen by the driver:
//   shown_on set    the output is shown at once on the run's console or
//                   screen, and report_progress reads a key after every step
//                   (one file after another on the main thread: --jobs=1, a
//                   single file, the interactive mode);
//   shown_on null   a worker thread: the output is kept, in order, for the
//                   committer to show when the file's turn comes, and
//                   report_progress reads the stop flag instead of a key.
//
// Conventions as in ProgramState: flags 0 / -1, whole sizes as doubles,
// slot 0 of src_file unused.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/program_state.h"
#include "format/bmp_header.h"
#include "platform/platform.h"

namespace tavir {

// One piece of console output of a file, kept until it may be shown.
struct ConsoleStep {
  enum class Kind : std::uint8_t {
    progress,  // a progress text on the open console line (report_progress)
    line,      // a console line of its own (console_line)
    error,     // "tavir: NAME: text (reason)" on standard error (error_line)
    refusal,   // the console line and the error line of a refusal (refusal_lines)
    beep,
  };
  Kind kind = Kind::line;
  std::string text;
  std::string name;    // error, refusal: the DOS name the line names; progress: the file's
  std::string reason;  // error, refusal: the host's words for the failure, or ""
};

// Every handle slot closed (a slot never starts as handle 0, which is a
// file).
constexpr std::array<FileHandle, kMaxMixFiles + 1> no_files() {
  std::array<FileHandle, kMaxMixFiles + 1> all{};
  all.fill(kNoFile);
  return all;
}

struct FileState {
  FileState() = default;
  FileState(const FileState&) = delete;
  FileState& operator=(const FileState&) = delete;

  // --- driver/: the mode and the names.
  FileSystem* files = nullptr;        // the only machine service a file uses
  ProgramState* shown_on = nullptr;   // output shown at once (main thread)
  const std::atomic<bool>* stop = nullptr;  // workers: set by the committer
  int slot = 1;                       // the file's place in file_names
  std::string source_name;            // without trailing blanks
  // The host name the listing found for source_name (FindEntry::host_name),
  // which opens exactly that file; "" for a name not from a listing.
  std::string source_host;
  std::string target_name;            // without trailing blanks
  // Shown before the progress on a terminal in a run of several files
  // (the progress line then names the file); "" for none.
  std::string progress_name;

  // --- bmp/ (open_and_check and the row access).
  BmpHeader src_header{};
  BmpHeader dst_header{};
  // Slot 1 is the source; a mix holds its members in slots 1 to 16.
  std::array<FileHandle, kMaxMixFiles + 1> src_file = no_files();
  FileHandle dst_file = kNoFile;
  std::int32_t src_row_bytes = 0;
  std::int32_t dst_row_bytes = 0;
  double src_width = 0;
  double src_height = 0;
  double dst_width = 0;
  double dst_height = 0;
  std::vector<std::uint8_t> row_buffer;  // dst_row_bytes zero bytes

  // --- mix/: the names of src_file[2 ..] (slot 1 is source_name).
  std::vector<std::string> member_names;

  // --- the operations: work buffers numbered 1 and 2 (the runs of source
  // rows and the target row) and the summary row. An operation grows the
  // ones it uses to what it needs (grow_buffer); the driver passes them on
  // from one file to the next (pass_buffers), so they are allocated once a
  // thread.
  std::array<std::vector<std::uint8_t>, 3> row_buffers;
  std::vector<std::uint8_t> out_row_buffer;

  // --- report/.
  double abort_flag = 0;  // -1: stopped (Esc, or the stop flag of the workers)
  int runtime_error = 0;  // the code of the runtime error that ended the file, 0: none
  // The output not shown yet, in order (workers only). The worker appends
  // and the committer takes under kept_lock; the last progress text kept
  // spares the lock for rows that repeat it.
  std::mutex kept_lock;
  std::vector<ConsoleStep> kept;
  std::string last_kept_progress;
};

// Hands the buffers of `from` (grown by earlier files) on to `to`.
inline void pass_buffers(FileState& from, FileState& to) {
  from.row_buffers.swap(to.row_buffers);
  from.out_row_buffer.swap(to.out_row_buffer);
  from.row_buffer.swap(to.row_buffer);
}

// Makes `file` one whose output is shown at once on `run` (main thread).
inline void show_at_once(FileState& file, ProgramState& run) {
  file.files = &run.pc->files();
  file.shown_on = &run;
}

}  // namespace tavir
