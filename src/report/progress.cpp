#include "report/progress.h"

#include <cmath>
#include <string>

#include "screen/put_text.h"
#include "screen/filter_event.h"
#include "core/hot_key.h"
#include "core/program_state.h"
#include "platform/text/visible_name.h"

namespace tavir {

void report_progress(ProgramState& state, std::string_view text) {
  Platform& pc = *state.pc;
  if (state.interactive != 0) {
    put_text(state, std::string(text), 33, 1, 7, 0, -1, state.text_status);
  } else if (!state.console_line_open || state.console_progress != text) {
    // Most rows of a large image repeat the percentage of the row before:
    // the line would look the same, so nothing is written.
    pc.cursor_to_column_1();
    std::string line(text);
    line += "   ";
    pc.print(line);
    state.console_line_open = true;
    state.console_progress = text;
  }
  // Alt+X stops the operation as Esc does; the exit screen follows once
  // the file is finished.
  if (hold_hot_key(state)) state.abort_flag = -1;
  // One key per call: Esc aborts, anything else is consumed and ignored.
  const std::string key = pc.poll_key();
  if (key.size() == 1 && key[0] == '\x1b') {
    state.abort_flag = -1;
    if (state.interactive == 0) state.stopped_by_esc = true;
  }
}

std::int64_t percent_of(double a, double b) { return std::int64_t(std::floor(a * 100.0 / b)); }

void report_percent(ProgramState& state, std::int64_t value) {
  report_progress(state, " " + std::to_string(value) + "%   ");
}

void end_progress(ProgramState& state) {
  if (state.interactive != 0) {
    put_text(state, std::string(79, ' '), 33, 1, state.ui_fg, state.ui_bg, -1, state.text_status);
  }
}

void show_message(ProgramState& state, std::string_view text) {
  show_message(state, text, state.source_name);
}

void show_message(ProgramState& state, std::string_view text, std::string_view dos_name) {
  if (text.empty()) return;
  Platform& pc = *state.pc;
  if (state.interactive != 0) {
    put_text(state, " " + std::string(text) + " ", 34, 2, 14, 4, -1, state.text_status);
    pc.beep();
    delay(state, 2);
    put_text(state, std::string(70, ' '), 34, 2, 7, 0, -1, state.text_status);
    return;
  }
  refusal_lines(state, dos_name, text);
  pc.beep();
  // No pause: in batch mode the program ends right after a message.
}

void end_console_line(ProgramState& state) {
  if (!state.console_line_open) return;
  state.pc->print_line("");
  state.console_line_open = false;
  state.console_progress.clear();
}

void console_line(ProgramState& state, std::string_view text) {
  if (state.console_line_open) {
    end_console_line(state);
    if (text.empty()) return;
  }
  state.pc->print_line(text);
}

void report_error(ProgramState& state, std::string_view dos_name, std::string_view text) {
  if (state.interactive == 0) error_line(state, dos_name, text);
}

std::string shown_name(ProgramState& state, std::string_view dos_name) {
  // Names are used without their trailing blanks, as the files are opened.
  while (!dos_name.empty() && dos_name.back() == ' ') dos_name.remove_suffix(1);
  return dos_name.empty() ? std::string() : visible_name(state.pc->host_name(dos_name));
}

void error_line(ProgramState& state, std::string_view dos_name, std::string_view text, std::string_view reason) {
  std::string line = "tavir: ";
  if (const std::string name = shown_name(state, dos_name); !name.empty()) {
    line += name;
    line += ": ";
  }
  line += text;
  if (!reason.empty()) {
    line += " (";
    line += reason;
    line += ")";
  }
  state.pc->print_error_line(line);
}

void refusal_lines(ProgramState& state, std::string_view dos_name, std::string_view text, std::string_view reason) {
  if (state.pc->errors_on_console()) {
    end_console_line(state);  // the line on standard error starts a line of its own
  } else {
    console_line(state, text);
  }
  error_line(state, dos_name, text, reason);
}

void report_esc_stop(ProgramState& state, std::string_view dos_name, bool target_kept) {
  const std::string target = shown_name(state, state.target_name);
  report_error(state, dos_name,
               target_kept ? "stopped by Esc; " + target + " holds the rows written so far"
                           : "stopped by Esc before the first row; " + target + " is as it was");
}

}  // namespace tavir
