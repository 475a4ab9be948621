// The test machine for batch runs on several workers: available_cpus() as
// the test sets it, and file services that a test can wrap to fail or hold
// a call of one file (ForwardingFiles subclasses, which the workers call
// from their threads: their own state must be safe for that).
//
//   WorkerPc pc(4);                 // four CPUs: a mask run has four workers, and no key comes
//   test::write_file(pc.host_path("A.BMP"), bytes);
//   const BatchResult r = run_batch(pc, "/21 *.bmp x");
#pragma once

#include <filesystem>
#include <ostream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/run_workers.h"
#include "platform/test/test_platform.h"
#include "support/forwarding_files.h"

namespace tavir::test {

class WorkerPc : public TestPlatform {
 public:
  // No key can come (a run whose standard input is no terminal: the workers
  // put the targets in place) unless the test says that keys may come.
  explicit WorkerPc(int cpus, bool keys_may_come = false) {
    set_available_cpus(cpus);
    set_keys_may_come(keys_may_come);
  }

  // The drive itself, for a test's own ForwardingFiles around it.
  FileSystem& drive() { return TestPlatform::files(); }
  // From now on the program's file services are `files`.
  void use(FileSystem& files) { front_ = &files; }

  FileSystem& files() override { return *front_; }

 private:
  FileSystem* front_ = &TestPlatform::files();
};

// What a batch run leaves: its status, standard output and standard error,
// and every file below the current directory (relative name -> bytes).
struct BatchResult {
  int status = -1;
  std::string console;
  std::string errors;
  std::map<std::string, std::vector<std::uint8_t>> files;
  bool operator==(const BatchResult&) const = default;
};

// For a failing comparison: the status, both streams and the file names.
inline void PrintTo(const BatchResult& r, std::ostream* out) {
  *out << "status " << r.status << ", console " << ::testing::PrintToString(r.console) << ", errors "
       << ::testing::PrintToString(r.errors) << ", files";
  for (const auto& [name, bytes] : r.files) *out << " " << name << " (" << bytes.size() << " bytes)";
}

// Runs a batch command line (a fresh ProgramState, `hooks` set in it).
BatchResult run_batch(TestPlatform& pc, const std::string& line, WorkerHooks* hooks = nullptr);

}  // namespace tavir::test
