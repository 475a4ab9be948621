#include "report/progress.h"

#include <cmath>
#include <string>

#include "screen/put_text.h"
#include "screen/filter_event.h"
#include "core/hot_key.h"
#include "core/program_state.h"

namespace tavir {

void report_progress(ProgramState& state, std::string_view text) {
  Platform& pc = *state.pc;
  if (state.interactive != 0) {
    put_text(state, std::string(text), 33, 1, 7, 0, -1, state.text_status);
  } else {
    pc.cursor_to_column_1();
    std::string line(text);
    line += "   ";
    pc.print(line);
  }
  poll_hot_key(state);
  // One key per call: Esc aborts, anything else is consumed and ignored.
  const std::string key = pc.poll_key();
  if (key.size() == 1 && key[0] == '\x1b') state.abort_flag = -1;
}

std::int64_t percent_of(double a, double b) { return std::int64_t(std::floor(a * 100.0 / b)); }

void report_percent(ProgramState& state, std::int64_t value) {
  state.message = " " + std::to_string(value) + "%   ";
  report_progress(state, state.message);
}

void end_progress(ProgramState& state) {
  if (state.interactive != 0) {
    put_text(state, std::string(79, ' '), 33, 1, state.ui_fg, state.ui_bg, -1, state.text_status);
  }
}

void show_message(ProgramState& state, std::string_view text) {
  if (text.empty()) return;
  Platform& pc = *state.pc;
  if (state.interactive != 0) {
    put_text(state, " " + std::string(text) + " ", 34, 2, 14, 4, -1, state.text_status);
  } else {
    pc.print_line(text);
  }
  pc.beep();
  delay(state, 2);
  if (state.interactive != 0) {
    put_text(state, std::string(70, ' '), 34, 2, 7, 0, -1, state.text_status);
  }
}

}  // namespace tavir
