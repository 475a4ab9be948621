// How the program ends. Nothing calls exit(): every ending throws ProgramEnd,
// which the entry point (run_program) catches and turns into the process
// exit status. Tests catch it the same way.
//
// Exit statuses: 0 the run ended normally with every file processed;
// 2 after the usage screen; 1 for everything else (a refused source, nothing
// matched, too many files, Esc, a runtime error).
//
// on_runtime_error is the global error handler for failures that no module
// handles itself: it prints (batch) or shows (interactive) the text
// "Access or Data error! <code> <location>" and ends the program with status 1.
// Codes are those of the platform file services (53, 61, 75, 76, ...);
// locations say where the failure arose:
#pragma once

#include <cstdint>

namespace tavir {

struct ProgramState;

enum ErrorLocation : std::int16_t {
  kAtNothing = 0,
  kAtOpenSource = 1,      // opening a source file
  kAtReadHeader = 2,      // reading a source header
  kAtRemoveTarget = 3,    // removing the old target
  kAtCreateTarget = 4,    // creating a target
  kAtWriteHeader = 5,     // writing a target header
  kAtCopyPalette = 6,     // copying a colour table
  kAtReadRow = 7,         // reading pixel rows or a colour table of a source
  kAtWriteRow = 8,        // writing pixel rows or a colour table of a target
  kAtCloseFile = 9,       // closing a file (buffered writes reach the disk here)
  kAtOpenMember = 10,     // opening a member of a mix
  kAtOther = 11,
};

inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

struct ProgramEnd {
  int status = kExitDone;
};

[[noreturn]] void end_program(int status);
[[noreturn]] void on_runtime_error(ProgramState& state, int code, int location);

}  // namespace tavir
