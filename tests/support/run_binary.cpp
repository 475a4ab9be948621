#include "support/run_binary.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace tavir::test {
namespace {

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "tvXXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

namespace {

[[noreturn]] void exec_program(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) ::signal(sig, SIG_DFL);
  ::execv(program.c_str(), argv.data());
  ::_exit(127);
}

// A started child and the files that catch its output.
struct Started {
  pid_t pid = -1;
  std::unique_ptr<TempDir> io;
};

Started start(const std::string& program, const std::vector<std::string>& args,
              const std::filesystem::path& cwd, const RunOptions& options) {
  Started job;
  job.io = std::make_unique<TempDir>();
  const TempDir& io = *job.io;
  const auto in_path = io / "in", out_path = io / "out", err_path = io / "err";
  {
    std::ofstream in(in_path, std::ios::binary);
    in << options.input;
  }
  int broken[2] = {-1, -1};
  if (options.broken_stdout && ::pipe(broken) != 0) throw std::runtime_error("pipe");
  int go[2] = {-1, -1};  // the child waits for a byte before it starts
  if (options.before_start && ::pipe(go) != 0) throw std::runtime_error("pipe");
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    if (go[0] >= 0) {
      char byte = 0;
      ::close(go[1]);
      if (::read(go[0], &byte, 1) != 1) ::_exit(127);
      ::close(go[0]);
    }
    if (::chdir(cwd.c_str()) != 0) ::_exit(127);
    const int in = ::open(in_path.c_str(), O_RDONLY);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(in, 0);
    ::dup2(err, 2);
    if (options.close_stdout) {
      ::close(1);
    } else if (options.broken_stdout) {
      ::close(broken[0]);
      ::dup2(broken[1], 1);
      ::close(broken[1]);
    } else {
      const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(out, 1);
    }
    exec_program(program, args);
  }
  if (options.broken_stdout) {
    ::close(broken[0]);  // the reader goes away at once
    ::close(broken[1]);
  }
  if (go[0] >= 0) {
    ::close(go[0]);
    options.before_start(pid);
    const char byte = 1;
    const bool told = ::write(go[1], &byte, 1) == 1;
    ::close(go[1]);
    if (!told) throw std::runtime_error("the child did not wait");
  }
  job.pid = pid;
  return job;
}

RunResult finish(const Started& job) {
  int wstatus = 0;
  ::waitpid(job.pid, &wstatus, 0);
  RunResult r;
  if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) r.signal = WTERMSIG(wstatus);
  r.out = slurp(*job.io / "out");
  r.err = slurp(*job.io / "err");
  return r;
}

}  // namespace

RunResult run_binary(const std::string& program, const std::vector<std::string>& args,
                     const std::filesystem::path& cwd, const RunOptions& options) {
  return finish(start(program, args, cwd, options));
}

std::vector<RunResult> run_binaries(const std::vector<RunSpec>& specs) {
  std::vector<Started> jobs;
  for (const RunSpec& s : specs) jobs.push_back(start(s.program, s.args, s.cwd, s.options));
  std::vector<RunResult> results;
  for (const Started& job : jobs) results.push_back(finish(job));
  return results;
}

RunningBinary::RunningBinary(const std::string& program, const std::vector<std::string>& args,
                             const std::filesystem::path& cwd) {
  // Standard output on a pseudo terminal: each progress text goes out as it
  // changes (a pipe would gather it). Standard input is not a terminal.
  int master = -1, slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    if (::chdir(cwd.c_str()) != 0) ::_exit(127);
    const int in = ::open("/dev/null", O_RDONLY);
    ::dup2(in, 0);
    ::close(master);
    ::dup2(slave, 1);
    ::close(slave);
    exec_program(program, args);
  }
  ::close(slave);
  out_ = master;
}

RunningBinary::~RunningBinary() {
  if (!reaped_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  ::close(out_);
}

bool RunningBinary::read_until(const std::string& text, int count) {
  char buf[4096];
  for (;;) {
    int seen = 0;
    for (std::size_t at = output_.find(text); at != std::string::npos; at = output_.find(text, at + 1)) ++seen;
    if (seen >= count) return true;
    // A safety net for a program that hangs, not a measured time.
    struct pollfd p{out_, POLLIN, 0};
    if (::poll(&p, 1, 30000) <= 0) return false;
    const ssize_t n = ::read(out_, buf, sizeof buf);
    if (n <= 0) return false;
    output_.append(buf, std::size_t(n));
  }
}

void RunningBinary::send(int signal) { ::kill(pid_, signal); }

RunResult RunningBinary::finish() {
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(out_, buf, sizeof buf);
    if (n <= 0) break;
    output_.append(buf, std::size_t(n));
  }
  int wstatus = 0;
  ::waitpid(pid_, &wstatus, 0);
  reaped_ = true;
  RunResult r;
  if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) r.signal = WTERMSIG(wstatus);
  r.out = output_;
  return r;
}

}  // namespace tavir::test
