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

}  // namespace

void on_runtime_error(FileState& state, int code, int location) {
  on_runtime_error(state, code, location, concerns_target(location) ? state.target_name : state.source_name);
}

void on_runtime_error(FileState& state, int code, int location, std::string_view file) {
  // A target being written is unfinished: it goes, and the old one stays.
  if (state.dst_file != kNoFile) {
    state.files->discard(state.dst_file);
    state.dst_file = kNoFile;
  }
  if (ProgramState* run = state.shown_on) on_runtime_error(*run, code, location, file);
  if (code >= 100) end_program(kExitFailed);
  const std::string text = error_text(code, location);
  put_out(state, {ConsoleStep::Kind::line, text, {}});
  put_out(state, {ConsoleStep::Kind::error, text, std::string(file)});
  end_program(kExitFailed);
}

void on_runtime_error(ProgramState& run, int code, int location) {
  on_runtime_error(run, code, location, concerns_target(location) ? run.target_name : run.source_name);
}

void on_runtime_error(ProgramState& run, int code, int location, std::string_view file) {
  if (code >= 100) end_program(kExitFailed);
  const std::string text = error_text(code, location);
  // Standard error in both modes: in interactive mode the window closes and
  // the terminal keeps what happened.
  if (run.interactive != 0) {
    show_message(run, text);
  } else {
    console_line(run, text);
  }
  error_line(run, file, text);
  end_program(kExitFailed);
}

}  // namespace tavir
