#include "support/run_binary.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <utmp.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace tavir::test {
namespace {

// A file that does not exist reads as an empty string, as when standard output was closed or
// broken and "out" was never created.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "tvXXXXXX").string();
  // mkdtemp replaces the six X inside tmpl itself, so the name is final only after the call.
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
  // Ignored signals stay ignored across exec, so the defaults are restored first; otherwise a
  // child of a process that ignores SIGPIPE would not be ended by it.
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) ::signal(sig, SIG_DFL);
  ::execv(program.c_str(), argv.data());
  ::_exit(127);
}

// A started child and the files that catch its output.
struct Started {
  pid_t pid = -1;
  std::unique_ptr<TempDir> io;
  int terminal = -1;  // the master side of its pseudo-terminal
  struct termios mode {};  // the terminal's mode before the start
};

bool same_mode(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag && a.c_cflag == b.c_cflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// A pseudo-terminal in the mode a user's terminal has (but no CR added to
// the output), with `input` typed on it: the bytes wait in its input queue.
// While they are typed it neither echoes nor gathers lines, so that they
// are all there before the program starts; its own mode is then put back.
int typed_terminal(const std::string& input, int& slave, struct termios& mode) {
  int master = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
  ::tcgetattr(slave, &mode);
  mode.c_oflag &= tcflag_t(~ONLCR);
  struct termios typing = mode;
  typing.c_lflag &= tcflag_t(~(ICANON | ECHO));
  ::tcsetattr(slave, TCSANOW, &typing);
  if (::write(master, input.data(), input.size()) != ssize_t(input.size())) throw std::runtime_error("typing");
  for (int waited = 0;; ++waited) {
    int queued = 0;
    if (::ioctl(slave, FIONREAD, &queued) != 0) throw std::runtime_error("FIONREAD");
    if (std::size_t(queued) >= input.size()) break;
    // The terminal takes typed bytes a moment later; a safety net, not a measured time.
    struct pollfd p{slave, POLLIN, 0};
    if (waited > 1000 || ::poll(&p, 1, 10000) < 0) throw std::runtime_error("the typed keys never arrived");
    if (queued > 0) ::sched_yield();
  }
  ::tcsetattr(slave, TCSANOW, &mode);
  return master;
}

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
  const std::string out_to = options.stdout_file.empty() ? out_path.string() : options.stdout_file;
  int broken[2] = {-1, -1};
  if (options.broken_stdout && ::pipe(broken) != 0) throw std::runtime_error("pipe");
  int slave = -1;
  if (options.terminal) job.terminal = typed_terminal(options.input, slave, job.mode);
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
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (options.file_size_limit != 0) {
      const struct rlimit limit{options.file_size_limit, options.file_size_limit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(127);
    }
    if (options.terminal) {
      ::close(job.terminal);
      if (::login_tty(slave) != 0) ::_exit(127);  // a session of its own, in the foreground
      ::dup2(err, 2);
      exec_program(program, args);
    }
    const int in = ::open(in_path.c_str(), O_RDONLY);
    ::dup2(in, 0);
    ::dup2(err, 2);
    if (options.close_stdout) {
      ::close(1);
    } else if (options.broken_stdout) {
      ::close(broken[0]);
      ::dup2(broken[1], 1);
      ::close(broken[1]);
    } else {
      const int out = ::open(out_to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(out, 1);
    }
    if (options.open_files_limit != 0) {
      // The program starts with its three standard descriptors alone, as
      // from a shell, whatever the test's process holds open.
      ::close_range(3, ~0U, 0);
      const struct rlimit limit{rlim_t(options.open_files_limit), rlim_t(options.open_files_limit)};
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(127);
    }
    exec_program(program, args);
  }
  if (options.broken_stdout) {
    ::close(broken[0]);  // the reader goes away at once
    ::close(broken[1]);
  }
  if (slave >= 0) ::close(slave);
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
  RunResult r;
  if (job.terminal >= 0) {
    // Until the program lets go of the terminal (EIO): a safety net of 30 s
    // for a program that hangs, not a measured time.
    char buffer[4096];
    for (;;) {
      struct pollfd p{job.terminal, POLLIN, 0};
      if (::poll(&p, 1, 30000) <= 0) {
        ::kill(job.pid, SIGKILL);
        break;
      }
      const ssize_t n = ::read(job.terminal, buffer, sizeof buffer);
      if (n <= 0) break;
      r.out.append(buffer, std::size_t(n));
    }
    struct termios after {};
    r.terminal_untouched = ::tcgetattr(job.terminal, &after) == 0 && same_mode(after, job.mode);
    ::close(job.terminal);
  }
  int wstatus = 0;
  ::waitpid(job.pid, &wstatus, 0);
  if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) r.signal = WTERMSIG(wstatus);
  if (job.terminal < 0) r.out = slurp(*job.io / "out");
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
  // With the parent's slave end closed, only the child's side keeps the terminal open, so reads of
  // the master can end when it exits.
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
    // Counts over all output since the start, overlaps included: "aa" occurs twice in "aaa".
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
    // On Linux a master whose slave side is closed fails with EIO instead of returning 0, so a
    // negative result is the normal end here.
    if (n <= 0) break;
    output_.append(buf, std::size_t(n));
  }
  int wstatus = 0;
  ::waitpid(pid_, &wstatus, 0);
  // Stops the destructor from signalling a process id that the system may have given to another
  // process.
  reaped_ = true;
  RunResult r;
  if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) r.signal = WTERMSIG(wstatus);
  r.out = output_;
  return r;
}

}  // namespace tavir::test
