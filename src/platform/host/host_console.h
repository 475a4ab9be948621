// The batch console on a POSIX stream, and the command line as DOS gave it.
//
// HostConsole writes to a file descriptor (standard output): lines end in
// "\n", cursor_to_column_1 is "\r" (sent with the text that follows it, so a
// progress step costs one write), the clear-screen sequence and BEL go out
// only when the descriptor is a terminal. On a terminal every call that puts
// text out flushes it, so progress shows at once; on a pipe or a file, text
// is gathered until 50 ms have passed since the last write, or 64 KiB (the
// lines of many small files go out in one write; whoever writes to another
// descriptor first calls flush, so the order of the two stays). An output
// that fails takes no more text and the run goes on: a broken one (EPIPE,
// the reader went away: `tavir ... | head -c 1`) silently, the caller
// ignoring SIGPIPE (RealPlatform does); any other failure (ENOSPC on
// /dev/full, EIO, EFBIG past `ulimit -f`) is kept, and write_error() gives
// its errno after a flush, so that the program can say that its text was
// not written (0: all went out, or only a reader that left missed some).
// width() gives the terminal's columns (TIOCGWINSZ), asked at every call so
// that a window resized meanwhile counts; 0 on a pipe or a file, or when
// the terminal does not tell.
//
// dos_command_line: the program's arguments joined by single blanks, with
// "/" read as "\" in every argument after the first, except a "/" that is
// the very last character of the whole line (the gray flag):
//   tavir /21 img/a.bmp b.bmp   ->  "/21 img\a.bmp b.bmp"
//   tavir -8 a.bmp b.bmp/       ->  "-8 a.bmp b.bmp/"
#pragma once

#include <cerrno>
#include <string>
#include <string_view>

namespace tavir {

std::string dos_command_line(int argc, const char* const* argv);

class HostConsole {
 public:
  explicit HostConsole(int fd = 1);
  ~HostConsole() { flush(); }
  HostConsole(const HostConsole&) = delete;
  HostConsole& operator=(const HostConsole&) = delete;

  bool is_terminal() const { return terminal_; }
  int width() const;
  void print(std::string_view text);
  void print_line(std::string_view text);
  void cursor_to_column_1() { pending_ += '\r'; }
  void clear_screen();
  void beep();
  void flush();
  int write_error() const { return error_ == EPIPE ? 0 : error_; }

 private:
  int fd_;
  bool terminal_;
  int error_ = 0;  // errno of the write that failed; nothing is written after it
  std::string pending_;
  double last_flush_ = 0;  // monotonic seconds
};

}  // namespace tavir
