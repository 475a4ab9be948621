// The per-file driver, shared by the batch run and the interactive menu.
//
// process_file_list(state): abort_flag = 0, then process_file for slots 1 to
// file_count, stopping after a file that set abort_flag (Esc, or a refused
// source). Interactive mode fills slot 1 and calls it the same way.
//
// process_file(state, i): source_name = file_names[i] (trailing blanks
// dropped); with several files the target is <source dir><name>.dib;
// open_and_check; the operation of the dispatch table; both files closed;
// in batch mode the console line ended (an empty line when nothing was on
// it), and after an Esc one line on standard error naming the source and
// the incomplete target.
#pragma once

namespace tavir {

struct ProgramState;

void process_file_list(ProgramState& state);
void process_file(ProgramState& state, int slot);

}  // namespace tavir
