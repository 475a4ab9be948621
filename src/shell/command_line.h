// The batch command line.
//
//   /n? src dst          reduce by n (2, 3, 5); ? = "1" block means, else one pixel per block
//   - src dst [/]        format change; a "/" as the very last character: shades of gray
//   ^a src dst DX DY     cut DX x DY pixels at anchor a (7 9 5 1 3, as on the keypad)
//   & mask dst           mix all files of the mask
//
// Tokens are separated by exactly one blank; with "/", "-" and "&" the target
// is everything after the blank that follows the source, blanks included.
// parse_command_line reads state.command_line (leading blanks removed, upper
// case) and sets operation, its parameters, source_name and target_name; a
// line it cannot accept (also "--help" and "-h") shows the usage screen on
// the console, without clearing it or waiting for a key, and ends the
// program (exit status 2).
#pragma once

#include <string_view>

namespace tavir {

struct ProgramState;

void parse_command_line(ProgramState& state);
[[noreturn]] void show_usage(ProgramState& state);

}  // namespace tavir
