// The exit screen: the farewell of the interactive mode, shown after Alt+X
// (the hot key's handler) or when the source dialog of the menu is
// cancelled. It never returns.
//
// show_exit_screen(state):
//   1. 640 x 350 16-colour graphics, cleared; exit_screen_lines() drawn in
//      their order with put_text (cells, screen -1);
//   2. 2 seconds; then 80 x 25 text mode (page 0), an empty console line and
//      the credit line directly followed by the web-address line;
//   3. 1 second; the program ends with status 0 (end_program(kExitDone)).
// Alt+X is switched off first, so a second press cannot start it again.
//
// The lines (row, column, colours):
//   3       centred (40 - length / 2)  credit line        11 on 0
//   4..12   36                         logo, 9 lines      14 on 1
//   13      centred                    web-address line   11 on 0
//   16..19  11                         notice, 4 x 63     1 on 11
//   22, 23  1                          how to get the command-line help, 15 on 0
// All texts are code page 866.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavir {

struct ProgramState;

struct ExitScreenLine {
  std::int16_t row = 0;
  std::int16_t col = 0;
  std::string text;  // code page 866
  std::int16_t fg = 0;
  std::int16_t bg = 0;
};

// Positions in exit_screen_lines(): credit, logo 1..9, web address, notice
// 1..4, the two hint lines, in the order they are written.
inline constexpr std::size_t kExitCredit = 0;
inline constexpr std::size_t kExitLogo = 1;
inline constexpr std::size_t kExitWebAddress = 10;
inline constexpr std::size_t kExitNotice = 11;
inline constexpr std::size_t kExitHint = 15;

const std::vector<ExitScreenLine>& exit_screen_lines();

// Step 1 alone: the graphics screen with every line drawn.
void draw_exit_screen(ProgramState& state);

[[noreturn]] void show_exit_screen(ProgramState& state);

}  // namespace tavir
