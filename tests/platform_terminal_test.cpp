// The console and the keyboard of the real machine: key decoding, pipes,
// and the terminal mode under a pseudo-terminal (signals, Ctrl+Z, a job in
// the background).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/host/host_console.h"
#include "platform/host/host_keyboard.h"

namespace tavir {
namespace {

std::string ext(int scan) { return std::string(1, '\0') + char(scan); }

// ---- key decoding ------------------------------------------------------------------

struct DecodeRow {
  std::string bytes;
  bool more_may_follow;
  std::size_t used;
  std::string key;
};

TEST(HostKeys, TerminalSequencesBecomeDosKeys) {
  const DecodeRow rows[] = {
      {"\x1b[A", true, 3, ext(72)},      {"\x1b[B", true, 3, ext(80)},     {"\x1b[C", true, 3, ext(77)},
      {"\x1b[D", true, 3, ext(75)},      {"\x1bOA", true, 3, ext(72)},     {"\x1b[H", true, 3, ext(71)},
      {"\x1b[F", true, 3, ext(79)},      {"\x1bOF", true, 3, ext(79)},     {"\x1b[1~", true, 4, ext(71)},
      {"\x1b[4~", true, 4, ext(79)},     {"\x1b[5~", true, 4, ext(73)},    {"\x1b[6~", true, 4, ext(81)},
      {"\x1b[2~", true, 4, ext(82)},     {"\x1b[3~", true, 4, ext(83)},    {"\x1bOP", true, 3, ext(59)},
      {"\x1bOS", true, 3, ext(62)},      {"\x1b[15~", true, 5, ext(63)},   {"\x1b[17~", true, 5, ext(64)},
      {"\x1b[21~", true, 5, ext(68)},    {"\x1b[[A", true, 4, ext(59)},    {"\x1b[[E", true, 4, ext(63)},
      {"\x1b[1;5C", true, 6, ext(77)},   {"\x1b[3;2~", true, 6, ext(83)},  {"\x1b[Z", true, 3, ext(15)},
      {"\x1bx", true, 2, ext(45)},       {"\x1bQ", true, 2, ext(16)},      {"\x1b" "1", true, 2, ext(120)},
      {"\x1b[Ax", true, 3, ext(72)},     // the next key stays
      // Sequences that are no DOS key are taken whole, so they never read as Esc.
      {"\x1b[99~", true, 5, ""},         {"\x1b[<0;3;4M", true, 9, ""},   {"\x1b[?1u", true, 5, ""},
      {"\x1bO~", true, 3, ""},
      // Esc alone, and a sequence that stops short.
      {"\x1b", true, 0, ""},             {"\x1b", false, 1, "\x1b"},       {"\x1b[", true, 0, ""},
      {"\x1b[1;", false, 1, "\x1b"},     {"\x1b\x1b[A", true, 1, "\x1b"},  {"\x1b.", true, 1, "\x1b"},
      // Plain bytes, Backspace, Cyrillic letters in code page 866, broken UTF-8.
      {"a", true, 1, "a"},               {"\r", true, 1, "\r"},            {"\x7f", true, 1, "\b"},
      {"\n", true, 1, "\r"},
      {"\x03", true, 1, "\x03"},         {"\xd0\x90", true, 2, "\x80"},    {"\xd0\xbf", true, 2, "\xaf"},
      {"\xd1\x80", true, 2, "\xe0"},     {"\xd1\x8f", true, 2, "\xef"},    {"\xd0\x81", true, 2, "\xf0"},
      {"\xd1\x91", true, 2, "\xf1"},     {"\xc3\xa9", true, 2, ""},        {"\xe2\x82\xac", true, 3, ""},
      {"\xd0", true, 0, ""},             {"\xd0", false, 1, ""},           {"\x90", true, 1, ""},
      // Other characters of code page 866; an overlong form is none.
      {"\xe2\x84\x96", true, 3, "\xfc"}, {"\xe2\x95\x90", true, 3, "\xcd"}, {"\xc1\x81", true, 2, ""},
  };
  for (const DecodeRow& row : rows) {
    std::string key = "unset";
    EXPECT_EQ(decode_terminal_key(row.bytes, row.more_may_follow, key), row.used) << testing::PrintToString(row.bytes);
    if (row.used != 0) {
      EXPECT_EQ(key, row.key) << testing::PrintToString(row.bytes);
    }
  }
}

// ---- pipes and files ------------------------------------------------------------------

struct Pipe {
  int read = -1, write = -1;
  Pipe() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    read = fds[0];
    write = fds[1];
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  void close_read() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  void close_write() {
    if (write >= 0) ::close(write);
    write = -1;
  }
  void put(const std::string& bytes) const { ASSERT_EQ(::write(write, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  std::string take() const {
    std::string out;
    char buffer[512];
    for (;;) {
      struct pollfd p{read, POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0) return out;
      const ssize_t n = ::read(read, buffer, sizeof buffer);
      if (n <= 0) return out;
      out.append(buffer, std::size_t(n));
    }
  }
};

// Input or output that is no terminal: no keys, and the input is left
// unread for whoever reads it next (a loop's list, a pipe).
TEST(HostKeys, NoKeysUnlessInputAndOutputAreTerminals) {
  Pipe input;
  input.put("a\x1b[A\n");
  {
    HostKeyboard keys(input.read, STDOUT_FILENO);
    EXPECT_FALSE(keys.reads_keys());
    EXPECT_EQ(keys.poll_key(), "");
    EXPECT_EQ(keys.wait_key(), "");  // no waiting either
  }
  EXPECT_EQ(input.take(), "a\x1b[A\n");
}

TEST(HostKeys, ClosedInputHasNoKeys) {
  const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::close(fd), 0);
  HostKeyboard keys(fd, fd);
  EXPECT_EQ(keys.poll_key(), "");
  EXPECT_EQ(keys.wait_key(), "");
}

TEST(HostConsoleOutput, TextGoesOutAsWrittenAndTerminalCodesOnlyToATerminal) {
  Pipe pipe;
  HostConsole console(pipe.write);
  EXPECT_FALSE(console.is_terminal());
  console.print_line("");
  console.cursor_to_column_1();
  console.print(" 5%   ");
  console.clear_screen();
  console.beep();
  console.cursor_to_column_1();
  console.print(" 10%   ");
  console.print_line("");
  console.print_line("Done");
  console.flush();  // a pipe may get the lines gathered: all of them by now
  EXPECT_EQ(pipe.take(), "\n\r 5%   \r 10%   \nDone\n");
}

// The width of a terminal is asked at every call: a window resized between
// two calls counts. A pipe, or a terminal that does not tell, has none.
TEST(HostConsoleOutput, ATerminalsWidthIsAskedAtEveryCallAPipeHasNone) {
  struct winsize size{};
  size.ws_row = 24;
  size.ws_col = 57;
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
  {
    HostConsole console(slave);
    ASSERT_TRUE(console.is_terminal());
    EXPECT_EQ(console.width(), 57);
    size.ws_col = 33;
    ASSERT_EQ(::ioctl(master, TIOCSWINSZ, &size), 0);
    EXPECT_EQ(console.width(), 33);
    size.ws_col = 0;
    ASSERT_EQ(::ioctl(master, TIOCSWINSZ, &size), 0);
    EXPECT_EQ(console.width(), 0);
  }
  ::close(slave);
  ::close(master);
  Pipe pipe;
  EXPECT_EQ(HostConsole(pipe.write).width(), 0);
}

// A reader that went away is no error of the output; a full disk is, and
// it is kept past later text (which is dropped).
TEST(HostConsoleOutput, ABrokenPipeIsIgnoredAFailedWriteKept) {
  struct sigaction ignore{}, previous{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &previous), 0);
  {
    Pipe pipe;
    HostConsole console(pipe.write);
    pipe.close_read();
    console.print_line("nobody reads this");
    console.print("nor this");
    console.flush();
    EXPECT_EQ(console.write_error(), 0);
  }
  ::sigaction(SIGPIPE, &previous, nullptr);

  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full < 0) GTEST_SKIP() << "no /dev/full";
  HostConsole console(full);
  console.print_line("lost");
  console.flush();
  EXPECT_EQ(console.write_error(), ENOSPC);
  console.print_line("also lost");
  console.flush();
  EXPECT_EQ(console.write_error(), ENOSPC);
  ::close(full);
}

// ---- under a pseudo-terminal -----------------------------------------------------------

constexpr int kStoppedExit = 99;

// Writes `text` to the job's terminal.
void say(const std::string& text) { (void)!::write(STDOUT_FILENO, text.data(), text.size()); }

std::string hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char ch : bytes) {
    const std::uint8_t c = std::uint8_t(ch);
    out += {kDigits[c >> 4], kDigits[c & 15]};
  }
  return out;
}

bool terminal_is_raw(int fd) {
  struct termios t;
  return ::tcgetattr(fd, &t) == 0 && (t.c_lflag & (ICANON | ECHO)) == 0;
}

// A job run the way a shell runs one: a session leader on a fresh
// pseudo-terminal starts `job` in its own process group, in the foreground
// or the background, and waits for it. When the job stops, the leader says
// "<stopped:raw>" or "<stopped:cooked>" (the terminal mode it finds) and
// continues it (a background job that stops is killed instead). The
// leader's exit status is the job's, or 128 + the signal that ended it.
class PtyJob {
 public:
  PtyJob(bool foreground, std::function<int()> job) {
    int slave = -1;
    int job_pid[2];
    if (::openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0 || ::pipe(job_pid) != 0) return;
    ::tcgetattr(slave, &original_);
    leader_ = ::fork();
    if (leader_ == 0) {
      ::close(master_);
      ::close(job_pid[0]);
      if (::login_tty(slave) != 0) ::_exit(120);
      ::_exit(lead(foreground, job, job_pid[1]));
    }
    ::close(slave);
    ::close(job_pid[1]);
    if (::read(job_pid[0], &job_, sizeof job_) != ssize_t(sizeof job_)) job_ = -1;
    ::close(job_pid[0]);
  }
  ~PtyJob() {
    if (leader_ > 0 && !ended_) end_by_force();
    if (master_ >= 0) ::close(master_);
  }
  bool started() const { return leader_ > 0 && job_ > 0; }

  // Reads the terminal until `marker` shows (or 10 s pass without it).
  bool expect(const std::string& marker) {
    char buffer[256];
    while (seen_.find(marker) == std::string::npos) {
      struct pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0) return false;
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) return false;
      seen_.append(buffer, std::size_t(n));
    }
    seen_.erase(0, seen_.find(marker) + marker.size());
    return true;
  }
  void type(const std::string& bytes) { ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  void signal_foreground(int sig) { ::kill(-::tcgetpgrp(master_), sig); }
  bool raw() const { return terminal_is_raw(master_); }
  struct termios mode() const {
    struct termios now {};
    ::tcgetattr(master_, &now);
    return now;
  }
  // The terminal's mode is the one it started with, every flag and character.
  bool as_at_start() const {
    const struct termios now = mode();
    return now.c_lflag == original_.c_lflag && now.c_iflag == original_.c_iflag &&
           now.c_oflag == original_.c_oflag && now.c_cflag == original_.c_cflag &&
           std::memcmp(now.c_cc, original_.c_cc, sizeof now.c_cc) == 0;
  }
  void signal_job(int sig) { ::kill(job_, sig); }
  // Waits until both processes have let go of the terminal (a job that
  // hangs is ended after 10 s and gives -1), then for the leader's status.
  int exit_status() {
    char buffer[256];
    for (;;) {
      struct pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0) {
        end_by_force();
        return -1;
      }
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;  // EIO: nobody holds the terminal any more
      seen_.append(buffer, std::size_t(n));
    }
    int status = 0;
    if (::waitpid(leader_, &status, 0) != leader_) return -1;
    ended_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
  }

 private:
  void end_by_force() {
    if (job_ > 0) ::kill(job_, SIGKILL);
    ::kill(leader_, SIGKILL);
    ::waitpid(leader_, nullptr, 0);
    ended_ = true;
  }

  static int lead(bool foreground, const std::function<int()>& job, int job_pid_pipe) {
    ::signal(SIGTTOU, SIG_IGN);  // to hand the terminal over
    const struct rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);  // SIGQUIT would leave one
    const pid_t child = ::fork();
    if (child == 0) {
      ::setpgid(0, 0);
      if (foreground) ::tcsetpgrp(STDIN_FILENO, ::getpgrp());
      ::signal(SIGTTOU, SIG_DFL);
      ::_exit(job());
    }
    ::setpgid(child, child);
    if (foreground) ::tcsetpgrp(STDIN_FILENO, child);
    (void)!::write(job_pid_pipe, &child, sizeof child);
    ::close(job_pid_pipe);
    for (;;) {
      int status = 0;
      if (::waitpid(child, &status, WUNTRACED) != child) return 121;
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
      if (!foreground) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        return kStoppedExit;
      }
      say(terminal_is_raw(STDIN_FILENO) ? "<stopped:raw>" : "<stopped:cooked>");
      ::kill(child, SIGCONT);
    }
  }

  int master_ = -1;
  pid_t leader_ = -1;
  pid_t job_ = -1;
  bool ended_ = false;
  struct termios original_ {};
  std::string seen_;
};

// The job of most tests: takes the keyboard, says "<ready>", waits for one
// key and says what it got and whether the terminal was in key mode.
int key_job() {
  std::string key;
  bool raw_at_key = false;
  {
    HostKeyboard keys(STDIN_FILENO);
    keys.poll_key();
    say("<ready>");
    key = keys.wait_key();
    raw_at_key = terminal_is_raw(STDIN_FILENO);
  }
  say("<key:" + hex(key) + (raw_at_key ? ":raw>" : ":cooked>"));
  return 0;
}

TEST(HostTerminal, KeyModeForTheRunGivenBackAtTheEnd) {
  PtyJob job(true, key_job);
  ASSERT_TRUE(job.started());
  ASSERT_TRUE(job.expect("<ready>"));
  EXPECT_TRUE(job.raw());
  job.type("\x1b[A");
  EXPECT_TRUE(job.expect("<key:0048:raw>"));
  EXPECT_EQ(job.exit_status(), 0);
  EXPECT_TRUE(job.as_at_start());
}

TEST(HostTerminal, EnterAndALoneEscArriveAsDosKeys) {
  for (const auto& [typed, key] : {std::pair{"\r", "0d"}, std::pair{"\x1b", "1b"}}) {
    PtyJob job(true, key_job);
    ASSERT_TRUE(job.started());
    ASSERT_TRUE(job.expect("<ready>"));
    job.type(typed);
    EXPECT_TRUE(job.expect(std::string("<key:") + key + ":raw>")) << key;
    EXPECT_EQ(job.exit_status(), 0);
  }
}

TEST(HostTerminal, EndingSignalsGiveTheModeBackAndStillEndTheRun) {
  struct Row {
    int sig;
    const char* typed;  // "" = sent with kill()
  };
  for (const Row& row : {Row{SIGINT, "\x03"}, Row{SIGQUIT, "\x1c"}, Row{SIGTERM, ""}, Row{SIGHUP, ""},
                         Row{SIGUSR1, ""}, Row{SIGALRM, ""}, Row{SIGRTMIN, ""}}) {
    PtyJob job(true, key_job);
    ASSERT_TRUE(job.started());
    ASSERT_TRUE(job.expect("<ready>"));
    ASSERT_TRUE(job.raw());
    if (*row.typed != '\0') {
      job.type(row.typed);
    } else {
      job.signal_foreground(row.sig);
    }
    EXPECT_EQ(job.exit_status(), 128 + row.sig) << strsignal(row.sig);
    EXPECT_TRUE(job.as_at_start()) << strsignal(row.sig);
  }
}

TEST(HostTerminal, CtrlZGivesTheModeBackAndTheContinuedJobTakesItAgain) {
  PtyJob job(true, key_job);
  ASSERT_TRUE(job.started());
  ASSERT_TRUE(job.expect("<ready>"));
  job.type("\x1a");
  EXPECT_TRUE(job.expect("<stopped:cooked>"));
  job.type("q");
  EXPECT_TRUE(job.expect("<key:71:raw>"));
  EXPECT_EQ(job.exit_status(), 0);
  EXPECT_TRUE(job.as_at_start());
}

// A run ended by SIGKILL leaves the key mode behind, and nothing can put the
// mode back. The key mode still has reads wait for a byte (VMIN 1, VTIME 0):
// the shell that reads the terminal next never sees an end of input.
TEST(HostTerminal, AModeLeftBehindNeverReadsAsTheEndOfInput) {
  PtyJob job(true, key_job);
  ASSERT_TRUE(job.started());
  ASSERT_TRUE(job.expect("<ready>"));
  ASSERT_TRUE(job.raw());
  job.signal_job(SIGKILL);
  EXPECT_EQ(job.exit_status(), 128 + SIGKILL);
  const struct termios left = job.mode();
  EXPECT_EQ(left.c_lflag & ICANON, 0u);
  EXPECT_EQ(left.c_cc[VMIN], 1);
  EXPECT_EQ(left.c_cc[VTIME], 0);
}

// The mode put back is the one the terminal had when the keyboard was made,
// even when someone changed it before the first key request.
TEST(HostTerminal, TheModeTakenAtTheStartIsTheModePutBack) {
  PtyJob job(true, [] {
    HostKeyboard keys(STDIN_FILENO);
    struct termios other;
    ::tcgetattr(STDIN_FILENO, &other);
    other.c_lflag &= tcflag_t(~(ECHO | ICANON));
    other.c_cc[VMIN] = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &other);
    keys.poll_key();
    return 0;
  });
  ASSERT_TRUE(job.started());
  EXPECT_EQ(job.exit_status(), 0);
  EXPECT_TRUE(job.as_at_start());
}

// Output that is no terminal (`tavir ... | less`): no keys, the terminal's
// mode untouched and what was typed left for the next reader.
TEST(HostTerminal, OutputThatIsNoTerminalLeavesTheTerminalAlone) {
  PtyJob job(true, [] {
    struct pollfd line{STDIN_FILENO, POLLIN, 0};
    if (::poll(&line, 1, 10000) != 1) return 2;  // a whole line typed
    int output[2];
    if (::pipe(output) != 0) return 3;
    std::string key;
    {
      HostKeyboard keys(STDIN_FILENO, output[1]);
      if (keys.reads_keys()) return 4;
      key = keys.poll_key() + keys.wait_key();
    }
    char typed[16] = {};
    const ssize_t n = ::read(STDIN_FILENO, typed, sizeof typed);
    say("<keys:" + hex(key) + "><line:" + hex(std::string(typed, std::size_t(std::max<ssize_t>(n, 0)))) + ">");
    return 0;
  });
  ASSERT_TRUE(job.started());
  job.type("q\x1b\r");
  EXPECT_TRUE(job.expect("<keys:><line:" + hex("q\x1b\n") + ">"));
  EXPECT_EQ(job.exit_status(), 0);
  EXPECT_TRUE(job.as_at_start());
}

// `tavir ... &`: no keys, no change of the terminal, never stopped.
TEST(HostTerminal, BackgroundJobLeavesTheTerminalAlone) {
  PtyJob job(false, [] {
    HostKeyboard keys(STDIN_FILENO);
    const std::string polled = keys.poll_key();
    const std::string waited = keys.wait_key();
    return polled.empty() && waited.empty() ? 0 : 1;
  });
  ASSERT_TRUE(job.started());
  job.type("k");
  EXPECT_EQ(job.exit_status(), 0);  // kStoppedExit if it had been stopped
  EXPECT_TRUE(job.as_at_start());
}

TEST(HostTerminal, ConsoleSendsClearAndBellToATerminal) {
  PtyJob job(true, [] {
    HostConsole console(STDOUT_FILENO);
    if (!console.is_terminal()) return 1;
    console.print("<a>");
    console.clear_screen();
    console.beep();
    console.print("<b>");
    return 0;
  });
  ASSERT_TRUE(job.started());
  EXPECT_TRUE(job.expect("<a>\x1b[H\x1b[2J\a<b>"));
  EXPECT_EQ(job.exit_status(), 0);
}

}  // namespace
}  // namespace tavir
