// The test machine for batch runs on several workers: available_cpus() as
// the test sets it, and file services that a test can wrap to fail or hold
// a call of one file (LockedFiles subclasses).
//
// LockedFiles lets one file call in at a time (host_name of the machine
// takes the same lock): the tests of the workers check the order and the
// stopping of the run, not the file layer's own safety for threads.
//
//   WorkerPc pc(4);                 // four CPUs: a mask run has four workers
//   test::write_file(pc.host_path("A.BMP"), bytes);
//   const BatchResult r = run_batch(pc, "/21 *.bmp x");
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "driver/run_workers.h"
#include "platform/test/test_platform.h"
#include "support/forwarding_files.h"

namespace tavir::test {

class LockedFiles : public ForwardingFiles {
 public:
  using ForwardingFiles::ForwardingFiles;
  std::mutex& lock() { return lock_; }

  int open(std::string_view p, OpenMode m, FileHandle& h) override { return held([&] { return inner_.open(p, m, h); }); }
  int may_replace(std::string_view p) override { return held([&] { return inner_.may_replace(p); }); }
  int create(std::string_view p, FileHandle& h) override { return held([&] { return inner_.create(p, h); }); }
  int close(FileHandle h) override { return held([&] { return inner_.close(h); }); }
  int discard(FileHandle h) override { return held([&] { return inner_.discard(h); }); }
  int read(FileHandle h, std::uint8_t* b, std::size_t n, std::size_t& got) override {
    return held([&] { return inner_.read(h, b, n, got); });
  }
  int write(FileHandle h, const std::uint8_t* b, std::size_t n) override {
    return held([&] { return inner_.write(h, b, n); });
  }
  int seek(FileHandle h, std::uint64_t o) override { return held([&] { return inner_.seek(h, o); }); }
  int length(FileHandle h, std::uint64_t& n) override { return held([&] { return inner_.length(h, n); }); }
  int remove(std::string_view p) override { return held([&] { return inner_.remove(p); }); }
  int rename(std::string_view a, std::string_view b) override { return held([&] { return inner_.rename(a, b); }); }
  int identify(std::string_view p, FileId& id) override { return held([&] { return inner_.identify(p, id); }); }
  int identify(FileHandle h, FileId& id) override { return held([&] { return inner_.identify(h, id); }); }
  int find_first(std::string_view p, std::uint8_t a, FindState& s, FindEntry& e) override {
    return held([&] { return inner_.find_first(p, a, s, e); });
  }
  int find_next(FindState& s, FindEntry& e) override { return held([&] { return inner_.find_next(s, e); }); }
  int current_drive() override { return held([&] { return inner_.current_drive(); }); }
  int current_directory(int d, std::string& t) override { return held([&] { return inner_.current_directory(d, t); }); }
  void begin_step() override {
    held([&] { inner_.begin_step(); return 0; });
  }
  void end_step() override {
    held([&] { inner_.end_step(); return 0; });
  }

 private:
  template <class Call>
  int held(Call call) {
    const std::lock_guard<std::mutex> hold(lock_);
    return call();
  }
  std::mutex lock_;
};

class WorkerPc : public TestPlatform {
 public:
  explicit WorkerPc(int cpus) { set_available_cpus(cpus); }

  // The drive itself, for a test's own LockedFiles around it.
  FileSystem& drive() { return TestPlatform::files(); }
  // From now on the program's file services are `files`.
  void use(LockedFiles& files) { front_ = &files; }

  FileSystem& files() override { return *front_; }
  std::string host_name(std::string_view dos_path) override {
    const std::lock_guard<std::mutex> hold(front_->lock());
    return TestPlatform::host_name(dos_path);
  }

 private:
  LockedFiles own_{TestPlatform::files()};
  LockedFiles* front_ = &own_;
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

// Runs a batch command line (a fresh ProgramState, `hooks` set in it).
BatchResult run_batch(TestPlatform& pc, const std::string& line, WorkerHooks* hooks = nullptr);

}  // namespace tavir::test
