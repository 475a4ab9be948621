#include "platform/host/host_console.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace tavir {

std::string dos_command_line(int argc, const char* const* argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    const std::size_t start = line.size();
    line += argv[i];
    if (i > 1)
      for (std::size_t k = start; k < line.size(); ++k)
        if (line[k] == '/') line[k] = '\\';
  }
  // The gray flag: a "/" that ends the whole line stays what it is.
  if (argc > 2) {
    const std::string_view last = argv[argc - 1];
    if (!last.empty() && last.back() == '/') line.back() = '/';
  }
  return line;
}

HostConsole::HostConsole(int fd) : fd_(fd), terminal_(::isatty(fd) == 1) {}

int HostConsole::width() const {
  if (!terminal_) return 0;
  struct winsize size{};
  return ::ioctl(fd_, TIOCGWINSZ, &size) == 0 ? int(size.ws_col) : 0;
}

namespace {

// Monotonic seconds, coarse (a few milliseconds, which the gathering below
// needs) and cheap enough for every progress step.
double coarse_seconds() {
  struct timespec now;
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

}  // namespace

void HostConsole::print(std::string_view text) {
  pending_ += text;
  // A terminal sees every progress step and line at once. A pipe or a file
  // gets the same bytes, gathered for up to 50 ms or 64 KiB (progress steps
  // and the lines of many small files cost one system call, yet a reader of
  // the pipe still follows the run).
  if (terminal_ || pending_.size() >= 64 * 1024 || coarse_seconds() - last_flush_ >= 0.05) flush();
}

void HostConsole::print_line(std::string_view text) {
  pending_.reserve(pending_.size() + text.size() + 1);
  pending_ += text;
  print("\n");
}

void HostConsole::clear_screen() {
  if (!terminal_) return;
  pending_ += "\x1b[H\x1b[2J";
  flush();
}

void HostConsole::beep() {
  if (!terminal_) return;
  pending_ += '\a';
  flush();
}

void HostConsole::flush() {
  last_flush_ = coarse_seconds();
  std::string_view rest = pending_;
  while (!rest.empty() && error_ == 0) {
    const ssize_t n = ::write(fd_, rest.data(), rest.size());
    if (n > 0) {
      rest.remove_prefix(std::size_t(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      // An output someone else made non-blocking: wait until it takes more.
      struct pollfd p{fd_, POLLOUT, 0};
      ::poll(&p, 1, -1);
    } else {
      error_ = n < 0 ? errno : EIO;  // the run goes on without a console
    }
  }
  pending_.clear();
}

}  // namespace tavir
