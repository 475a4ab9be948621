#include "platform/host/host_keyboard.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/text/cp866.h"
#include "platform/text/scan_codes.h"

#include "platform/host/host_fs.h"

namespace tavir {
namespace {

// Keys of "ESC [ number ~".
std::uint8_t tilde_scan(int number) {
  switch (number) {
    case 1: case 7: return kScanHome;
    case 4: case 8: return kScanEnd;
    case 2: return kScanInsert;
    case 3: return kScanDelete;
    case 5: return kScanPageUp;
    case 6: return kScanPageDown;
    case 11: case 12: case 13: case 14: case 15: return function_key_scan(1 + (number - 11));  // F1..F5
    case 17: case 18: case 19: case 20: case 21: return function_key_scan(6 + (number - 17));  // F6..F10
    default: return 0;
  }
}

// Keys of a final letter after "ESC [" or "ESC O".
std::uint8_t letter_scan(char final) {
  switch (final) {
    case 'A': return kScanUp;
    case 'B': return kScanDown;
    case 'C': return kScanRight;
    case 'D': return kScanLeft;
    case 'H': return kScanHome;
    case 'F': return kScanEnd;
    case 'P': case 'Q': case 'R': case 'S': return function_key_scan(1 + (final - 'P'));  // F1..F4
    case 'Z': return kScanShiftTab;
    default: return 0;
  }
}

std::size_t decode_utf8(std::string_view b, bool more_may_follow, std::string& key) {
  const Utf8Char next = next_utf8(b);
  key.clear();
  if (next.unfinished && more_may_follow) return 0;
  if (next.character == kNotACharacter) return next.length;  // broken: dropped
  if (const std::optional<std::uint8_t> code = cp866_of(next.character)) key.assign(1, char(*code));
  return next.length;
}

std::size_t decode_escape(std::string_view b, bool more_may_follow, std::string& key) {
  auto unfinished = [&]() -> std::size_t {
    if (more_may_follow) return 0;
    key.assign(1, kEsc);
    return 1;
  };
  if (b.size() < 2) return unfinished();
  const char second = b[1];
  if (second == 'O') {  // SS3
    if (b.size() < 3) return unfinished();
    const std::uint8_t scan = letter_scan(b[2]);
    key = scan != 0 ? extended_key(scan) : std::string();
    return 3;
  }
  if (second == '[') {  // CSI: parameters, intermediates, one final byte
    if (b.size() >= 3 && b[2] == '[') {  // the Linux console's F1..F5
      if (b.size() < 4) return unfinished();
      key = b[3] >= 'A' && b[3] <= 'E' ? extended_key(function_key_scan(1 + (b[3] - 'A'))) : std::string();
      return 4;
    }
    std::size_t i = 2;
    while (i < b.size() && b[i] >= 0x30 && b[i] <= 0x3f) ++i;
    const std::string_view parameters = b.substr(2, i - 2);
    while (i < b.size() && b[i] >= 0x20 && b[i] <= 0x2f) ++i;
    if (i >= b.size()) return unfinished();
    const char final = b[i];
    if (final < 0x40 || final > 0x7e) {  // not a sequence after all
      key.assign(1, kEsc);
      return 1;
    }
    // "<", "=", ">", "?" open private sequences (mouse reports and the like).
    const bool private_sequence = !parameters.empty() && parameters[0] >= '<';
    int number = 0;  // the first parameter; later ones are modifiers
    for (char c : parameters) {
      if (c < '0' || c > '9') break;
      number = std::min(number * 10 + (c - '0'), 1000);
    }
    const std::uint8_t scan = private_sequence ? 0 : final == '~' ? tilde_scan(number) : letter_scan(final);
    key = scan != 0 ? extended_key(scan) : std::string();
    return i + 1;
  }
  if (const std::uint8_t scan = alt_scan_code(second)) {
    key = extended_key(scan);
    return 2;
  }
  key.assign(1, kEsc);
  return 1;
}

// --- the terminal mode, shared with the signal handlers ---------------------

int g_fd = -1;
struct termios g_saved;
volatile sig_atomic_t g_saved_valid = 0;
volatile sig_atomic_t g_raw = 0;  // the terminal is in our mode

// Every signal whose default action ends the process, but SIGPIPE and
// SIGXFSZ (ignored by the back end: the write fails with its error) and
// KILL and STOP (no handler can have them). The real-time ones follow.
constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,
                                  SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2, SIGALRM, SIGTERM,   SIGSTKFLT,
                                  SIGXCPU, SIGVTALRM, SIGPROF, SIGIO, SIGPWR,  SIGSYS};
constexpr int kStopSignals[] = {SIGTTIN, SIGTTOU};
struct sigaction g_previous[NSIG];
bool g_installed[NSIG] = {};

bool in_foreground(int fd) { return ::tcgetpgrp(fd) == ::getpgrp(); }

// Async-signal-safe.
void restore_mode() {
  if (g_raw && g_saved_valid && in_foreground(g_fd)) ::tcsetattr(g_fd, TCSANOW, &g_saved);
  g_raw = 0;
}

extern "C" void on_ending_signal(int sig) {
  const int saved_errno = errno;
  remove_unfinished_files();  // an old target stays whole, no half-made file is left
  restore_mode();
  ::signal(sig, SIG_DFL);
  ::raise(sig);  // delivered with its default action once this returns
  errno = saved_errno;
}

extern "C" void on_stop_signal(int) {
  const int saved_errno = errno;
  restore_mode();
  ::signal(SIGTSTP, SIG_DFL);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  ::raise(SIGTSTP);  // stops here; continues after SIGCONT
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_stop_signal;
  ::sigaction(SIGTSTP, &sa, nullptr);
  errno = saved_errno;
}

// Handles `sig` while the keyboard exists. A handler of our own replaces
// only the default action: an ignored signal stays ignored, and a handler
// someone installed before (a sanitizer's) stays in place.
void install(int sig, void (*handler)(int)) {
  struct sigaction previous;
  if (::sigaction(sig, nullptr, &previous) != 0) return;
  if (handler != SIG_IGN && previous.sa_handler != SIG_DFL) return;
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = handler;
  sa.sa_flags = SA_RESTART;
  if (::sigaction(sig, &sa, nullptr) != 0) return;
  g_previous[sig] = previous;
  g_installed[sig] = true;
}

void uninstall_all() {
  for (int sig = 1; sig < NSIG; ++sig) {
    if (!g_installed[sig]) continue;
    ::sigaction(sig, &g_previous[sig], nullptr);
    g_installed[sig] = false;
  }
}

void install_ending_handlers() {
  for (int sig : kEndingSignals) install(sig, on_ending_signal);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) install(sig, on_ending_signal);
}

// Takes the terminal's mode, once for the run.
void take_mode(int fd) {
  if (!g_saved_valid && ::tcgetattr(fd, &g_saved) == 0) g_saved_valid = 1;
}

}  // namespace

std::size_t decode_terminal_key(std::string_view bytes, bool more_may_follow, std::string& key) {
  const char first = bytes[0];
  if (first == kEsc) return decode_escape(bytes, more_may_follow, key);
  if (static_cast<unsigned char>(first) >= 0x80) return decode_utf8(bytes, more_may_follow, key);
  // DEL is Backspace; a line feed is Enter, as the terminal's own CR-to-NL
  // translation (left on) delivers it.
  key.assign(1, first == '\x7f' ? '\b' : first == '\n' ? '\r' : first);
  return 1;
}

HostKeyboard::HostKeyboard(int in_fd, int out_fd)
    : fd_(in_fd), keys_(::isatty(in_fd) == 1 && ::isatty(out_fd) == 1) {
  install_ending_handlers();
  if (!keys_) return;
  g_fd = in_fd;
  g_saved_valid = 0;
  g_raw = 0;
  install(SIGTSTP, on_stop_signal);
  for (int sig : kStopSignals) install(sig, SIG_IGN);
  if (in_foreground(in_fd)) take_mode(in_fd);
}

HostKeyboard::~HostKeyboard() {
  if (keys_) restore_mode();
  uninstall_all();
}

// True when keys may be read now; in the terminal's foreground this also
// puts the terminal into the key mode (once, and again after a stop).
bool HostKeyboard::may_read() {
  if (!keys_ || ended_) return false;
  if (!in_foreground(fd_)) return false;
  if (g_raw) return true;
  take_mode(fd_);
  if (!g_saved_valid) return true;  // read as it is
  struct termios keys = g_saved;
  // Only the line discipline changes; the input's translations (Enter as a
  // line end) stay as found, so that a shell left with this mode after a
  // SIGKILL still takes Enter.
  keys.c_lflag &= tcflag_t(~(ICANON | ECHO));
  // A blocking read in this mode waits for a byte: whoever reads the
  // terminal after us (the shell, after a SIGKILL) never sees an end.
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  g_raw = 1;
  if (::tcsetattr(fd_, TCSANOW, &keys) != 0) g_raw = 0;
  return true;
}

// Reads what the terminal has, waiting up to timeout_ms (-1: until something
// comes or a signal arrives). False when nothing came.
bool HostKeyboard::fill(int timeout_ms) {
  if (!may_read()) return false;
  struct pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, timeout_ms) <= 0) return false;
  if ((p.revents & POLLIN) == 0) {
    if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) ended_ = true;
    return false;
  }
  // Only the bytes that are there: with VMIN 1 a read of more would wait.
  int ready = 0;
  if (::ioctl(fd_, FIONREAD, &ready) != 0 || ready <= 0) {
    if ((p.revents & (POLLHUP | POLLERR)) != 0) ended_ = true;
    return false;
  }
  char buffer[256];
  const ssize_t n = ::read(fd_, buffer, std::min(sizeof buffer, std::size_t(ready)));
  if (n > 0) {
    pending_.append(buffer, std::size_t(n));
    return true;
  }
  // EIO alone is a read from the background (SIGTTIN ignored).
  if (n == 0 || (errno != EAGAIN && errno != EINTR && errno != EIO)) ended_ = true;
  return false;
}

std::string HostKeyboard::poll_key() {
  for (;;) {
    if (pending_.empty() && !fill(0)) return {};
    std::string key;
    std::size_t used = decode_terminal_key(pending_, !ended_, key);
    if (used == 0) {
      // The rest of a sequence is on its way: give it a moment.
      while (used == 0 && fill(kSequenceWaitMs)) used = decode_terminal_key(pending_, true, key);
      if (used == 0) used = decode_terminal_key(pending_, false, key);
    }
    pending_.erase(0, used);
    if (!key.empty()) return key;
  }
}

std::string HostKeyboard::wait_key() {
  for (;;) {
    std::string key = poll_key();
    if (!key.empty()) return key;
    if (!may_read()) return {};
    fill(-1);
  }
}

}  // namespace tavir
