// Keys from a POSIX input (standard input), as DOS keys: "" (none), one
// code-page-866 byte, or "\0" + the PC scan code of an extended key.
//
// From a pipe or a file every byte is a key and the end of the input means
// no key (wait_key then returns "" at once): `printf '\033' | tavir ...`
// presses Esc.
//
// From a terminal, keys are read only while this process is in the
// terminal's foreground process group; in the background it reads nothing
// and never touches the terminal, so `tavir ... &` is never stopped by
// SIGTTIN or SIGTTOU (both are ignored while the keyboard exists). The
// first key request in the foreground switches the terminal to
// non-canonical, no-echo reading without CR-to-NL translation (signal keys
// stay on); the mode saved then is put back by the destructor, by SIGINT,
// SIGTERM, SIGHUP and SIGQUIT (which then end the process as they would
// have) and on Ctrl+Z (SIGTSTP: restored before stopping, taken again at the
// next key request after the job is continued in the foreground). A process
// in the background never restores either: its shell owns the mode then.
// Signals that were ignored at start stay ignored. One keyboard on a
// terminal at a time.
//
// Terminal bytes are decoded by decode_terminal_key:
//   ESC [ A / B / C / D, ESC O A..D   Up 72, Down 80, Right 77, Left 75
//   ESC [ H / F, ESC O H / F, ESC [ 1 ~ / 4 ~ / 7 ~ / 8 ~   Home 71, End 79
//   ESC [ 2 ~ / 3 ~ / 5 ~ / 6 ~       Ins 82, Del 83, PgUp 73, PgDn 81
//   ESC O P..S, ESC [ 11..15 ~, ESC [ [ A..E   F1..F5 (59..63)
//   ESC [ 17..21 ~                    F6..F10 (64..68)
//   ESC [ Z                           Shift+Tab (15)
//   ESC letter, ESC digit             Alt+letter, Alt+digit (PC scan codes)
//   ESC alone                         Esc (27), once no more bytes follow
//   DEL (127)                         Backspace (8)
//   UTF-8 characters of code page 866 their code-page-866 bytes (cp866.h)
// Modifier parameters ("ESC [ 1 ; 5 A") are ignored; other complete
// sequences, characters code page 866 lacks and broken UTF-8 are dropped
// (no key). The scan codes are named in platform/text/scan_codes.h.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavir {

// Decodes the first key of `bytes` (not empty). Returns how many bytes it
// takes and sets `key` ("" for a sequence that stands for no DOS key), or
// returns 0 when `bytes` may be the start of a longer sequence and
// `more_may_follow` is true. With `more_may_follow` false an unfinished
// escape sequence gives Esc and an unfinished UTF-8 character is dropped.
std::size_t decode_terminal_key(std::string_view bytes, bool more_may_follow, std::string& key);

class HostKeyboard {
 public:
  // How long the rest of an escape sequence may take to arrive.
  static constexpr int kSequenceWaitMs = 30;

  explicit HostKeyboard(int fd = 0);
  ~HostKeyboard();
  HostKeyboard(const HostKeyboard&) = delete;
  HostKeyboard& operator=(const HostKeyboard&) = delete;

  bool is_terminal() const { return terminal_; }
  std::string poll_key();  // without waiting
  std::string wait_key();  // "" when no key can come (end of input, background)

 private:
  bool may_read();
  bool fill(int timeout_ms);

  int fd_;
  bool terminal_;
  bool ended_ = false;
  std::string pending_;  // bytes read, not yet keys
};

}  // namespace tavir
