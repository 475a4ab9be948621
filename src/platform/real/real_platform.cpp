#include "platform/real/real_platform.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/host/host_fs.h"

namespace tavir {
namespace {

// The terminal mode to put back; touched by the signal handler, so plain data.
struct termios g_saved_mode;
volatile sig_atomic_t g_mode_changed = 0;

void restore_terminal() {
  if (g_mode_changed) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_mode);
    g_mode_changed = 0;
  }
}

extern "C" void on_fatal_signal(int sig) {
  restore_terminal();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

std::vector<std::string> host_cwd() {
  std::vector<std::string> out;
  std::error_code ec;
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (ec) return out;
  for (const auto& part : cwd.relative_path()) {
    if (!part.empty()) out.push_back(part.string());
  }
  return out;
}

// Escape sequences of a terminal's extended keys, as PC scan codes.
struct Sequence {
  const char* text;
  unsigned char scan;
};
constexpr Sequence kSequences[] = {
    {"\x1b[A", 72},  {"\x1b[B", 80},  {"\x1b[C", 77},  {"\x1b[D", 75},  {"\x1bOA", 72},  {"\x1bOB", 80},
    {"\x1bOC", 77},  {"\x1bOD", 75},  {"\x1b[H", 71},  {"\x1b[F", 79},  {"\x1bOH", 71},  {"\x1bOF", 79},
    {"\x1b[1~", 71}, {"\x1b[4~", 79}, {"\x1b[7~", 71}, {"\x1b[8~", 79}, {"\x1b[5~", 73}, {"\x1b[6~", 81},
    {"\x1b[2~", 82}, {"\x1b[3~", 83}, {"\x1bOP", 59},  {"\x1bOQ", 60},  {"\x1bOR", 61},  {"\x1bOS", 62},
    {"\x1b[11~", 59}, {"\x1b[12~", 60}, {"\x1b[13~", 61}, {"\x1b[14~", 62}, {"\x1b[15~", 63},
    {"\x1b[17~", 64}, {"\x1b[18~", 65}, {"\x1b[19~", 66}, {"\x1b[20~", 67}, {"\x1b[21~", 68},
};

}  // namespace

std::string dos_command_line(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    std::string arg = argv[i];
    if (i > 1)
      for (char& c : arg)
        if (c == '/') c = '\\';
    line += arg;
  }
  // The gray flag: a "/" that ends the whole line stays what it is.
  if (argc > 2) {
    const std::string last = argv[argc - 1];
    if (!last.empty() && last.back() == '/') line.back() = '/';
  }
  return line;
}

RealPlatform::RealPlatform(int argc, char** argv)
    : files_(std::make_unique<HostFileSystem>("/", host_cwd())), command_line_(dos_command_line(argc, argv)) {
  ::signal(SIGPIPE, SIG_IGN);
  // Never stopped for touching the terminal from the background.
  ::signal(SIGTTOU, SIG_IGN);
  ::signal(SIGTTIN, SIG_IGN);
  stdout_tty_ = ::isatty(STDOUT_FILENO) == 1;
  stdin_tty_ = ::isatty(STDIN_FILENO) == 1;
  if (stdin_tty_ && keys_from_terminal() && ::tcgetattr(STDIN_FILENO, &g_saved_mode) == 0) {
    struct termios raw = g_saved_mode;
    raw.c_lflag &= tcflag_t(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_fatal_signal;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGHUP, &sa, nullptr);
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) g_mode_changed = 1;
  }
}

RealPlatform::~RealPlatform() { restore_terminal(); }

FileSystem& RealPlatform::files() { return *files_; }

void RealPlatform::write_out(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // closed or broken: the run goes on without a console
    bytes.remove_prefix(std::size_t(n));
  }
}

void RealPlatform::print(std::string_view text) { write_out(text); }

void RealPlatform::print_line(std::string_view text) {
  std::string line(text);
  line += '\n';
  write_out(line);
}

void RealPlatform::cursor_to_column_1() { write_out("\r"); }

void RealPlatform::clear_screen() {
  if (stdout_tty_) write_out("\x1b[H\x1b[2J");
}

void RealPlatform::beep() {
  if (stdout_tty_) write_out("\a");
}

void RealPlatform::tone(int, int) { beep(); }

bool RealPlatform::keys_from_terminal() {
  return stdin_tty_ && ::tcgetpgrp(STDIN_FILENO) == ::getpgrp();
}

// Reads what standard input has (waiting up to timeout_ms; -1 = for good).
bool RealPlatform::fill_keys(int timeout_ms) {
  if (stdin_ended_) return false;
  if (stdin_tty_ && !keys_from_terminal()) return false;
  struct pollfd p{STDIN_FILENO, POLLIN, 0};
  const int ready = ::poll(&p, 1, timeout_ms);
  if (ready <= 0) return false;
  char buf[256];
  const ssize_t n = ::read(STDIN_FILENO, buf, stdin_tty_ ? sizeof buf : 1);
  if (n == 0 && !stdin_tty_) stdin_ended_ = true;
  if (n <= 0) {
    if (n < 0 && errno != EAGAIN && errno != EINTR) stdin_ended_ = true;
    if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && !stdin_tty_) stdin_ended_ = true;
    return false;
  }
  pending_.append(buf, std::size_t(n));
  return true;
}

std::string RealPlatform::poll_key() {
  if (pending_.empty()) fill_keys(0);
  if (pending_.empty()) return {};
  if (stdin_tty_ && pending_[0] == '\x1b' && pending_.size() > 1) {
    for (const Sequence& s : kSequences) {
      const std::size_t len = std::strlen(s.text);
      if (pending_.compare(0, len, s.text) == 0) {
        pending_.erase(0, len);
        return std::string(1, '\0') + char(s.scan);
      }
    }
  }
  std::string key(1, pending_[0]);
  pending_.erase(0, 1);
  if (stdin_tty_ && key[0] == '\n') key[0] = '\r';  // Enter
  if (stdin_tty_ && key[0] == '\x7f') key[0] = '\b';  // Backspace
  return key;
}

std::string RealPlatform::wait_key() {
  if (pending_.empty()) fill_keys(-1);
  return poll_key();
}

double RealPlatform::clock_seconds() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void RealPlatform::idle(double max_seconds) {
  double s = max_seconds < 0.01 ? max_seconds : 0.01;
  if (s <= 0) s = 0.0005;
  struct timespec ts{time_t(s), long((s - double(time_t(s))) * 1e9)};
  ::nanosleep(&ts, nullptr);
}

}  // namespace tavir
