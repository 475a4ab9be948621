// Progress line, Esc abort, message line and the batch console, in both modes.
//
// On a file (FileState, core/file_state.h), shown at once or kept:
//
// report_progress(state, text): with the file's output shown at once
// (state.shown_on): batch mode moves the console cursor to column 1 and
// writes the text and three blanks (progress_line: behind the file's name
// in a mask run on a terminal), unless the same text is already on the
// open console line (a log then gets each percentage once); interactive
// mode draws it at row 33, column 1. Then one key is read without waiting,
// at every call: Esc sets abort_flag = -1, any other key is consumed and
// ignored. Alt+X (interactive mode) sets abort_flag too and is held for the
// exit screen (hold_hot_key, core/hot_key.h): the target is left as after
// Esc. On a worker (output kept): the step is kept for the committer (a
// text equal to the step kept last is not kept again), no key is read, and
// a set stop flag sets abort_flag = -1.
//
// report_percent(state, value): the shared progress protocol of the
// operations: " <value>%   " through report_progress. The caller stops when
// abort_flag != 0 afterwards.
//
// end_progress(state): at the end of a pass; in interactive mode it clears
// the progress line (79 blanks at row 33), in batch mode it does nothing.
//
// show_message(state, text): the refusal of the file, named by its
// source_name: as show_message on the run below, or kept.
//
// show_kept(run, state, latest_progress): shows the output the file has
// kept so far, in order, as it would have been shown at once (the
// committer's replay; the kept steps are taken under the file's kept_lock).
// With latest_progress (a terminal that shows the run as it goes) a progress
// step followed at once by another is passed over: the line shows the last.
//
// On the run (ProgramState, main thread only):
//
// show_message(run, text): nothing for an empty text. Interactive mode:
// the text on row 34, a beep, a 2-second pause, the row cleared. Batch mode:
// refusal_lines with NAME run.source_name (or the name given), a beep; no
// pause, as the program ends right after.
//
// progress_line(run, text, dos_name): the batch console part of
// report_progress. A dos_name (FileState::progress_name: a run of several
// files on a terminal) puts the file's host name, without its directory,
// (its shown name) before the text: "a.bmp 37%      ". On a terminal whose
// width is known (Platform::console_width, asked at every step) the line
// stays shorter than the terminal, so that it never wraps and every step
// rewrites the same line: the blanks at its end go first, then the start
// of the name, the cut marked by kProgressCut ("~nnnn_3.bmp 37%", filled
// with blanks to one column short of the width); the percentage stays.
// console_line(run, text): batch console. Prints the text as a whole
// line; when progress has left the line open, that line is ended first, so
// the text starts on a line of its own. An empty text only ends an open
// line (one line end either way).
// end_console_line(run): ends the console line if progress left it open.
//
// shown_name(run, dos_name): the host name of dos_name (trailing blanks
// dropped) as messages show it: control bytes and bytes that are no UTF-8
// escaped (visible_name, platform/text/visible_name.h), so that no name can
// split a message or command the terminal; "" for an empty name.
// error_line(run, dos_name, text, reason): "tavir: NAME: text" on
// standard error, NAME the shown name of dos_name ("tavir: text" when
// dos_name is empty), followed by " (reason)" when a reason is given.
// refusal_lines(run, dos_name, text, reason): a refusal of the batch
// console: the text as a console line (console_line) and the error_line.
// When standard error shows on the console itself (one terminal), the
// refusal is shown once: the error_line alone (it names the file and says
// why), on a line of its own.
// report_error(run, dos_name, text): the same in batch mode only (the
// interactive mode shows its messages on the screen).
// report_esc_stop(run, dos_name, target_name, target_kept): the
// report_error of a file stopped by Esc: "stopped by Esc; TARGET holds the
// rows written so far", or, when no row was written, "stopped by Esc before
// the first row; TARGET is as it was" (TARGET the shown name of
// target_name).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavir {

struct FileState;
struct ProgramState;
struct ConsoleStep;

// The mark of a progress line whose name was cut at its start.
inline constexpr char kProgressCut = '~';

void report_progress(FileState& state, std::string_view text);
void report_percent(FileState& state, std::int64_t value);
void end_progress(FileState& state);
void show_message(FileState& state, std::string_view text);
// Shows `step` at once (shown_on set) or keeps it for the committer.
void put_out(FileState& state, ConsoleStep step);
void show_kept(ProgramState& run, FileState& state, bool latest_progress = false);

void show_message(ProgramState& run, std::string_view text);
// The same, with standard error naming `dos_name` instead of source_name.
void show_message(ProgramState& run, std::string_view text, std::string_view dos_name);

void progress_line(ProgramState& run, std::string_view text, std::string_view dos_name = {});
void console_line(ProgramState& run, std::string_view text);
void end_console_line(ProgramState& run);
void error_line(ProgramState& run, std::string_view dos_name, std::string_view text,
                std::string_view reason = {});
void refusal_lines(ProgramState& run, std::string_view dos_name, std::string_view text,
                   std::string_view reason = {});
void report_error(ProgramState& run, std::string_view dos_name, std::string_view text);
std::string shown_name(ProgramState& run, std::string_view dos_name);
void report_esc_stop(ProgramState& run, std::string_view dos_name, std::string_view target_name,
                     bool target_kept);

// Floor of a * 100 / b for the progress formulas (b > 0), in double
// precision as the operations compute it.
std::int64_t percent_of(double a, double b);

}  // namespace tavir
