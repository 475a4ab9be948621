#include "report/runtime_error.h"

#include <string>

#include "core/program_end.h"
#include "core/program_state.h"
#include "report/progress.h"

namespace tavir {

void on_runtime_error(ProgramState& state, int code, int location) {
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
