#include "report/runtime_error.h"

#include <string>

#include "core/file_state.h"
#include "core/program_end.h"
#include "core/program_state.h"
#include "report/progress.h"

namespace tavir {
namespace {

bool concerns_target(int location) {
  return location == kAtRemoveTarget || location == kAtCreateTarget || location == kAtWriteHeader ||
         location == kAtWriteRow;
}

std::string error_text(int code, int location) {
  return "Access or Data error! " + std::to_string(code) + " " + std::to_string(location);
}

[[noreturn]] void show_runtime_error(ProgramState& run, int code, int location, std::string_view file,
                                     std::string_view reason) {
  if (code >= 100) end_program(kExitFailed);
  const std::string text = error_text(code, location);
  // Standard error in both modes: in interactive mode the window closes and
  // the terminal keeps what happened.
  if (run.interactive != 0) {
    show_message(run, text);
    error_line(run, file, text, reason);
  } else {
    refusal_lines(run, file, text, reason);
  }
  end_program(kExitFailed);
}

}  // namespace

void on_runtime_error(FileState& state, int code, int location) {
  on_runtime_error(state, code, location, concerns_target(location) ? state.target_name : state.source_name);
}

void on_runtime_error(FileState& state, int code, int location, std::string_view file) {
  // The host's reason belongs to the call that failed, on this thread:
  // asked before the target is discarded (more calls of the file system).
  const std::string reason = state.files->error_reason(code);
  // A target being written is unfinished: it goes, and the old one stays.
  if (state.dst_file != kNoFile) {
    state.files->discard(state.dst_file);
    state.dst_file = kNoFile;
  }
  state.runtime_error = code;
  if (ProgramState* run = state.shown_on) show_runtime_error(*run, code, location, file, reason);
  if (code >= 100 || code == kDiskFull) end_program(kExitFailed);
  put_out(state, {ConsoleStep::Kind::refusal, error_text(code, location), std::string(file), reason});
  end_program(kExitFailed);
}

void on_runtime_error(ProgramState& run, int code, int location) {
  on_runtime_error(run, code, location, concerns_target(location) ? run.target_name : run.source_name);
}

void on_runtime_error(ProgramState& run, int code, int location, std::string_view file) {
  show_runtime_error(run, code, location, file, run.pc->files().error_reason(code));
}

}  // namespace tavir
