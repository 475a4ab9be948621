// The batch run: after an accepted command line, builds the file list from
// source_name (at most 127 names, each prefixed with the mask's directory
// part), prints "Access error or file not found" when nothing matches, runs
// mix_files once for "&" (refusing more than 16 files with "Too many files!"
// and a beep), otherwise process_file_list; then ends the program.
#pragma once

namespace tavir {

struct ProgramState;

[[noreturn]] void batch_run(ProgramState& state);

}  // namespace tavir
