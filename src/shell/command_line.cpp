#include "shell/command_line.h"

#include <cstdlib>
#include <string>

#include "core/program_end.h"
#include "core/program_state.h"
#include "core/read_number.h"

namespace tavir {
namespace {

constexpr std::string_view kUsage[] = {
    " TAVIR - program for work with BMP-files",
    " version 5, 23/01/08, 05:00:00",
    " Linux edition: the same command lines, files and results as on DOS;",
    " quote masks (`'*.bmp'`) so that the shell leaves them to the program.",
    " Usage (`mask` is valid mask for group of files):",
    " 0) Work with russian interface",
    "    c:\\>tavir.exe",
    " 1) compression",
    "    c:\\>tavir.exe /n? sourcename.bmp|mask.bmp targetname.bmp|ext",
    "                  n - number of transformations (2, 3, 5)",
    "                  `?` is `1` for summary or `0` for across line",
    " 2) transformation of file format ( 24 -> 8 <-> 4 or gray)",
    "    c:\\>tavir.exe - sourcename.bmp|mask.bmp targetname.bmp|ext [/]",
    "    (add `/` for convert to grayscale)",
    " 3) cut fragment from image",
    "    tavir.exe ^n sourcename.bmp|mask.bmp targetname.bmp|ext DX DY",
    "    char `n` is:",
    "              `7` - left top          `9` - right top",
    "                           `5` - centre",
    "              `1` - left bottom       `3` - right bottom",
    " 4) mixing of files for mask sourcename",
    "    c:\\>tavir.exe & mask.bmp ext",
};


}  // namespace


void show_usage(ProgramState& state) {
  Platform& pc = *state.pc;
  pc.clear_screen();
  for (std::string_view line : kUsage) pc.print_line(line);
  pc.wait_key();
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
