/*
 * Turns a command line, or a state filled in by hand, into the exit status of one operation.
 */
#include "support/run_operation.h"

#include <memory>

#include "driver/process_file.h"
#include "core/program_end.h"
#include "core/program_state.h"
#include "shell/run_program.h"

namespace tavir::test {

int run_line(TestPlatform& pc, const std::string& line) {
  pc.set_command_line(line);
  auto state = std::make_unique<ProgramState>();
  return run_program(*state, pc);
}

int run_enlarge(TestPlatform& pc, const std::string& source, const std::string& target, double factor) {
  auto state = std::make_unique<ProgramState>();
  state->pc = &pc;
  state->operation = "*";
  state->scale_factor = factor;
  // The list counts from 1, so its only name sits in slot 1.
  state->file_names[1] = source;
  state->file_count = 1;
  state->target_name = target;
  try {
    return process_file_list(*state) ? kExitDone : kExitFailed;
  } catch (const ProgramEnd& end) {
    // A ProgramEnd thrown during the list carries its own status, returned instead of done or
    // failed.
    return end.status;
  }
}

}  // namespace tavir::test
