#include "report/runtime_error.h"

#include <string>

#include "core/program_end.h"
#include "core/program_state.h"
#include "report/progress.h"

namespace tavir {

void on_runtime_error(ProgramState& state, int code, int location) {
  const bool target = location == kAtRemoveTarget || location == kAtCreateTarget || location == kAtWriteHeader ||
                      location == kAtWriteRow;
  on_runtime_error(state, code, location, target ? state.target_name : state.source_name);
}

void on_runtime_error(ProgramState& state, int code, int location, std::string_view file) {
  // The host's reason belongs to the call that failed: asked before the
  // target is discarded (more calls of the file system).
  const std::string reason = state.pc->files().error_reason(code);
  // A target being written is unfinished: it goes, and the old one stays.
  if (state.dst_file != kNoFile) {
    state.pc->files().discard(state.dst_file);
    state.dst_file = kNoFile;
  }
  if (code >= 100) end_program(kExitFailed);
  const std::string text = "Access or Data error! " + std::to_string(code) + " " + std::to_string(location);
  // Standard error in both modes: in interactive mode the window closes and
  // the terminal keeps what happened.
  if (state.interactive != 0) {
    show_message(state, text);
    error_line(state, file, text, reason);
  } else {
    refusal_lines(state, file, text, reason);
  }
  end_program(kExitFailed);
}

}  // namespace tavir
