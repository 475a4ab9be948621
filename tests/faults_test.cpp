// Faults the machine or the user can throw at a run, each checked for its
// message, its exit status and the state of every file afterwards: the same
// file under another spelling, old targets beside refused sources, a source
// that vanishes or cannot be read, link loops, signals at a terminal, a run in the
// background of a terminal. Through the real binary, except where only the
// test machine can stage the fault.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bmp/open_and_check.h"
#include "platform/test/test_platform.h"
#include "support/bmp_fixture.h"
#include "support/forwarding_files.h"
#include "support/run_binary.h"
#include "support/run_operation.h"
#include "support/unprivileged.h"

namespace tavir {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

test::RunResult tavir(const TempDir& dir, const std::vector<std::string>& args, const test::RunOptions& options = {}) {
  return test::run_binary(TAVIR_BINARY, args, dir.path(), options);
}

const std::vector<std::uint8_t> kOldTarget = {'o', 'l', 'd', ' ', 't', 'a', 'r', 'g', 'e', 't'};

TEST(Faults, SameFileThroughASymbolicLinkIsRefused) {
  TempDir dir;
  const auto source = test::encode(test::patterned(8, 6, 24));
  test::write_file(dir / "A.BMP", source);
  fs::create_symlink("A.BMP", dir / "LINK.BMP");
  fs::create_directory(dir / "SUB");
  fs::create_symlink("../A.BMP", dir / "SUB" / "UP.BMP");
  const std::vector<std::vector<std::string>> lines = {
      {"/21", "a.bmp", "link.bmp"},     // the target is a link to the source
      {"/21", "link.bmp", "a.bmp"},     // the source is a link to the target
      {"-", "a.bmp", "sub/up.bmp"},     // a link in another directory
      {"^5", "sub/up.bmp", "a.bmp", "2", "2"},
  };
  std::vector<test::RunSpec> specs;
  for (const auto& line : lines) specs.push_back({TAVIR_BINARY, line, dir.path()});
  const std::vector<test::RunResult> results = test::run_binaries(specs);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i][1] + " -> " + lines[i][2]);
    const test::RunResult& r = results[i];
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "\nSource and target are the same file\n");
    EXPECT_EQ(test::read_file(dir / "A.BMP"), source);
    EXPECT_TRUE(fs::is_symlink(dir / "LINK.BMP"));
    EXPECT_TRUE(fs::is_symlink(dir / "SUB" / "UP.BMP"));
  }
}

TEST(Faults, SymbolicLinkLoopsAndDanglingLinksAreReportedWithoutHanging) {
  TempDir dir;
  const auto source = test::encode(test::patterned(4, 4, 24));
  test::write_file(dir / "A.BMP", source);
  fs::create_symlink("LOOP", dir / "LOOP");
  fs::create_symlink("NOWHERE.BMP", dir / "DANGLE.BMP");
  const std::string not_found = "\nAccess error or file not found\n";
  const std::vector<std::pair<std::vector<std::string>, std::string>> table = {
      {{"/21", "loop/a.bmp", "x.bmp"}, not_found},       // a directory on the way loops
      {{"/21", "loop/*.bmp", "x"}, not_found},
      {{"/21", "dangle.bmp", "x.bmp"}, not_found},       // a link to nothing is no file
      {{"/21", "a.bmp", "loop/x.bmp"}, "\nAccess or Data error! 76 3\n"},
  };
  std::vector<test::RunSpec> specs;
  for (const auto& row : table) specs.push_back({TAVIR_BINARY, row.first, dir.path()});
  const std::vector<test::RunResult> results = test::run_binaries(specs);
  for (std::size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(table[i].first[1] + " " + table[i].first[2]);
    EXPECT_EQ(results[i].status, 1);
    EXPECT_EQ(results[i].out, table[i].second);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
  EXPECT_EQ(test::read_file(dir / "A.BMP"), source);
}

// A source the program refuses, and the command line that meets it.
struct Refusal {
  const char* what;
  std::function<void(std::vector<std::uint8_t>&)> spoil;  // applied to a good 8-bit 6 x 4 file
  std::vector<std::string> args;                            // target OLD.BMP
  const char* message;
  const char* program = TAVIR_BINARY;
};

void set32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}

TEST(Faults, ARefusedSourceLeavesAnExistingTargetUntouched) {
  const std::vector<std::string> reduce = {"/21", "a.bmp", "old.bmp"};
  const std::vector<Refusal> table = {
      {"a short file", [](auto& b) { b.resize(40); }, reduce, kBadFormat},
      {"an OS/2 header", [](auto& b) { set32(b, 14, 12); }, reduce, kBadFormat},
      {"16 bits", [](auto& b) { b[28] = 16; }, reduce, kBadFormat},
      {"RLE data", [](auto& b) { set32(b, 30, 1); }, reduce, kBadFormat},
      {"top-down rows", [](auto& b) { set32(b, 22, std::uint32_t(-4)); }, reduce, kBadFormat},
      {"bfOffBits inside the header", [](auto& b) { set32(b, 10, 40); }, reduce, kBadFormat},
      {"bfOffBits past the end", [](auto& b) { set32(b, 10, 100000); }, reduce, kBadFormat},
      {"a short colour table", [](auto& b) { set32(b, 10, 1074); }, reduce, kBadFormat},
      {"too wide", [](auto& b) { set32(b, 18, 4097); }, reduce, kTooWide},
      {"too tall", [](auto& b) { set32(b, 22, 4097); }, {"-", "a.bmp", "old.bmp"}, kTooWide},
      {"a cut beyond 4 GB", [](auto&) {}, {"^5", "a.bmp", "old.bmp", "70000", "70000"}, kTooWide},
      {"the source as its own target", [](auto&) {}, {"/21", "a.bmp", "./a.bmp"}, kSameFile},
      // Enlargement has no command line: the tool that runs it as the menu does.
      {"an enlargement too wide", [](auto& b) { set32(b, 18, 2049); b.resize(1078 + 2052 * 4); },
       {"*", "2", "A.BMP", "OLD.BMP"},
       kTooWide, TAVIR_SINGLE_BINARY},
  };
  std::vector<std::unique_ptr<TempDir>> dirs;
  std::vector<std::vector<std::uint8_t>> sources;
  std::vector<test::RunSpec> specs;
  for (const Refusal& row : table) {
    dirs.push_back(std::make_unique<TempDir>());
    auto source = test::encode(test::patterned(6, 4, 8));
    row.spoil(source);
    test::write_file(*dirs.back() / "A.BMP", source);
    test::write_file(*dirs.back() / "OLD.BMP", kOldTarget);
    sources.push_back(source);
    specs.push_back({row.program, row.args, dirs.back()->path()});
  }
  const std::vector<test::RunResult> results = test::run_binaries(specs);
  for (std::size_t i = 0; i < table.size(); ++i) {
    const Refusal& row = table[i];
    SCOPED_TRACE(row.what);
    const bool single = std::string(row.program) == TAVIR_SINGLE_BINARY;  // no blank first line
    EXPECT_EQ(results[i].status, 1);
    EXPECT_EQ(results[i].out, (single ? "" : "\n") + std::string(row.message) + "\n");
    EXPECT_EQ(test::read_file(*dirs[i] / "OLD.BMP"), kOldTarget);
    EXPECT_EQ(test::read_file(*dirs[i] / "A.BMP"), sources[i]);
    EXPECT_EQ(std::distance(fs::directory_iterator(dirs[i]->path()), fs::directory_iterator()), 2);
  }
}

TEST(Faults, ARefusedMixMemberLeavesAnExistingTargetUntouched) {
  const auto good = test::encode(test::patterned(6, 4, 8, 1));
  const auto other_shape = test::encode(test::patterned(6, 5, 8, 2));
  auto not_bmp = good;
  not_bmp[28] = 1;  // 1 bit per pixel
  struct Row {
    const char* what;
    std::vector<std::uint8_t> second;
    const char* target;  // the old target, or a member itself
    const char* message;
  };
  const std::vector<Row> table = {
      {"another shape", other_shape, "old.bmp", kBadFormat},
      {"an unreadable member", not_bmp, "old.bmp", kBadFormat},
      {"the target is a member", good, "in/m2.bmp", kSameFile},
  };
  std::vector<std::unique_ptr<TempDir>> dirs;
  std::vector<test::RunSpec> specs;
  for (const Row& row : table) {
    dirs.push_back(std::make_unique<TempDir>());
    const TempDir& dir = *dirs.back();
    fs::create_directory(dir / "IN");
    test::write_file(dir / "IN" / "M1.BMP", good);
    test::write_file(dir / "IN" / "M2.BMP", row.second);
    test::write_file(dir / "OLD.BMP", kOldTarget);
    specs.push_back({TAVIR_BINARY, {"&", "in/*.bmp", row.target}, dir.path()});
  }
  const std::vector<test::RunResult> results = test::run_binaries(specs);
  for (std::size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(table[i].what);
    const TempDir& dir = *dirs[i];
    EXPECT_EQ(results[i].status, 1);
    EXPECT_EQ(results[i].out, "\n" + std::string(table[i].message) + "\n");
    EXPECT_EQ(test::read_file(dir / "OLD.BMP"), kOldTarget);
    EXPECT_EQ(test::read_file(dir / "IN" / "M1.BMP"), good);
    EXPECT_EQ(test::read_file(dir / "IN" / "M2.BMP"), table[i].second);
  }
}

// The test machine, with a file system that deletes a chosen file just
// before the program opens it: a source that vanishes between the listing
// and the opening.
class VanishingFiles : public test::ForwardingFiles {
 public:
  VanishingFiles(FileSystem& host, fs::path victim) : ForwardingFiles(host), victim_(std::move(victim)) {}
  int open(std::string_view p, OpenMode m, FileHandle& h) override {
    vanish();
    return inner_.open(p, m, h);
  }
  int open_found(std::string_view p, std::string_view host, OpenMode m, FileHandle& h) override {
    vanish();
    return inner_.open_found(p, host, m, h);
  }
  void vanish() {
    if (!victim_.empty() && fs::exists(victim_)) fs::remove(victim_);
  }

  fs::path victim_;  // deleted at the first open after it is set
};

class VanishingPlatform : public TestPlatform {
 public:
  VanishingFiles vanishing{TestPlatform::files(), {}};
  FileSystem& files() override { return vanishing; }
};

TEST(Faults, ASourceDeletedBetweenListingAndOpening) {
  struct Row {
    const char* line;
    const char* victim;   // deleted at the first open of any file
    const char* console;  // the console's end
  };
  const Row table[] = {
      {"/21 A.BMP OUT.BMP", "A.BMP", "\nAccess or Data error! 53 1\n"},
      {"- *.BMP X", "A.BMP", "\nAccess or Data error! 53 1\n"},
      {"& *.BMP MIX.BMP", "A.BMP", "\nAccess or Data error! 53 10\n"},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(row.line);
    VanishingPlatform pc;
    test::write_file(pc.host_path("A.BMP"), test::encode(test::patterned(4, 4, 24, 1)));
    test::write_file(pc.host_path("B.BMP"), test::encode(test::patterned(4, 4, 24, 2)));
    pc.vanishing.victim_ = pc.host_path(row.victim);
    EXPECT_EQ(test::run_line(pc, row.line), 1);
    EXPECT_EQ(pc.console(), row.console);
    EXPECT_FALSE(fs::exists(pc.host_path("OUT.BMP")));
    EXPECT_FALSE(fs::exists(pc.host_path("MIX.BMP")));
    EXPECT_TRUE(fs::exists(pc.host_path("B.BMP")));
  }
}

TEST(Faults, ASourceWithoutReadPermission) {
  TempDir dir;
  test::write_file(dir / "A.BMP", test::encode(test::patterned(4, 4, 24)));
  test::run_unprivileged({{dir.path()}, {TAVIR_BINARY}}, [&] {
    fs::permissions(dir / "A.BMP", fs::perms::none);
    const auto r = tavir(dir, {"/21", "a.bmp", "out.bmp"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "\nAccess or Data error! 75 1\n");
    EXPECT_FALSE(fs::exists(dir / "out.bmp"));
  });
}

// A child on a fresh pseudo terminal: its controlling terminal, standard
// input, output and error. The test keeps both ends open, reads what the
// child writes on a thread of its own (so the child never blocks on a full
// terminal unless the test wants it to) and reads the terminal's mode from
// the child's end.
class PtyChild {
 public:
  // `background`: the program runs in a process group of its own that is
  // not the terminal's foreground group (its parent, the session leader,
  // stays in the foreground and reports how the program ended).
  PtyChild(const fs::path& cwd, const std::vector<std::string>& args, bool background, bool tostop) {
    if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
    struct termios mode;
    ::tcgetattr(slave_, &mode);
    if (tostop) mode.c_lflag |= TOSTOP;  // background output stops a job too
    ::tcsetattr(slave_, TCSANOW, &mode);
    initial_mode_ = mode;
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) child(cwd, args, background);
  }
  ~PtyChild() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      wait();
    }
    stop_reader();
    ::close(master_);
    ::close(slave_);
  }

  // Reads the child's output until it holds `count` occurrences of `text`
  // (false when the child ends or stays silent for 30 s first).
  bool read_until(const std::string& text, int count) {
    char buf[512];
    for (;;) {
      std::size_t seen = 0;
      for (std::size_t at = output_.find(text); at != std::string::npos; at = output_.find(text, at + 1)) ++seen;
      if (int(seen) >= count) return true;
      // A safety net for a program that hangs, not a measured time.
      struct pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 30000) <= 0) return false;
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) return false;
      output_.append(buf, std::size_t(n));
    }
  }
  // From now on a thread drains the terminal until the child is reaped.
  void drain() {
    if (::pipe(stop_) != 0) throw std::runtime_error("pipe");
    reader_ = std::thread([this] {
      char buf[4096];
      for (;;) {
        struct pollfd p[2] = {{master_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) continue;
        if (p[1].revents != 0) return;
        if ((p[0].revents & POLLIN) != 0 && ::read(master_, buf, sizeof buf) <= 0) return;
        if ((p[0].revents & (POLLHUP | POLLERR)) != 0 && (p[0].revents & POLLIN) == 0) return;
      }
    });
  }
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
    return status;
  }
  // Whether the child ends by itself, without any input (false when it is
  // still running after 30 s, a safety net for a program that waits, not a
  // measured time); `status` as from wait().
  bool ends_by_itself(int& status) {
    const int pidfd = int(::syscall(SYS_pidfd_open, pid_, 0));
    if (pidfd < 0) throw std::runtime_error("pidfd_open");
    struct pollfd p{pidfd, POLLIN, 0};
    const bool ended = ::poll(&p, 1, 30000) == 1;
    ::close(pidfd);
    if (ended) status = wait();
    return ended;
  }
  pid_t pid() const { return pid_; }
  struct termios mode() const {
    struct termios m;
    ::tcgetattr(slave_, &m);
    return m;
  }
  // The mode the terminal had before the child started.
  const struct termios& initial_mode() const { return initial_mode_; }
  const std::string& output() const { return output_; }

 private:
  [[noreturn]] static void child(const fs::path& cwd, const std::vector<std::string>& args, bool background,
                                 int master, int slave) {
    ::close(master);
    ::setsid();
    ::ioctl(slave, TIOCSCTTY, 0);
    ::dup2(slave, 0);
    ::dup2(slave, 1);
    ::dup2(slave, 2);
    if (slave > 2) ::close(slave);
    if (::chdir(cwd.c_str()) != 0) ::_exit(127);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(TAVIR_BINARY));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (int sig : {SIGINT, SIGTERM, SIGTTOU, SIGTTIN, SIGPIPE}) ::signal(sig, SIG_DFL);
    if (!background) {
      ::execv(TAVIR_BINARY, argv.data());
      ::_exit(127);
    }
    // The session leader keeps the foreground; the program gets a group of
    // its own. Exit 100: it was stopped; 101: a signal ended it.
    const pid_t program = ::fork();
    if (program == 0) {
      ::setpgid(0, 0);
      ::execv(TAVIR_BINARY, argv.data());
      ::_exit(127);
    }
    ::setpgid(program, program);
    int status = 0;
    ::waitpid(program, &status, WUNTRACED);
    if (WIFSTOPPED(status)) {
      ::kill(program, SIGKILL);
      ::waitpid(program, &status, 0);
      ::_exit(100);
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 101);
  }
  [[noreturn]] void child(const fs::path& cwd, const std::vector<std::string>& args, bool background) {
    child(cwd, args, background, master_, slave_);
  }
  void stop_reader() {
    if (!reader_.joinable()) return;
    const char stop = 1;
    if (::write(stop_[1], &stop, 1) != 1) return;
    reader_.join();
    ::close(stop_[0]);
    ::close(stop_[1]);
  }

  int master_ = -1, slave_ = -1;
  int stop_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool reaped_ = false;
  struct termios initial_mode_ {};
  std::string output_;
  std::thread reader_;
};

TEST(Terminal, SigintAndSigtermGiveTheTerminalModeBack) {
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(sig));
    TempDir dir;
    // 200 sources of 100 progress steps each, one after another, keep the
    // run busy far longer than the test needs (workers could finish them
    // before the signal comes).
    test::write_copies(dir.path(), 200, ".bmp", test::encode(test::patterned(4, 200, 8)));
    PtyChild run(dir.path(), {"--jobs=1", "/21", "*.bmp", "x"}, false, false);
    const struct termios before = run.initial_mode();
    ASSERT_NE(before.c_lflag & ICANON, 0u);
    ASSERT_NE(before.c_lflag & ECHO, 0u);
    // The second progress line comes after the first key poll: by then the
    // program has taken the terminal.
    ASSERT_TRUE(run.read_until("%   ", 2)) << run.output();
    EXPECT_EQ(run.mode().c_lflag & (ICANON | ECHO), 0u) << "the program reads keys without echo";
    run.drain();
    ASSERT_EQ(::kill(run.pid(), sig), 0);
    const int status = run.wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
    const struct termios after = run.mode();
    EXPECT_NE(after.c_lflag & ICANON, 0u);
    EXPECT_NE(after.c_lflag & ECHO, 0u);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
  }
}

// From a terminal, --help and a bad line print the usage screen and give
// the prompt back at once: no key is waited for, the screen is not cleared
// and the terminal's mode is never touched.
TEST(Terminal, UsageScreenReturnsAtOnceWithoutClearing) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"/41", "a", "b"}}) {
    SCOPED_TRACE(args[0]);
    const int usage_status = args.size() == 1 ? 0 : 2;  // asked for, or a line tavir cannot read
    TempDir dir;
    PtyChild run(dir.path(), args, false, false);
    const struct termios before = run.initial_mode();
    ASSERT_TRUE(run.read_until("with the extension .dib.", 1)) << run.output();
    int status = 0;
    ASSERT_TRUE(run.ends_by_itself(status)) << "the usage screen waits for a key";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == usage_status) << status;
    EXPECT_EQ(run.output().find("\x1b["), std::string::npos) << "no clear sequence";
    // After the start-up line (and the reason on standard error, the same terminal here).
    const std::string why = usage_status == 0 ? "" : "tavir: /41: the factor must be 2, 3 or 5\r\n";
    EXPECT_EQ(run.output().substr(0, 2 + why.size()), "\r\n" + why);
    EXPECT_EQ(run.output().find(" TAVIR - program for work with BMP-files"), 2 + why.size()) << run.output();
    EXPECT_EQ(run.mode().c_lflag, before.c_lflag);
  }
}

TEST(Terminal, ARunInTheBackgroundNeverStops) {
  TempDir dir;
  test::write_file(dir / "A.BMP", test::encode(test::patterned(8, 64, 24)));
  // TOSTOP: even output from the background would stop an ordinary job.
  PtyChild run(dir.path(), {"/21", "a.bmp", "out.bmp"}, true, true);
  run.drain();
  const struct termios before = run.initial_mode();
  const int status = run.wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "100: stopped, 101: killed by a signal";
  EXPECT_EQ(test::decode(test::read_file(dir / "out.bmp")).height, 32);
  EXPECT_EQ(run.mode().c_lflag, before.c_lflag);  // the terminal was never touched
}

}  // namespace
}  // namespace tavir

namespace tavir {
namespace {

// Command lines a user (or a script gone wrong) may type: control
// characters, 4 KiB arguments, bytes outside ASCII, names with blanks. Each
// reaches the usage screen, a clear message, or a run the command line rules
// allow; never a signal.
TEST(BadCommandLines, UsageScreenOrAClearMessageNeverACrash) {
  const std::string usage = " TAVIR - program for work with BMP-files\n";
  const std::string not_found = "\nAccess error or file not found\n";
  const std::string long_a(4096, 'A'), long_b(4096, 'B'), slashes(4096, '/'), nines(4096, '9');
  struct Row {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string out;  // how the output begins, or for the usage screen a line of it
    const char* target = nullptr;  // host name of the target a done run writes
  };
  const std::vector<Row> table = {
      {"a control character in the source", {"/21", "a\x01.bmp", "out.bmp"}, 1, not_found},
      {"an escape sequence as the operation", {"\x1b[2J", "a.bmp", "b"}, 2, usage},
      {"a source of 4 KiB", {"/21", long_a + ".bmp", "out.bmp"}, 1, "\nFile name too long\n"},
      {"a target of 4 KiB", {"/21", "a.bmp", long_b}, 1, "\nAccess or Data error! 64 "},  // bad file name
      {"an operation of 4 KiB", {slashes, "a.bmp", "out.bmp"}, 2, usage},
      {"a DY of 4 KiB digits", {"^1", "a.bmp", "out.bmp", "3", nines}, 1, "\nImage width is too big\n"},
      {"bytes outside ASCII", {"/21", "\xff\xfe.bmp", "out.bmp"}, 1, not_found},
      {"a source with a blank", {"/21", "my file.bmp", "out.bmp"}, 0, "", "out.bmp"},  // by its alias
      {"a source with a blank that names nothing", {"/21", "no file.bmp", "out.bmp"}, 1, not_found},
      {"an empty source", {"/21", "", "out.bmp"}, 2, usage},
      {"a carriage return ends the line", {"/21", "a.bmp\r", "out.bmp"}, 2, usage},
      {"a DX that is a control character", {"^1", "a.bmp", "out.bmp", "\x01", "3"}, 2, usage},
      {"two blanks after the operation", {"& ", "a.bmp", "out.bmp"}, 2, usage},
      // Character 3 is only asked whether it is "1"; a target takes what
      // the host allows in a name, blanks and tabs included.
      {"a control character as the mode", {"/2\x01", "a.bmp", "out.bmp"}, 0, "", "out.bmp"},
      {"a UTF-8 name that exists", {"/21", "caf\xc3\xa9.bmp", "out.bmp"}, 0, "", "out.bmp"},
      {"a tab in the target", {"/21", "a.bmp", "out\tx.bmp"}, 0, "", "out\tx.bmp"},
      {"a blank in the target", {"/21", "a.bmp", "out file.bmp"}, 0, "", "out file.bmp"},
  };
  const auto source = test::encode(test::patterned(4, 4, 24));
  std::vector<std::unique_ptr<TempDir>> dirs;
  std::vector<test::RunSpec> specs;
  for (const Row& row : table) {
    dirs.push_back(std::make_unique<TempDir>());
    for (const char* name : {"A.BMP", "MY FILE.BMP", "CAF\xc3\xa9.BMP"}) test::write_file(*dirs.back() / name, source);
    specs.push_back({TAVIR_BINARY, row.args, dirs.back()->path()});
  }
  const std::vector<test::RunResult> results = test::run_binaries(specs);
  for (std::size_t i = 0; i < table.size(); ++i) {
    const Row& row = table[i];
    const test::RunResult& r = results[i];
    SCOPED_TRACE(row.what);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, row.status) << r.out;
    if (row.status != 0) {
      // One line on standard error, naming what failed or why the line
      // cannot be read.
      EXPECT_EQ(r.err.rfind("tavir: ", 0), 0u) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    } else {
      EXPECT_EQ(r.err, "");
    }
    if (row.status == 2) {
      EXPECT_NE(r.out.find(row.out), std::string::npos) << r.out;
    } else if (row.status == 1) {
      EXPECT_EQ(r.out.substr(0, row.out.size()), row.out);
    }
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(dirs[i]->path())) {
      ++files;
      EXPECT_TRUE(fs::is_regular_file(e.path()));
    }
    EXPECT_EQ(files, row.target != nullptr ? 4u : 3u) << "a target only from a done run";
    if (row.target != nullptr) {
      EXPECT_EQ(test::decode(test::read_file(*dirs[i] / row.target)).height, 2);
    }
    EXPECT_EQ(test::read_file(*dirs[i] / "A.BMP"), source);
  }
}

}  // namespace
}  // namespace tavir
