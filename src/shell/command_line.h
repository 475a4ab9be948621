// The batch command line, and the options of the Linux edition before it.
//
//   /n? src dst          reduce by n (2, 3, 5); ? = "1" block means, else one pixel per block
//   - src dst [/]        format change; a "/" as the very last character: shades of gray
//   ^a src dst DX DY     cut DX x DY pixels at anchor a (7 9 5 1 3, as on the keypad)
//   & mask dst           mix all files of the mask
//
// Tokens are separated by exactly one blank; with "/", "-" and "&" the target
// is everything after the blank that follows the source, blanks included.
// parse_command_line reads state.command_line (leading blanks removed, upper
// case) and sets operation, its parameters, source_name and target_name;
// the names are the same stretches of state.command_line_typed (the line as
// typed), so they keep the case the user gave them. A line it cannot accept
// gets one line on standard error that says why, naming the operation word
// when the fault is there and the whole line otherwise
//   tavir: /77: unknown operation
//   tavir: /21 photo.bmp: the target is missing
// then the usage screen on the console, without clearing it or waiting for a
// key, and the program ends with status 2.
//
// read_options reads the options that stand before the operation word, in
// the host's arguments as typed (words beginning with "--"; "-h" and "-V"
// only as the one argument, so that "-x a.bmp b.bmp" stays a format change):
//   --help, -h            the usage screen on standard output, status 0
//   --version, -V         "tavir " + the version of project() + " version 5, 23/01/08", status 0
//   --jobs=N, --jobs N    N files at once in a batch run (0: one per CPU)
//   --                    the end of the options
// TAVIR_JOBS=N (the environment) sets the workers when --jobs does not. Any
// other word beginning with "--", and a value of N that is not a whole number
// from 0 to kMaxJobs, is refused: Options::action is `refused`, with the word
// at fault and the reason for the standard-error line. It reads the first
// words only and never ends the program; run_program acts on the result.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavir {

struct ProgramState;

inline constexpr int kMaxJobs = 1024;

enum class OptionAction { run, help, version, refused };

struct Options {
  OptionAction action = OptionAction::run;
  std::size_t words = 0;  // leading arguments that the options take
  int jobs = 0;           // 0: as many workers as CPUs
  std::string refused;    // the word at fault ("--verbose", "TAVIR_JOBS=x")
  std::string reason;     // "unknown option", ...
};

Options read_options(const std::vector<std::string>& arguments, std::string_view jobs_variable);

// The --version line: "tavir " + this edition's version + the system's own.
std::string version_line();

void parse_command_line(ProgramState& state);
// The usage screen, then the end of the program with `status`.
[[noreturn]] void show_usage(ProgramState& state, int status);
// A line or option that cannot be read: "tavir: WHAT: REASON" on standard
// error, then the usage screen and status 2.
[[noreturn]] void refuse_line(ProgramState& state, std::string_view what, std::string_view reason);

}  // namespace tavir
