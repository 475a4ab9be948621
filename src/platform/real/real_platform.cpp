#include "platform/real/real_platform.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/host/host_fs.h"
#include "platform/real/sdl_window.h"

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

bool display_named() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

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
  mouse_.set_installed(display_named());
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

RealPlatform::~RealPlatform() {
  window_.reset();
  restore_terminal();
}

FileSystem& RealPlatform::files() { return *files_; }

void RealPlatform::write_out(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // closed or broken: the run goes on without a console
    bytes.remove_prefix(std::size_t(n));
  }
}

// While the window shows text mode, the console is also its screen.
void RealPlatform::print(std::string_view text) {
  if (window_ && !vga_.graphics()) vga_.teletype(text);
  write_out(text);
}

void RealPlatform::print_line(std::string_view text) {
  if (window_ && !vga_.graphics()) {
    vga_.teletype(text);
    vga_.teletype("\r\n");
  }
  std::string line(text);
  line += '\n';
  write_out(line);
}

void RealPlatform::cursor_to_column_1() {
  if (window_ && !vga_.graphics()) vga_.teletype("\r");
  write_out("\r");
}

void RealPlatform::clear_screen() {
  if (window_ && !vga_.graphics()) vga_.clear_page(vga_.visible_page());
  if (stdout_tty_) write_out("\x1b[H\x1b[2J");
}

void RealPlatform::beep() {
  if (window_) {
    window_->tone(800, 4);
  } else if (stdout_tty_) {
    write_out("\a");
  }
}

void RealPlatform::tone(int frequency_hz, int ticks) {
  if (window_) {
    window_->tone(frequency_hz, ticks);
  } else {
    beep();
  }
}

SdlWindow* RealPlatform::watch_window() {
  if (!window_ && vga_.graphics()) window_ = std::make_unique<SdlWindow>(vga_, mouse_);
  if (window_) window_->pump();
  return window_.get();
}

std::uint8_t RealPlatform::shift_state() {
  SdlWindow* window = watch_window();
  return window ? window->shift_state() : 128;  // Insert on
}

bool RealPlatform::take_hot_key() {
  SdlWindow* window = watch_window();
  return window ? window->take_hot_key() : false;
}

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
  if (SdlWindow* window = watch_window()) return window->take_key();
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
  if (window_) {
    for (;;) {
      std::string key = poll_key();
      if (!key.empty()) return key;
      idle(0.01);
    }
  }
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
  if (SdlWindow* window = watch_window()) {
    window->wait(s);  // wakes early for a host event
    return;
  }
  struct timespec ts{time_t(s), long((s - double(time_t(s))) * 1e9)};
  ::nanosleep(&ts, nullptr);
}

}  // namespace tavir
