// The global error handler, for failures that no module handles itself:
// on_runtime_error prints (batch) or shows (interactive) the text
// "Access or Data error! <code> <location>" and ends the program with status 1
// (end_program: it throws ProgramEnd). In batch mode the text starts a
// console line of its own and also goes to standard error as
// "tavir: NAME: <text> (<reason>)" (refusal_lines), NAME the file the
// failure concerns: given by the caller, or by default the target for
// locations 3, 4, 5 and 8 and the source for the others; the reason is the
// operating system's for the failed file service (FileSystem::error_reason,
// asked on the thread that got the status: "Is a directory", "No space left
// on device"), left out when there is none.
//
// On a file (FileState): its target still open (dst_file) is discarded
// first, so the new file is removed and the old target stays as it was; the
// texts are shown at once, or kept with the file's other output when a
// worker thread runs it (the worker catches the ProgramEnd, and the
// committer shows the texts and ends the program when the file's turn
// comes). The code is kept in the file's runtime_error either way. A disk
// full (kDiskFull) on a worker keeps no text: it may come of the room that
// the unnamed targets of other files hold, so it is not the file's last
// word; the driver does the file again alone once every earlier one is
// committed and the later ones are thrown away, and that run shows its own.
// On the run (ProgramState: the viewers, no target open) the names
// are the run's source_name and target_name.
// Codes are those of the platform file services (53, 61, 75, 76, ...);
// locations say where the failure arose:
#pragma once

#include <cstdint>
#include <string_view>

namespace tavir {

struct FileState;
struct ProgramState;

// The file services' "disk full": no room on the disk or in the quota, or a
// file past the size limit (ENOSPC, EDQUOT, EFBIG).
inline constexpr int kDiskFull = 61;

enum ErrorLocation : std::int16_t {
  kAtNothing = 0,
  kAtOpenSource = 1,      // opening a source file
  kAtReadHeader = 2,      // reading a source header
  kAtRemoveTarget = 3,    // replacing the old target (read-only, a directory, no directory)
  kAtCreateTarget = 4,    // creating a target
  kAtWriteHeader = 5,     // writing a target header
  kAtCopyPalette = 6,     // copying a colour table
  kAtReadRow = 7,         // reading pixel rows or a colour table of a source
  kAtWriteRow = 8,        // writing pixel rows or a colour table of a target
  kAtCloseFile = 9,       // closing a file (buffered writes reach the disk here)
  kAtOpenMember = 10,     // opening a member of a mix
  kAtOther = 11,
};

[[noreturn]] void on_runtime_error(FileState& state, int code, int location);
[[noreturn]] void on_runtime_error(FileState& state, int code, int location, std::string_view file);
[[noreturn]] void on_runtime_error(ProgramState& run, int code, int location);
[[noreturn]] void on_runtime_error(ProgramState& run, int code, int location, std::string_view file);

}  // namespace tavir
