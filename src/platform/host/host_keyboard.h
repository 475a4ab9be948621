// Keys from the terminal, as DOS keys: "" (none), one code-page-866 byte,
// or "\0" + the PC scan code of an extended key.
//
// Keys are read only when the input and the output (standard input and
// standard output) are both terminals: the progress is then in view and Esc
// means something. Otherwise the keyboard never reads the input and never
// touches a terminal mode, and there are no keys: a list on standard input
// stays for whoever reads it next (`while read f; do tavir ...; done <
// list`), and a reader of the output keeps its terminal (`tavir ... | less`).
//
// On a terminal, keys are read only while this process is in the
// terminal's foreground process group; in the background it reads nothing
// and never touches the terminal, so `tavir ... &` is never stopped by
// SIGTTIN or SIGTTOU (both are ignored while the keyboard exists). The mode
// is taken once, when the keyboard is made in the foreground (or at the
// first key request in the foreground, for a job started in the
// background). The first key request switches the terminal to what key
// reading needs and nothing more: no canonical lines, no echo, VMIN 1 and
// VTIME 0 (signal keys and the input's CR-to-NL translation stay on, so a
// line feed reads as Enter and a shell left with this mode still takes
// Enter); every wait is a
// poll, and a read takes only the bytes that are there. A mode left behind
// (a run ended by SIGKILL) thus never makes the next reader see an end of
// input. The mode taken is put back exactly: by the destructor, by the
// handlers of the ending signals (below) and on Ctrl+Z (SIGTSTP: put back
// before stopping, key mode again at the next key request after the job is
// continued in the foreground). A process in the
// background never puts it back: its shell owns the mode then. One keyboard
// on a terminal at a time.
//
// Ending signals: every signal whose default action ends the process
// (HUP, INT, QUIT, TERM, USR1, USR2, ALRM, VTALRM, PROF, XCPU, IO, PWR,
// STKFLT, the real-time signals, and the faults ILL, TRAP, ABRT, BUS, FPE,
// SEGV, SYS)
// is handled while a keyboard exists, whatever its input: the handler
// removes the target files still being made (remove_unfinished_files),
// puts the terminal's mode back and ends the process with the signal's
// default action. A signal ignored at start stays ignored, and one that
// already has a handler (a sanitizer's) keeps it. SIGPIPE and SIGXFSZ are
// the back end's (ignored, so that a write fails with its error instead).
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
//   LF (10)                           Enter (13)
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

  // Keys come from `in_fd` when it and `out_fd` are both terminals.
  explicit HostKeyboard(int in_fd = 0, int out_fd = 1);
  ~HostKeyboard();
  HostKeyboard(const HostKeyboard&) = delete;
  HostKeyboard& operator=(const HostKeyboard&) = delete;

  bool reads_keys() const { return keys_; }
  std::string poll_key();  // without waiting
  std::string wait_key();  // "" when no key can come (no terminal, background)

 private:
  bool may_read();
  bool fill(int timeout_ms);

  int fd_;
  bool keys_;
  bool ended_ = false;  // the terminal hung up
  std::string pending_;  // bytes read, not yet keys
};

}  // namespace tavir
