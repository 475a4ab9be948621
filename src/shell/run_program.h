// The entry point of the program logic: start-up, then batch mode (a command
// line) or interactive mode (an empty one). Returns the exit status that the
// ProgramEnd thrown by every ending carries (see program_end.h).
#pragma once

namespace tavir {

struct ProgramState;
class Platform;

int run_program(ProgramState& state, Platform& pc);

}  // namespace tavir
