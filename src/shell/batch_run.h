// The batch run: after an accepted command line, builds the file list from
// source_name (at most list_limit names, each prefixed with the mask's
// directory part; more are refused with "Too many files!" before anything is
// written), prints "Access error or file not found" when nothing matches
// (on standard error with the reason "a hidden file: its name begins with
// "."" for a file of such a name named exactly: hidden files are never
// sources),
// runs mix_files once for "&" on the main thread (refusing more than 16
// files with "Too many files!" and a beep), otherwise process_file_list (on
// several workers for several files: driver/run_workers.h); then ends the
// program.
#pragma once

namespace tavir {

struct ProgramState;

[[noreturn]] void batch_run(ProgramState& state);

}  // namespace tavir
