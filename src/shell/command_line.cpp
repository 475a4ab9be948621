#include "shell/command_line.h"

#include <cstdlib>
#include <string>

#include "core/program_end.h"
#include "core/program_state.h"
#include "core/read_number.h"

namespace tavir {
namespace {

// The usage screen in the form the commands take on Linux: "tavir" for the
// DOS program's "c:\>tavir.exe", "&" and masks quoted as a shell needs them.
constexpr std::string_view kUsage[] = {
    " TAVIR - program for work with BMP-files",
    " version 5, 23/01/08, 05:00:00",
    " Linux edition: quote masks and '&' so that the shell leaves them alone;",
    " paths may use `/`, names are matched without regard to case.",
    " Usage (`mask` is valid mask for group of files):",
    " 0) Work with russian interface",
    "    tavir",
    "    (started without arguments, tavir opens its full-screen interface)",
    " 1) compression",
    "    tavir /n? sourcename.bmp|'mask.bmp' targetname.bmp|ext",
    "                  n - number of transformations (2, 3, 5)",
    "                  `?` is `1` for summary or `0` for across line",
    " 2) transformation of file format ( 24 -> 8 <-> 4 or gray)",
    "    tavir - sourcename.bmp|'mask.bmp' targetname.bmp|ext [/]",
    "    (add `/` for convert to grayscale)",
    " 3) cut fragment from image",
    "    tavir ^n sourcename.bmp|'mask.bmp' targetname.bmp|ext DX DY",
    "    char `n` is:",
    "              `7` - left top          `9` - right top",
    "                           `5` - centre",
    "              `1` - left bottom       `3` - right bottom",
    " 4) mixing of files for mask sourcename",
    "    tavir '&' 'mask.bmp' targetname.bmp",
    " `ext` is any word: when a mask matches several files, each gets its own",
    " target beside its source, named after it with the extension .dib.",
};


}  // namespace


// Printed like the help of any command-line tool: the terminal is not
// cleared and no key is waited for (a script or a user reads it and goes on).
void show_usage(ProgramState& state) {
  Platform& pc = *state.pc;
  for (std::string_view line : kUsage) pc.print_line(line);
  end_program(kExitUsage);
}

void parse_command_line(ProgramState& state) {
  std::string line = state.command_line;
  if (!line.empty() && line.back() == '/') {
    state.gray = -1;
    line.pop_back();
  }
  state.operation = line.substr(0, 1);
  // Positions below are 0-based: a blank at index 0 is "position 1".
  std::size_t p = line.find(' ');
  if (p == std::string::npos || p < 1) show_usage(state);
  const std::string c2 = line.substr(1, 1);
  const std::string c3 = line.substr(2, 1);
  std::string rest = line.substr(p + 1);

  switch (state.operation[0]) {
    case '/': {
      state.scale_factor = read_number(c2);
      if (state.scale_factor < 2 || state.scale_factor > 5 || state.scale_factor == 4) show_usage(state);
      state.sum_mode = c3 == "1" ? -1 : 0;
      break;
    }
    case '-':
    case '&':
      break;
    case '^': {
      state.cut_anchor = read_number(c2);
      const double a = state.cut_anchor;
      if (a != 1 && a != 3 && a != 5 && a != 7 && a != 9) show_usage(state);
      break;
    }
    default:
      show_usage(state);
  }

  p = rest.find(' ');
  if (p == std::string::npos || p < 1) show_usage(state);
  state.source_name = rest.substr(0, p);
  state.target_name = rest.substr(p + 1);

  if (state.operation[0] == '^') {
    p = state.target_name.find(' ');
    if (p == std::string::npos || p < 1) show_usage(state);
    const std::string tail = state.target_name.substr(p + 1);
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
