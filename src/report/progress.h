// Progress line, Esc abort, message line and the batch console, in both modes.
//
// report_progress(state, text): batch mode moves the console cursor to
// column 1 and writes the text and three blanks, unless the same text is
// already on the open console line (a log then gets each percentage once);
// interactive mode draws it at row 33, column 1. Then one key is read
// without waiting, at every call: Esc sets abort_flag = -1 (and, in batch
// mode, stopped_by_esc), any other key is consumed and ignored. Alt+X
// (interactive mode) sets abort_flag too and is held for the exit screen
// (hold_hot_key, core/hot_key.h): the target is left as after Esc.
//
// report_percent(state, value): the shared progress protocol of the
// operations: message = " <value>%   ", then report_progress. The caller
// stops when abort_flag != 0 afterwards.
//
// end_progress(state): at the end of a pass; in interactive mode it clears
// the progress line (79 blanks at row 33), in batch mode it does nothing.
//
// show_message(state, text): nothing for an empty text. Interactive mode:
// the text on row 34, a beep, a 2-second pause, the row cleared. Batch mode:
// refusal_lines with NAME source_name (the file being processed), a beep;
// no pause, as the program ends right after.
//
// console_line(state, text): batch console. Prints the text as a whole
// line; when progress has left the line open, that line is ended first, so
// the text starts on a line of its own. An empty text only ends an open
// line (one line end either way).
// end_console_line(state): ends the console line if progress left it open.
//
// shown_name(state, dos_name): the host name of dos_name (trailing blanks
// dropped) as messages show it: control bytes and bytes that are no UTF-8
// escaped (visible_name, platform/text/visible_name.h), so that no name can
// split a message or command the terminal; "" for an empty name.
// error_line(state, dos_name, text, reason): "tavir: NAME: text" on
// standard error, NAME the shown name of dos_name ("tavir: text" when
// dos_name is empty), followed by " (reason)" when a reason is given.
// refusal_lines(state, dos_name, text, reason): a refusal of the batch
// console: the text as a console line (console_line) and the error_line.
// When standard error shows on the console itself (one terminal), the
// refusal is shown once: the error_line alone (it names the file and says
// why), on a line of its own.
// report_error(state, dos_name, text): the same in batch mode only (the
// interactive mode shows its messages on the screen).
// report_esc_stop(state, dos_name, target_kept): the report_error of a run
// stopped by Esc: "stopped by Esc; TARGET holds the rows written so far",
// or, when no row was written, "stopped by Esc before the first row; TARGET
// is as it was" (TARGET the shown name of target_name).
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
// The same, with standard error naming `dos_name` instead of source_name.
void show_message(ProgramState& state, std::string_view text, std::string_view dos_name);

void console_line(ProgramState& state, std::string_view text);
void end_console_line(ProgramState& state);
void error_line(ProgramState& state, std::string_view dos_name, std::string_view text,
                std::string_view reason = {});
void refusal_lines(ProgramState& state, std::string_view dos_name, std::string_view text,
                   std::string_view reason = {});
void report_error(ProgramState& state, std::string_view dos_name, std::string_view text);
std::string shown_name(ProgramState& state, std::string_view dos_name);
void report_esc_stop(ProgramState& state, std::string_view dos_name, bool target_kept);

// Floor of a * 100 / b for the progress formulas (b > 0), in double
// precision as the operations compute it.
std::int64_t percent_of(double a, double b);

}  // namespace tavir
