#include "report/progress.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "screen/put_text.h"
#include "screen/filter_event.h"
#include "core/file_state.h"
#include "core/hot_key.h"
#include "core/program_state.h"
#include "platform/text/cp866.h"
#include "platform/text/dos_chars.h"
#include "platform/text/scan_codes.h"
#include "platform/text/visible_name.h"

namespace tavir {
namespace {

void show_step(ProgramState& run, const ConsoleStep& step) {
  switch (step.kind) {
    case ConsoleStep::Kind::progress: progress_line(run, step.text, step.name); break;
    case ConsoleStep::Kind::line: console_line(run, step.text); break;
    case ConsoleStep::Kind::error: error_line(run, step.name, step.text, step.reason); break;
    case ConsoleStep::Kind::refusal: refusal_lines(run, step.name, step.text, step.reason); break;
    case ConsoleStep::Kind::beep: run.pc->beep(); break;
  }
}

// The columns a character takes on a terminal, counted on the safe side:
// every one from U+1100 on (where the wide ones begin) as two.
std::size_t columns_of(char32_t character) { return character < 0x1100 ? 1 : 2; }

// The progress line `name` + `text` + three blanks made to fit a terminal
// `width` columns wide (0: any width): in fewer columns than it has, so
// that it never wraps and "\r" returns to the start of this same line.
// What goes first is the blanks behind the percentage, then the start of
// the name, whose first column left shows kProgressCut:
// "~nnnn_3.bmp 37%", the line then filled with blanks to its width (they
// cover a longer line shown before); a terminal too narrow for the mark
// and one character of the name beside the percentage gets what fits of
// the percentage.
std::string fitted_line(std::string_view name, std::string_view text, int width) {
  std::string line;
  line.reserve(name.size() + text.size() + 3);
  line.append(name).append(text).append("   ");
  if (width <= 0) return line;
  const std::size_t room = std::size_t(width) - 1;
  std::string_view percent = text;
  while (!percent.empty() && percent.back() == ' ') percent.remove_suffix(1);
  struct Piece {
    std::size_t at, columns;
  };
  std::vector<Piece> pieces;  // the characters of the name
  std::size_t name_columns = 0;
  for (std::size_t at = 0; at < name.size();) {
    const Utf8Char c = next_utf8(name.substr(at));
    pieces.push_back({at, c.character == kNotACharacter ? 1 : columns_of(c.character)});
    name_columns += pieces.back().columns;
    at += c.length;
  }
  if (name_columns + percent.size() <= room) {
    line.resize(name.size() + std::min(room - name_columns, line.size() - name.size()));
    return line;
  }
  if (name.empty() || percent.size() + 2 > room) return std::string(percent.substr(0, room));
  // The end of the name in the columns left beside the mark and the percentage.
  std::size_t left = room - percent.size() - 1, start = name.size();
  for (std::size_t i = pieces.size(); i > 0 && pieces[i - 1].columns <= left; --i) {
    left -= pieces[i - 1].columns;
    start = pieces[i - 1].at;
  }
  line.assign(1, kProgressCut);
  line.append(name.substr(start)).append(percent).append(left, ' ');
  return line;
}

}  // namespace

void put_out(FileState& state, ConsoleStep step) {
  if (state.shown_on != nullptr) {
    show_step(*state.shown_on, step);
    return;
  }
  // The console shows a progress text only when it changes; a line or an
  // error between two equal texts ends the line, so the second one counts.
  state.last_kept_progress = step.kind == ConsoleStep::Kind::progress ? step.text : std::string();
  const std::lock_guard<std::mutex> hold(state.kept_lock);
  state.kept.push_back(std::move(step));
}

void show_kept(ProgramState& run, FileState& state, bool latest_progress) {
  std::vector<ConsoleStep> steps;
  {
    const std::lock_guard<std::mutex> hold(state.kept_lock);
    steps.swap(state.kept);
  }
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const bool progress = steps[i].kind == ConsoleStep::Kind::progress;
    if (latest_progress && progress && i + 1 < steps.size() && steps[i + 1].kind == ConsoleStep::Kind::progress)
      continue;  // a later text covers it at once
    show_step(run, steps[i]);
  }
}

void report_progress(FileState& state, std::string_view text) {
  ProgramState* run = state.shown_on;
  if (run == nullptr) {
    // A worker: the step waits for the committer, and the stop flag stands
    // for the key.
    if (state.last_kept_progress != text)
      put_out(state, {ConsoleStep::Kind::progress, std::string(text), state.progress_name, {}});
    if (state.stop != nullptr && state.stop->load(std::memory_order_relaxed)) state.abort_flag = -1;
    return;
  }
  if (run->interactive != 0) {
    put_text(*run, std::string(text), 33, 1, 7, 0, -1, run->text_status);
  } else {
    progress_line(*run, text, state.progress_name);
  }
  // Alt+X stops the operation as Esc does; the exit screen follows once
  // the file is finished.
  if (hold_hot_key(*run)) state.abort_flag = -1;
  // One key per call: Esc aborts, anything else is consumed and ignored.
  if (is_esc(run->pc->poll_key())) state.abort_flag = -1;
}

std::int64_t percent_of(double a, double b) { return std::int64_t(std::floor(a * 100.0 / b)); }

void report_percent(FileState& state, std::int64_t value) {
  report_progress(state, " " + std::to_string(value) + "%   ");
}

void end_progress(FileState& state) {
  ProgramState* run = state.shown_on;
  if (run != nullptr && run->interactive != 0) {
    put_text(*run, std::string(79, ' '), 33, 1, run->ui_fg, run->ui_bg, -1, run->text_status);
  }
}

void show_message(FileState& state, std::string_view text) {
  if (state.shown_on != nullptr) {
    show_message(*state.shown_on, text, state.source_name);
    return;
  }
  // Only the batch mode keeps output: the message as show_message writes it there.
  if (text.empty()) return;
  put_out(state, {ConsoleStep::Kind::refusal, std::string(text), state.source_name, {}});
  put_out(state, {ConsoleStep::Kind::beep, {}, {}, {}});
}

void progress_line(ProgramState& run, std::string_view text, std::string_view dos_name) {
  // Most rows of a large image repeat the percentage of the row before:
  // the line would look the same, so nothing is written.
  if (run.console_line_open && run.console_progress == text) return;
  run.pc->cursor_to_column_1();
  std::string name;
  if (!dos_name.empty()) {
    // The file's own name, without its directory (the mask's, the same for
    // every file of the run).
    name = shown_name(run, dos_name);
    name.erase(0, name.rfind('/') + 1);
  }
  // A terminal's width is asked at every step: one resized meanwhile counts.
  run.pc->print(fitted_line(name, text, run.pc->console_width()));
  run.console_line_open = true;
  run.console_progress = text;
}

void show_message(ProgramState& run, std::string_view text) { show_message(run, text, run.source_name); }

void show_message(ProgramState& run, std::string_view text, std::string_view dos_name) {
  if (text.empty()) return;
  Platform& pc = *run.pc;
  if (run.interactive != 0) {
    put_text(run, " " + std::string(text) + " ", 34, 2, 14, 4, -1, run.text_status);
    pc.beep();
    delay(run, 2);
    put_text(run, std::string(70, ' '), 34, 2, 7, 0, -1, run.text_status);
    return;
  }
  refusal_lines(run, dos_name, text);
  pc.beep();
  // No pause: in batch mode the program ends right after a message.
}

void end_console_line(ProgramState& run) {
  if (!run.console_line_open) return;
  run.pc->print_line("");
  run.console_line_open = false;
  run.console_progress.clear();
}

void console_line(ProgramState& run, std::string_view text) {
  if (run.console_line_open) {
    end_console_line(run);
    if (text.empty()) return;
  }
  run.pc->print_line(text);
}

void report_error(ProgramState& run, std::string_view dos_name, std::string_view text) {
  if (run.interactive == 0) error_line(run, dos_name, text);
}

std::string shown_name(ProgramState& run, std::string_view dos_name) {
  // Names are used without their trailing blanks, as the files are opened.
  const std::string name = without_trailing_blanks(dos_name);
  return name.empty() ? std::string() : visible_name(run.pc->host_name(name));
}

void error_line(ProgramState& run, std::string_view dos_name, std::string_view text, std::string_view reason) {
  std::string line = "tavir: ";
  if (const std::string name = shown_name(run, dos_name); !name.empty()) {
    line += name;
    line += ": ";
  }
  line += text;
  if (!reason.empty()) {
    line += " (";
    line += reason;
    line += ")";
  }
  run.pc->print_error_line(line);
}

void refusal_lines(ProgramState& run, std::string_view dos_name, std::string_view text, std::string_view reason) {
  if (run.pc->errors_on_console()) {
    end_console_line(run);  // the line on standard error starts a line of its own
  } else {
    console_line(run, text);
  }
  error_line(run, dos_name, text, reason);
}

void report_esc_stop(ProgramState& run, std::string_view dos_name, std::string_view target_name,
                     bool target_kept) {
  const std::string target = shown_name(run, target_name);
  report_error(run, dos_name,
               target_kept ? "stopped by Esc; " + target + " holds the rows written so far"
                           : "stopped by Esc before the first row; " + target + " is as it was");
}

}  // namespace tavir
