// Whole operations run in-process on the test machine, the way the program
// runs them: a fresh ProgramState for every run, the console of batch mode.
// Used by the corpus test, the fault tests and the fuzz harnesses (which is
// why nothing here depends on GoogleTest).
//
//   TestPlatform pc;
//   write_file(pc.host_path("A.BMP"), bytes);
//   int status = run_line(pc, "/21 A.BMP OUT.BMP");      // 0, 1 or 2
//   status = run_enlarge(pc, "A.BMP", "BIG.BMP", 2);
#pragma once

#include <string>

#include "platform/test/test_platform.h"

namespace tavir::test {

// A batch command line through run_program; returns the exit status.
int run_line(TestPlatform& pc, const std::string& line);

// Enlargement by `factor` (it has no command line): a file list of one and
// process_file_list, as the interactive menu runs it, in batch mode.
// Returns 0 when the file was done, 1 when it was refused or aborted or a
// runtime error ended the run.
int run_enlarge(TestPlatform& pc, const std::string& source, const std::string& target, double factor);

}  // namespace tavir::test
