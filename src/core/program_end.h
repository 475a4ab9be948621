// How the program ends. Nothing calls exit(): every ending throws ProgramEnd,
// which the entry point (run_program) catches and turns into the process
// exit status. Tests catch it the same way.
//
// Exit statuses: 0 the run ended normally with every file processed;
// 2 after the usage screen; 1 for everything else (a refused source, nothing
// matched, too many files, Esc, a runtime error).
#pragma once

namespace tavir {

inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

struct ProgramEnd {
  int status = kExitDone;
};

[[noreturn]] void end_program(int status);

}  // namespace tavir
