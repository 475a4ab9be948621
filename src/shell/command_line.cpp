#include "shell/command_line.h"

#include <cstdlib>
#include <string>

#include "core/operations.h"
#include "core/program_end.h"
#include "core/program_state.h"
#include "core/read_number.h"

namespace tavir {
namespace {

// The usage screen in the form the commands take on Linux: "tavir" for the
// DOS program's "c:\>tavir.exe", "&" and masks quoted as a shell needs them.
// These lines, the lines of each operation (core/operations.h), then the tail.
constexpr std::string_view kUsageHead[] = {
    " TAVIR - program for work with BMP-files",
    " version 5, 23/01/08, 05:00:00",
    " Linux edition: quote masks and '&' so that the shell leaves them alone;",
    " paths may use `/`, names are matched without regard to case.",
    " Usage (`mask` is valid mask for group of files):",
    " 0) Work with russian interface",
    "    tavir",
    "    (started without arguments, tavir opens its full-screen interface)",
};
constexpr std::string_view kUsageTail[] = {
    " `ext` is any word: when a mask matches several files, each gets its own",
    " target beside its source, named after it with the extension .dib.",
};

}  // namespace

// Printed like the help of any command-line tool: the terminal is not
// cleared and no key is waited for (a script or a user reads it and goes on).
void show_usage(ProgramState& state) {
  Platform& pc = *state.pc;
  for (std::string_view line : kUsageHead) pc.print_line(line);
  for (const OperationInfo& op : kOperations)
    for (std::string_view line : op.usage) pc.print_line(line);
  for (std::string_view line : kUsageTail) pc.print_line(line);
  end_program(kExitUsage);
}

void parse_command_line(ProgramState& state) {
  std::string line = state.command_line;
  // Names are taken from the text as typed, at the same positions, so that
  // out.bmp is created as out.bmp and same.bmp is not SAME.bmp.
  std::string typed = state.command_line_typed.size() == line.size() ? state.command_line_typed : line;
  if (!line.empty() && line.back() == '/') {
    state.gray = -1;
    line.pop_back();
    typed.pop_back();
  }
  state.operation = line.substr(0, 1);
  // Positions below are 0-based: a blank at index 0 is "position 1".
  std::size_t p = line.find(' ');
  if (p == std::string::npos || p < 1) show_usage(state);
  const std::string c2 = line.substr(1, 1);
  const std::string c3 = line.substr(2, 1);
  std::string rest = line.substr(p + 1);
  const std::string rest_typed = typed.substr(p + 1);

  const OperationInfo* op = find_operation(state.operation);
  if (op == nullptr || !op->on_command_line) show_usage(state);
  switch (op->argument) {
    case CodeArgument::factor:
      state.scale_factor = read_number(c2);
      if (!is_choice(*op, state.scale_factor)) show_usage(state);
      state.sum_mode = c3 == "1" ? -1 : 0;
      break;
    case CodeArgument::anchor:
      state.cut_anchor = read_number(c2);
      if (!is_choice(*op, state.cut_anchor)) show_usage(state);
      break;
    case CodeArgument::none:
      break;
  }

  p = rest.find(' ');
  if (p == std::string::npos || p < 1) show_usage(state);
  state.source_name = rest_typed.substr(0, p);
  state.target_name = rest_typed.substr(p + 1);

  if (op->takes_size) {
    p = state.target_name.find(' ');
    if (p == std::string::npos || p < 1) show_usage(state);
    const std::string tail = rest.substr(rest.find(' ') + 1).substr(p + 1);
    state.target_name = state.target_name.substr(0, p);
    p = tail.find(' ');
    if (p == std::string::npos || p < 1) show_usage(state);
    state.cut_dx = read_number(tail.substr(0, p));
    if (state.cut_dx < 1) show_usage(state);
    state.cut_dy = read_number(tail.substr(p + 1));
    if (state.cut_dy < 1) show_usage(state);
  } else if (state.target_name.empty() || state.target_name[0] == ' ') {
    // A missing target, or two blanks after the source: nothing to name.
    show_usage(state);
  }
}

}  // namespace tavir
