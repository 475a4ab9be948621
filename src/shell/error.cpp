/*
 * Turns a failure into a message suited to the current mode, then a throw that unwinds the
 * callers.
 */
#include <string>

#include "shell/program_end.h"
#include "shell/program_state.h"
#include "shell/progress.h"

namespace tavir {

void end_program(int status) { throw ProgramEnd{status}; }

void on_runtime_error(ProgramState& state, int code, int location) {
  // Codes from 100 up end the run without a message.
  if (code >= 100) end_program(kExitFailed);
  state.message = "Access or Data error! " + std::to_string(code) + " " + std::to_string(location);
  if (state.interactive != 0) {
    show_message(state, state.message);
  } else {
    state.pc->print_line(state.message);
  }
  end_program(kExitFailed);
}

}  // namespace tavir
