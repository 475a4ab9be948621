#include "support/run_binary.h"

#include <fcntl.h>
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
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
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
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  if (options.broken_stdout) {
    ::close(broken[0]);  // the reader goes away at once
    ::close(broken[1]);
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

}  // namespace tavir::test
