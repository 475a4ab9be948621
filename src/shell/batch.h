// The batch run and the per-file driver.
//
// batch_run(state): after an accepted command line: builds the file list from
// source_name (at most 127 names, each prefixed with the mask's directory
// part), prints "Access error or file not found" when nothing matches, runs
// mix_files once for "&" (refusing more than 16 files with "Too many files!"
// and a beep), otherwise process_file_list; then ends the program.
//
// process_file_list(state): abort_flag = 0, then process_file for slots 1 to
// file_count, stopping after a file that set abort_flag (Esc, or a refused
// source). Interactive mode fills slot 1 and calls it the same way.
//
// process_file(state, i): source_name = file_names[i] (trailing blanks
// dropped); with several files the target is <source dir><name>.dib;
// open_and_check; the operation of the dispatch table; both files closed;
// in batch mode an empty console line.
#pragma once

namespace tavir {

struct ProgramState;

[[noreturn]] void batch_run(ProgramState& state);
void process_file_list(ProgramState& state);
void process_file(ProgramState& state, int slot);

}  // namespace tavir
