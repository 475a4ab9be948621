// The per-file driver, shared by the batch run and the interactive menu.
//
// process_file_list(state): abort_flag = 0, then process_file for slots 1 to
// file_count, stopping after a file that set abort_flag (Esc, or a refused
// source). Interactive mode fills slot 1 and calls it the same way.
//
// With several files, process_file_list first refuses the run ("Source and
// target are the same file", abort_flag = -1, nothing written) when the
// target of any slot is the same file as any listed source: `'*.*'` over
// pic.bmp and pic.dib leaves pic.dib alone; and ("Two sources have the same
// target") when two slots name one target (same.bmp and SAME.bmp, pic.bmp
// and pic.bm2), which would keep only the last result. Standard error names
// the target.
//
// process_file(state, i): source_name = file_names[i] (trailing blanks
// dropped); target_name = target_for(i); open_and_check; the operation of
// the dispatch table (a source found cut while it is read is refused there
// as if short from the start: run_reading_sources); the source closed, the target finished (finish_target:
// after Esc a valid image of the rows written, or no new file before the
// first row); in batch mode the console line ended (an empty line when
// nothing was on it), and after an Esc one line on standard error naming
// the source and what became of the target.
//
// target_for(state, i): with one file the target as the user gave it; with
// several, <source dir><source host name, last extension replaced>.dib, so
// "holiday photo.bmp" gives "holiday photo.dib" (never the alias, which
// may name another file next time).
#pragma once

#include <string>

namespace tavir {

struct ProgramState;

inline constexpr char kSameTarget[] = "Two sources have the same target";

void process_file_list(ProgramState& state);
void process_file(ProgramState& state, int slot);
std::string target_for(ProgramState& state, int slot);
// A host name with its last extension replaced by ".dib".
std::string dib_name(const std::string& host_name);

}  // namespace tavir
