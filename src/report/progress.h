// Progress line, Esc abort and message line, in both modes.
//
// report_progress(state, text): batch mode moves the console cursor to
// column 1 and writes the text and three blanks; interactive mode draws it at
// row 33, column 1. Then one key is read without waiting: Esc sets
// abort_flag = -1, any other key is consumed and ignored.
//
// report_percent(state, value): the shared progress protocol of the
// operations: message = " <value>%   ", then report_progress. The caller
// stops when abort_flag != 0 afterwards.
//
// end_progress(state): at the end of a pass; in interactive mode it clears
// the progress line (79 blanks at row 33), in batch mode it does nothing.
//
// show_message(state, text): nothing for an empty text; otherwise the text
// as a console line (batch) or on row 34 (interactive), a beep, 2 seconds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavir {

struct ProgramState;

void report_progress(ProgramState& state, std::string_view text);
void report_percent(ProgramState& state, std::int64_t value);
void end_progress(ProgramState& state);
void show_message(ProgramState& state, std::string_view text);

// Floor of a * 100 / b for the progress formulas (b > 0), in double
// precision as the operations compute it.
std::int64_t percent_of(double a, double b);

}  // namespace tavir
