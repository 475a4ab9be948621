// Runs a program of the build as a child process in a directory, with the
// given bytes on standard input (a file, or typed on a terminal), and
// captures what it prints.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tavir::test {

struct RunResult {
  int status = -1;  // exit status, or -1 when a signal ended it
  int signal = 0;   // the signal that ended it, or 0
  std::string out;  // standard output
  std::string err;  // standard error
  bool terminal_untouched = false;  // RunOptions::terminal only
};

struct RunOptions {
  std::string input = {};       // standard input (then end of input)
  // Standard input and output on one pseudo-terminal (the program's
  // controlling terminal, in the foreground), `input` typed on it before the
  // start; its output is taken as written (no CR added before a line end).
  // RunResult::terminal_untouched then says whether the terminal's mode
  // after the run is the mode it had before.
  bool terminal = false;
  bool close_stdout = false;    // standard output closed before the start
  std::uint64_t file_size_limit = 0;  // bytes a file may grow to (ulimit -f), 0: no limit
  // Descriptors the program may hold open (ulimit -n), its standard three
  // the only ones open at its start; 0: as the test's. Not with `terminal`.
  int open_files_limit = 0;
  bool broken_stdout = false;   // a pipe whose reader has gone
  std::string stdout_file = {}; // standard output opened on this file (/dev/full), "" captured
  // Runs in the test with the child's process id before the child starts
  // the program (the names a run makes may hold its id).
  std::function<void(int pid)> before_start = {};
};

RunResult run_binary(const std::string& program, const std::vector<std::string>& args,
                     const std::filesystem::path& cwd, const RunOptions& options = {});

// Several runs at once (each started before any is waited for), so that
// the start-up costs of many short runs overlap.
// Results in the order of the specs.
struct RunSpec {
  std::string program;
  std::vector<std::string> args;
  std::filesystem::path cwd;
  RunOptions options = {};
};
std::vector<RunResult> run_binaries(const std::vector<RunSpec>& specs);

// A run that the test follows while it goes on: standard output is a
// pseudo terminal the test reads, so it can act (send a signal) at a known
// point of the run; standard input is /dev/null.
class RunningBinary {
 public:
  RunningBinary(const std::string& program, const std::vector<std::string>& args,
                const std::filesystem::path& cwd);
  ~RunningBinary();
  RunningBinary(const RunningBinary&) = delete;
  RunningBinary& operator=(const RunningBinary&) = delete;

  // Reads standard output until it holds `count` occurrences of `text`;
  // false when the program ends (or stays silent for 30 s) first.
  bool read_until(const std::string& text, int count);
  void send(int signal);
  // Waits for the end; `out` is all standard output.
  RunResult finish();

 private:
  int pid_ = -1;
  int out_ = -1;
  std::string output_;
  bool reaped_ = false;
};

// A fresh directory with an 8.3 name below the system's temp directory.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace tavir::test
