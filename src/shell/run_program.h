// The entry point of the program logic: start-up, then batch mode (a command
// line) or interactive mode (an empty one). Returns the exit status that the
// ProgramEnd thrown by every ending carries (see program_end.h), or 1 when
// some of the console's text could not be written (standard output on a
// full disk; not a reader that went away): standard error then says
// "tavir: write error: No space left on device", as every tool does.
#pragma once

namespace tavir {

struct ProgramState;
class Platform;

int run_program(ProgramState& state, Platform& pc);

}  // namespace tavir
