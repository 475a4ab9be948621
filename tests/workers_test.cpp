// A mask run on several workers against the same run one file after
// another: identical files, transcript, standard error and status, for every
// operation and depth, and the same stops (a refused source, a runtime
// error, Esc) at the same place. The serial twin is the machine with one CPU.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/program_end.h"
#include "driver/run_workers.h"
#include "format/bmp_header.h"
#include "report/runtime_error.h"
#include "support/bmp_fixture.h"
#include "support/worker_pc.h"

namespace tavir {
namespace {

using test::BatchResult;
using test::Image;
using test::WorkerPc;

constexpr int kCpus = 4;

// Images of every depth and of odd and even sizes; a gray ramp (8 -> 4
// without a census), a few colours (24 -> 8 exact), many (24 -> 8 by cells),
// one too low for a block of 3 or 5 (a target without rows).
std::vector<std::pair<std::string, Image>> varied_images() {
  Image ramp(16, 6, 8);
  for (int i = 0; i < 256; ++i) ramp.palette[std::size_t(i)] = test::rgb(i, i, i);
  for (int r = 0; r < ramp.height; ++r)
    for (int x = 0; x < ramp.width; ++x) ramp.set(x, r, std::uint32_t(16 * r + x));
  Image few(20, 20, 24);
  for (int r = 0; r < few.height; ++r)
    for (int x = 0; x < few.width; ++x) few.set(x, r, (x + r) % 3 == 0 ? test::rgb(200, 10, 10) : test::rgb(0, 0, 90));
  return {
      {"a24.bmp", test::patterned(13, 11, 24, 1)}, {"b8.bmp", test::patterned(9, 7, 8, 2)},
      {"c4.bmp", test::patterned(7, 9, 4, 3)},     {"d24.bmp", test::patterned(64, 40, 24, 4)},
      {"e8.bmp", ramp},                            {"f24.bmp", few},
      {"g4.bmp", test::patterned(16, 16, 4, 7)},   {"h24.bmp", test::patterned(5, 5, 24, 8)},
      {"i8.bmp", test::patterned(64, 48, 8, 9)},   {"j24.bmp", test::patterned(3, 2, 24, 10)},
  };
}

void put_all(TestPlatform& pc, const std::vector<std::pair<std::string, Image>>& images) {
  for (const auto& [name, image] : images) test::write_file(pc.host_path(name), test::encode(image));
}

// `name` (a.bmp, ...) numbered so that directory order is list order.
std::string numbered(int i) { return "f" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".bmp"; }

void put_numbered(TestPlatform& pc, int count) {
  for (int i = 1; i <= count; ++i)
    test::write_file(pc.host_path(numbered(i)), test::encode(test::patterned(6 + i % 5, 8, 24, std::uint32_t(i))));
}

// Keys may come (the committer reads them and puts every target in place)
// or none can (the workers put the targets in place, in list order): the
// same run either way.
constexpr bool kKeysMayCome[] = {false, true};

TEST(Workers, EveryOperationGivesTheBytesAndLinesOfOneFileAfterAnother) {
  const std::vector<std::pair<std::string, Image>> images = varied_images();
  const std::string lines[] = {"/21 *.bmp x",     "/20 *.bmp x",     "/31 *.bmp x",     "/30 *.bmp x",
                               "/51 *.bmp x",     "/50 *.bmp x",     "- *.bmp x",       "- *.bmp x/",
                               "^7 *.bmp x 5 3",  "^9 *.bmp x 8 2",  "^5 *.bmp x 4 5",  "^1 *.bmp x 30 30",
                               "^3 *.bmp x 1 1"};
  for (const bool keys : kKeysMayCome) {
    for (const std::string& line : lines) {
      SCOPED_TRACE(line + (keys ? ", keys may come" : ""));
      WorkerPc parallel(kCpus, keys), serial(1);
      put_all(parallel, images);
      put_all(serial, images);
      const BatchResult want = test::run_batch(serial, line);
      ASSERT_EQ(want.status, kExitDone) << want.console;
      const BatchResult got = test::run_batch(parallel, line);
      EXPECT_EQ(got.status, want.status);
      EXPECT_EQ(got.console, want.console);
      EXPECT_EQ(got.errors, want.errors);
      EXPECT_EQ(got.files, want.files);
      EXPECT_EQ(got.files.size(), 2 * images.size());  // each source and its .dib, nothing else
    }
  }
}

// The list stops at a refused source: every earlier target written, none
// from it on, although later files were already worked on.
TEST(Workers, ARefusedSourceStopsTheListWhereOneAfterAnotherStops) {
  constexpr int kFiles = 40, kBad = 17;
  for (const bool keys : kKeysMayCome) {
    SCOPED_TRACE(keys ? "keys may come" : "no key comes");
    WorkerPc parallel(kCpus, keys), serial(1);
    for (WorkerPc* pc : {&parallel, &serial}) {
      put_numbered(*pc, kFiles);
      auto bad = test::encode(test::patterned(6, 8, 8, 1));
      bad[10] = 0x30;  // bfOffBits 1072: not a full colour table
      test::write_file(pc->host_path(numbered(kBad)), bad);
      // Old targets before and after it: the one before is replaced, the
      // one after stays as it was.
      test::write_file(pc->host_path("f05.dib"), {'o', 'l', 'd'});
      test::write_file(pc->host_path("f30.dib"), {'o', 'l', 'd'});
    }
    const BatchResult want = test::run_batch(serial, "/21 *.bmp x");
    const BatchResult got = test::run_batch(parallel, "/21 *.bmp x");
    EXPECT_EQ(got, want);
    EXPECT_EQ(got.status, kExitFailed);
    EXPECT_EQ(got.errors, "tavir: " + numbered(kBad) + ": Bad file data or format\n");
    for (int i = 1; i <= kFiles; ++i) {
      const std::string target = numbered(i).substr(0, 3) + ".dib";
      EXPECT_EQ(got.files.count(target), i < kBad || i == 30 ? 1u : 0u) << target;
    }
    EXPECT_EQ(got.files.at("f30.dib"), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(got.files.size(), std::size_t(kFiles + kBad));  // nothing half-made beside them
  }
}

// Someone else adds a name to an alias group while a mask run goes, and
// the file system's listing takes it (as a fresh reading does): the aliases
// of the group move (HOLIDA~2.BMP, listed for "holiday photo 2.bmp", now
// stands for "holiday photo 1.bmp"). The change comes at the run's first
// open of a source, before any source is opened.
class AliasShift : public test::ForwardingFiles {
 public:
  AliasShift(FileSystem& drive, std::filesystem::path intruder) : ForwardingFiles(drive), intruder_(std::move(intruder)) {}
  int open(std::string_view p, OpenMode m, FileHandle& h) override {
    shift();
    return ForwardingFiles::open(p, m, h);
  }
  int open_found(std::string_view p, std::string_view host, OpenMode m, FileHandle& h) override {
    shift();
    return ForwardingFiles::open_found(p, host, m, h);
  }
  const std::vector<std::uint8_t> bytes = test::encode(test::patterned(8, 8, 24, 99));

 private:
  void shift() {
    std::call_once(once_, [this] {
      test::write_file(intruder_, bytes);
      FindState search;
      FindEntry entry;
      inner_.find_first("*.BMP", 0, search, entry);
    });
  }
  std::filesystem::path intruder_;
  std::once_flag once_;
};

// However the aliases move, every slot opens the file its listing found:
// each target holds its own source, reduced.
TEST(Workers, AnAliasThatMovesDuringTheRunSwapsNoFiles) {
  for (const int cpus : {1, kCpus}) {
    SCOPED_TRACE(cpus);
    WorkerPc reference(1), pc(cpus);
    for (WorkerPc* machine : {&reference, &pc})
      for (int i = 1; i <= 8; ++i)
        test::write_file(machine->host_path("holiday photo " + std::to_string(i) + ".bmp"),
                         test::encode(test::patterned(6 + i, 4 + i, 24, std::uint32_t(i))));
    BatchResult want = test::run_batch(reference, "/21 *.bmp x");
    ASSERT_EQ(want.status, kExitDone);
    AliasShift shift(pc.drive(), pc.host_path("holiday a.bmp"));
    pc.use(shift);
    const BatchResult got = test::run_batch(pc, "/21 *.bmp x");
    want.files["holiday a.bmp"] = shift.bytes;  // not listed: untouched, no target
    EXPECT_EQ(got, want);
    // The aliases did move.
    FindState search;
    FindEntry entry;
    ASSERT_EQ(pc.drive().find_first("HOLIDA~2.BMP", 0, search, entry), 0);
    EXPECT_EQ(entry.host_name, "holiday photo 1.bmp");
  }
}

// Whether a DOS path (C:\WORK\f09.dib, as the run names targets) ends in `name`.
bool path_names(std::string_view path, std::string_view name) {
  if (path.size() <= name.size() || !path.ends_with(name)) return false;
  const char before = path[path.size() - name.size() - 1];
  return before == '\\' || before == kHostEntry;  // a DOS path, or an entry path of a mask run
}

// On a terminal the progress line of a mask run names the file: one after
// another every step, on workers the steps of the oldest file as they come
// (each file's line ends with its last step); with one file no name.
TEST(Workers, OnATerminalTheProgressLineOfAMaskRunNamesTheFile) {
  auto steps = [](const std::string& name) {
    std::string line;
    for (const char* percent : {" 0%", " 25%", " 50%", " 75%"}) line += "\r" + name + percent + "      ";
    return line + "\n";
  };
  for (const int cpus : {1, kCpus}) {
    SCOPED_TRACE(cpus);
    WorkerPc pc(cpus);
    pc.set_console_terminal(true);
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"})
      test::write_file(pc.host_path(name), test::encode(test::patterned(6, 8, 24, 5)));
    const BatchResult r = test::run_batch(pc, "/21 *.bmp x");
    ASSERT_EQ(r.status, kExitDone);
    if (cpus == 1) {
      EXPECT_EQ(r.console, "\n" + steps("a.bmp") + steps("b.bmp") + steps("c.bmp"));
    } else {
      std::size_t at = 1;  // behind the start-up line
      for (const char* name : {"a.bmp", "b.bmp", "c.bmp"}) {
        const std::size_t end = r.console.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        const std::string line = r.console.substr(at, end + 1 - at);
        EXPECT_TRUE(line.ends_with("\r" + std::string(name) + " 75%      \n")) << line;
        // Some of the file's steps, in order.
        std::size_t in_steps = 0;
        const std::string all = steps(name);
        for (std::size_t from = 0; from + 1 < line.size();) {
          const std::size_t next = line.find('\r', from + 1);
          const std::string step = line.substr(from, (next == std::string::npos ? line.size() - 1 : next) - from);
          in_steps = all.find(step, in_steps);
          ASSERT_NE(in_steps, std::string::npos) << line;
          in_steps += step.size();
          from = next == std::string::npos ? line.size() : next;
        }
        at = end + 1;
      }
      EXPECT_EQ(at, r.console.size());
    }
  }
  WorkerPc one(kCpus);
  one.set_console_terminal(true);
  test::write_file(one.host_path("a.bmp"), test::encode(test::patterned(6, 8, 24, 5)));
  EXPECT_EQ(test::run_batch(one, "/21 *.bmp x").console, "\n\r 0%      \r 25%      \r 50%      \r 75%      \n");
}

// A drive on which one target meets an error, as a worker or the committer
// meets it, however often it is made: its rows cannot be written (61 at
// location 8), its buffered bytes cannot reach the disk when it is
// finished (61 at 9: the first of length and close that writes them
// fails, for every file made under its name), it cannot take its name when
// it is put in place (75 at 9: close alone fails, as when someone made a
// read-only file of that name meanwhile), it is read-only (75 at 3), or a
// directory stands in its place (75 at 3, with the host's reason, which
// belongs to the thread that met it).
enum class Fault { rows, finish, name, read_only, directory };

class FailingFiles : public test::ForwardingFiles {
 public:
  FailingFiles(FileSystem& drive, std::string target, Fault fault)
      : ForwardingFiles(drive), target_(std::move(target)), fault_(fault) {}
  int may_replace(std::string_view p) override {
    if (fault_ == Fault::read_only && path_names(p, target_)) return 75;
    return ForwardingFiles::may_replace(p);
  }
  int create(std::string_view p, FileHandle& h) override {
    const int e = ForwardingFiles::create(p, h);
    if (e == 0 && path_names(p, target_)) failing_.store(h);
    return e;
  }
  int write(FileHandle h, const std::uint8_t* b, std::size_t n) override {
    if (fault_ == Fault::rows && h == failing_.load() && n != kBmpHeaderBytes) return 61;
    return ForwardingFiles::write(h, b, n);
  }
  int length(FileHandle h, std::uint64_t& n) override {
    if (finish_fails(h)) return 61;
    return ForwardingFiles::length(h, n);
  }
  // The failures made here have no reason of the host's (the drive would
  // answer with whatever its own last failure on the thread was).
  std::string error_reason(int status) const override {
    const bool made = ((fault_ == Fault::read_only || fault_ == Fault::name) && status == 75) ||
                      ((fault_ == Fault::rows || fault_ == Fault::finish) && status == 61);
    return made ? std::string() : ForwardingFiles::error_reason(status);
  }
  int close(FileHandle h) override {
    if (finish_fails(h)) {
      ForwardingFiles::discard(h);  // what a close that cannot write does: the new file goes
      return 61;
    }
    if (fault_ == Fault::name && h == failing_.load()) {
      ForwardingFiles::discard(h);  // what a close that cannot link does
      return 75;
    }
    return ForwardingFiles::close(h);
  }
  int put_in_place(FileHandle h) override {
    if (fault_ == Fault::name && h == failing_.load()) return close(h);
    return ForwardingFiles::put_in_place(h);
  }

 private:
  bool finish_fails(FileHandle h) { return fault_ == Fault::finish && h == failing_.load() && failed_.exchange(h) != h; }
  const std::string target_;
  const Fault fault_;
  std::atomic<FileHandle> failing_{kNoFile};
  std::atomic<FileHandle> failed_{kNoFile};  // the file whose finish failed
};

TEST(Workers, ARuntimeErrorEndsTheRunAtItsFile) {
  constexpr int kFiles = 24, kFailing = 9;
  struct Case {
    Fault fault;
    const char* error;
  };
  for (const bool keys : kKeysMayCome) {
    for (const Case c : {Case{Fault::rows, "61 8"}, Case{Fault::finish, "61 9"}, Case{Fault::name, "75 9"},
                         Case{Fault::read_only, "75 3"}, Case{Fault::directory, "75 3 (Is a directory)"}}) {
      SCOPED_TRACE(std::string(c.error) + (keys ? ", keys may come" : ""));
      WorkerPc parallel(kCpus, keys), serial(1);
      const std::string target = numbered(kFailing).substr(0, 3) + ".dib";
      FailingFiles parallel_drive(parallel.drive(), target, c.fault), serial_drive(serial.drive(), target, c.fault);
      parallel.use(parallel_drive);
      serial.use(serial_drive);
      for (WorkerPc* pc : {&parallel, &serial}) {
        put_numbered(*pc, kFiles);
        if (c.fault == Fault::directory) std::filesystem::create_directory(pc->host_path(target));
      }
      const BatchResult want = test::run_batch(serial, "/21 *.bmp x");
      const BatchResult got = test::run_batch(parallel, "/21 *.bmp x");
      EXPECT_EQ(got, want);
      EXPECT_EQ(got.status, kExitFailed);
      EXPECT_EQ(got.errors, "tavir: " + target + ": Access or Data error! " + c.error + "\n");
      EXPECT_EQ(got.files.size(), std::size_t(kFiles + kFailing - 1));  // the sources and the targets before it
    }
  }
}

// A disk with `room` bytes for the targets: a byte written to a file being
// made takes room from its write on, as the host's blocks do, until the
// file is discarded (its room given back) or closed (kept); a write past
// the room fails as a full disk's (61, "No space left on device"). The
// first write to the target `held` waits until the workers are through
// with slots `from` to `to`, which take the room it would have had.
class SmallDisk : public test::ForwardingFiles, public WorkerHooks {
 public:
  SmallDisk(FileSystem& drive, std::uint64_t room, std::string held = {}, int from = 0, int to = 0)
      : ForwardingFiles(drive), room_(room), held_(std::move(held)), from_(from), to_(to) {}
  int create(std::string_view p, FileHandle& h) override {
    const int e = ForwardingFiles::create(p, h);
    const std::lock_guard<std::mutex> hold(mutex_);
    if (e == 0) made_[h] = {};
    if (e == 0 && !held_.empty() && path_names(p, held_)) {
      held_handle_ = h;
      held_.clear();  // once
    }
    return e;
  }
  int seek(FileHandle h, std::uint64_t o) override {
    {
      const std::lock_guard<std::mutex> hold(mutex_);
      if (auto it = made_.find(h); it != made_.end()) it->second.at = o;
    }
    return ForwardingFiles::seek(h, o);
  }
  int write(FileHandle h, const std::uint8_t* b, std::size_t n) override {
    t_full = false;
    {
      std::unique_lock<std::mutex> hold(mutex_);
      if (h == held_handle_) {
        held_handle_ = kNoFile;
        EXPECT_TRUE(changed_.wait_for(hold, std::chrono::seconds(20), [this] {
          for (int slot = from_; slot <= to_; ++slot)
            if (worked_.count(slot) == 0) return false;
          return true;
        })) << "a guard against a hang, not a timing";
      }
      if (auto it = made_.find(h); it != made_.end()) {
        File& f = it->second;
        const std::uint64_t grows = f.at + n > f.size ? f.at + n - f.size : 0;
        if (used_ + grows > room_) {
          t_full = true;
          return 61;
        }
        used_ += grows;
        f.size += grows;
        f.at += n;
      }
    }
    return ForwardingFiles::write(h, b, n);
  }
  int discard(FileHandle h) override {
    forget(h, true);
    return ForwardingFiles::discard(h);
  }
  int close(FileHandle h) override {
    forget(h, false);
    return ForwardingFiles::close(h);
  }
  std::string error_reason(int status) const override {
    return status == 61 && t_full ? "No space left on device" : ForwardingFiles::error_reason(status);
  }
  void worked(int slot) override {
    const std::lock_guard<std::mutex> hold(mutex_);
    worked_.insert(slot);
    changed_.notify_all();
  }

 private:
  struct File {
    std::uint64_t at = 0, size = 0;
  };
  void forget(FileHandle h, bool give_back) {
    const std::lock_guard<std::mutex> hold(mutex_);
    if (auto it = made_.find(h); it != made_.end()) {
      if (give_back) used_ -= it->second.size;
      made_.erase(it);
    }
  }
  static thread_local bool t_full;
  const std::uint64_t room_;
  std::string held_;
  const int from_, to_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<FileHandle, File> made_;  // files being made
  std::uint64_t used_ = 0;
  FileHandle held_handle_ = kNoFile;
  std::set<int> worked_;
};
thread_local bool SmallDisk::t_full = false;

// The disk has room for three targets and most of a fourth. One after
// another, the fourth meets the full disk. On two workers the second file
// waits until the third and the fourth are worked: they take the room it
// would have had, and it meets the full disk first; it is done again alone
// once the third's target is thrown away, and the run stops at the fourth,
// as one file after another stops, with its message and nothing else.
TEST(Workers, AFullDiskStopsTheListWhereOneAfterAnotherStops) {
  constexpr int kFiles = 12, kFits = 3;
  constexpr std::uint64_t kTarget = 54 + 4 * 12;  // 8 x 8 reduced to 4 x 4, 24 bits
  constexpr std::uint64_t kRoom = kFits * kTarget + kTarget - 1;
  for (const bool keys : kKeysMayCome) {
    SCOPED_TRACE(keys ? "keys may come" : "no key comes");
    WorkerPc parallel(2, keys), serial(1);
    SmallDisk parallel_disk(parallel.drive(), kRoom, "f02.dib", 3, 2 * kLookahead);
    SmallDisk serial_disk(serial.drive(), kRoom);
    parallel.use(parallel_disk);
    serial.use(serial_disk);
    for (WorkerPc* pc : {&parallel, &serial})
      for (int i = 1; i <= kFiles; ++i)
        test::write_file(pc->host_path(numbered(i)), test::encode(test::patterned(8, 8, 24, std::uint32_t(i))));
    const BatchResult want = test::run_batch(serial, "/21 *.bmp x");
    ASSERT_EQ(want.errors, "tavir: f04.dib: Access or Data error! 61 8 (No space left on device)\n");
    const BatchResult got = test::run_batch(parallel, "/21 *.bmp x", &parallel_disk);
    EXPECT_EQ(got, want);
    EXPECT_EQ(got.files.size(), std::size_t(kFiles + kFits));
  }
}

// However long the list, the workers run at most kLookahead slots a worker
// ahead of the oldest one not committed, and hold few files open: their
// sources and those slots' (unnamed) targets. The first target put in
// place is held there until the workers have gone as far as they may.
class CountingOpenFiles : public test::ForwardingFiles, public WorkerHooks {
 public:
  CountingOpenFiles(FileSystem& drive, int window) : ForwardingFiles(drive), window_(window) {}

  int open(std::string_view p, OpenMode m, FileHandle& h) override {
    const int e = ForwardingFiles::open(p, m, h);
    return counted(e, h, false);
  }
  int open_found(std::string_view p, std::string_view host, OpenMode m, FileHandle& h) override {
    const int e = ForwardingFiles::open_found(p, host, m, h);
    return counted(e, h, false);
  }
  int create(std::string_view p, FileHandle& h) override {
    const int e = ForwardingFiles::create(p, h);
    return counted(e, h, true);
  }
  int close(FileHandle h) override {
    bool commit = false;
    {
      std::unique_lock<std::mutex> hold(mutex_);
      --open_;
      commit = targets_.erase(h) != 0;
      if (commit && commits_ == 0) {  // a guard against a hang, not a timing
        EXPECT_TRUE(changed_.wait_for(hold, std::chrono::seconds(20), [this] { return worked_ >= window_; }));
      }
      if (commit) ++commits_;
    }
    return ForwardingFiles::close(h);
  }
  int discard(FileHandle h) override {
    {
      const std::lock_guard<std::mutex> hold(mutex_);
      --open_;
      targets_.erase(h);
    }
    return ForwardingFiles::discard(h);
  }
  void worked(int slot) override {
    const std::lock_guard<std::mutex> hold(mutex_);
    EXPECT_LE(slot, commits_ + window_) << "worked ahead of the window";
    ++worked_;
    changed_.notify_all();
  }
  int most() {
    const std::lock_guard<std::mutex> hold(mutex_);
    return most_;
  }

 private:
  int counted(int error, FileHandle h, bool target) {
    if (error != 0) return error;
    const std::lock_guard<std::mutex> hold(mutex_);
    most_ = std::max(most_, ++open_);
    if (target) targets_.insert(h);
    return error;
  }
  const int window_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<FileHandle> targets_;  // created, not yet closed
  int open_ = 0, most_ = 0, commits_ = 0, worked_ = 0;
};

TEST(Workers, TheWindowAheadAndTheOpenFilesAreBoundedHoweverLongTheList) {
  constexpr int kWorkers = 3;
  WorkerPc pc(kWorkers);
  CountingOpenFiles counting(pc.drive(), kLookahead * kWorkers);
  pc.use(counting);
  put_numbered(pc, 90);
  EXPECT_EQ(test::run_batch(pc, "- *.bmp x", &counting).status, kExitDone);
  // While the first commit waits, the window's targets are all open.
  EXPECT_GE(counting.most(), kLookahead * kWorkers);
  EXPECT_LE(counting.most(), kLookahead * kWorkers + kWorkers);
}

// A process that may hold `limit` files open: an open or a create past it
// fails as the host's does (75, "Too many open files").
class FewOpenFiles : public test::ForwardingFiles {
 public:
  FewOpenFiles(FileSystem& drive, int limit) : ForwardingFiles(drive), limit_(limit) {}
  int open(std::string_view p, OpenMode m, FileHandle& h) override {
    return counted([&] { return ForwardingFiles::open(p, m, h); });
  }
  int open_found(std::string_view p, std::string_view host, OpenMode m, FileHandle& h) override {
    return counted([&] { return ForwardingFiles::open_found(p, host, m, h); });
  }
  int create(std::string_view p, FileHandle& h) override {
    return counted([&] { return ForwardingFiles::create(p, h); });
  }
  int close(FileHandle h) override {
    --open_;
    return ForwardingFiles::close(h);
  }
  int discard(FileHandle h) override {
    --open_;
    return ForwardingFiles::discard(h);
  }
  std::string error_reason(int status) const override {
    return status == 75 && t_refused ? "Too many open files" : ForwardingFiles::error_reason(status);
  }
  int most() const { return most_.load(); }

 private:
  template <typename Call>
  int counted(Call call) {
    t_refused = false;
    const int now = ++open_;
    if (now > limit_) {
      --open_;
      t_refused = true;
      return 75;
    }
    for (int seen = most_.load(); now > seen && !most_.compare_exchange_weak(seen, now);) {
    }
    const int error = call();
    if (error != 0) --open_;
    return error;
  }
  static thread_local bool t_refused;
  const int limit_;
  std::atomic<int> open_{0}, most_{0};
};
thread_local bool FewOpenFiles::t_refused = false;

// However few files the process may open, the workers never meet the limit
// where one file after another does not: with room for a source and its
// target only the files go one after another, with more there are as many
// workers as it holds files for.
TEST(Workers, NoWorkerRunsOutOfOpenFilesWhereOneAfterAnotherDoesNot) {
  constexpr int kFiles = 40;
  for (const bool keys : kKeysMayCome) {
    for (const int room : {2, 4, 7, 13}) {
      SCOPED_TRACE(std::to_string(room) + " files open at most" + (keys ? ", keys may come" : ""));
      WorkerPc parallel(kCpus, keys), serial(1);
      FewOpenFiles parallel_drive(parallel.drive(), room), serial_drive(serial.drive(), 2);
      parallel.use(parallel_drive);
      serial.use(serial_drive);
      parallel.set_open_file_room(room);
      put_numbered(parallel, kFiles);
      put_numbered(serial, kFiles);
      const BatchResult want = test::run_batch(serial, "/21 *.bmp x");
      ASSERT_EQ(want.status, kExitDone) << want.errors;
      EXPECT_EQ(test::run_batch(parallel, "/21 *.bmp x"), want);
      EXPECT_LE(parallel_drive.most(), std::max(2, room - kSpareOpenFiles));
    }
  }
}

// Esc while the second file runs and the third is already done: the second
// keeps the rows written so far, the third never appears, and the run reads
// as the same Esc one file after another.
class HeldSecondFile : public test::ForwardingFiles, public WorkerHooks {
 public:
  // After the stop the held write goes on, or fails with `then` (not 0).
  HeldSecondFile(FileSystem& drive, std::string target, int then = 0)
      : ForwardingFiles(drive), target_(std::move(target)), then_(then) {}

  // The second file's target waits before its second row until the stop.
  int create(std::string_view p, FileHandle& h) override {
    const int e = ForwardingFiles::create(p, h);
    if (e == 0 && path_names(p, target_)) held_.store(h);
    return e;
  }
  int write(FileHandle h, const std::uint8_t* b, std::size_t n) override {
    if (h == held_.load() && ++writes_ == 3) {  // the header, row 0, row 1
      std::unique_lock<std::mutex> hold(mutex_);
      waiting_ = true;
      changed_.notify_all();
      EXPECT_TRUE(changed_.wait_for(hold, std::chrono::seconds(20), [this] { return stopped_; }));
      if (then_ != 0) return then_;
    }
    return ForwardingFiles::write(h, b, n);
  }
  void worked(int slot) override {
    const std::lock_guard<std::mutex> hold(mutex_);
    worked_.insert(slot);
    changed_.notify_all();
  }
  void stopping() override {
    const std::lock_guard<std::mutex> hold(mutex_);
    stopped_ = true;
    changed_.notify_all();
  }
  // Until the second file waits at its second row and the third is done.
  void wait_for_the_moment() {
    std::unique_lock<std::mutex> hold(mutex_);
    EXPECT_TRUE(changed_.wait_for(hold, std::chrono::seconds(20), [this] { return waiting_ && worked_.count(3) != 0; }));
  }

 private:
  const std::string target_;
  const int then_;
  std::atomic<FileHandle> held_{kNoFile};
  int writes_ = 0;  // of the held target: one worker writes it
  std::mutex mutex_;
  std::condition_variable changed_;
  bool waiting_ = false;
  bool stopped_ = false;
  std::set<int> worked_;
};

// The committer reads keys while it waits for the oldest file: once a is
// committed (a.dib is there), it is b's turn, and Esc comes at the moment.
class EscPc : public WorkerPc {
 public:
  explicit EscPc(int cpus, int then = 0) : WorkerPc(cpus, true), held(drive(), "b.dib", then) { use(held); }
  std::string poll_key() override {
    if (pressed_ || !std::filesystem::exists(host_path("a.dib"))) return {};
    held.wait_for_the_moment();
    pressed_ = true;
    return "\x1b";
  }
  HeldSecondFile held;

 private:
  bool pressed_ = false;
};

TEST(Workers, EscStopsTheOldestFileAndDropsALaterOneAlreadyDone) {
  WorkerPc serial(1);
  EscPc parallel(3);
  for (WorkerPc* pc : {static_cast<WorkerPc*>(&parallel), &serial})
    for (char c : std::string("abcde"))
      test::write_file(pc->host_path(std::string(1, c) + ".bmp"), test::encode(test::patterned(6, 8, 24, std::uint32_t(c))));
  // One file after another: a's four rows read four keys, b stops at its second row.
  serial.push_keys("....x\x1b");
  const BatchResult want = test::run_batch(serial, "/21 *.bmp x");
  const BatchResult got = test::run_batch(parallel, "/21 *.bmp x", &parallel.held);
  EXPECT_EQ(got, want);
  EXPECT_EQ(got.status, kExitFailed);
  EXPECT_EQ(got.errors, "tavir: b.bmp: stopped by Esc; b.dib holds the rows written so far\n");
  ASSERT_EQ(got.files.count("b.dib"), 1u);
  EXPECT_EQ(test::decode(got.files.at("b.dib")).rows.size(), 2u);
  for (const char* later : {"c.dib", "d.dib", "e.dib"}) EXPECT_EQ(got.files.count(later), 0u) << later;
}

// Esc while the second file runs, and then its row meets a full disk: the
// disk full decides nothing (later files held room too), yet the file is
// not done again: the run stops there for the Esc, its old target as it
// was, nothing after it.
TEST(Workers, AFileStoppedByEscIsNotDoneAgainForAFullDisk) {
  EscPc parallel(3, kDiskFull);
  for (char c : std::string("abcde"))
    test::write_file(parallel.host_path(std::string(1, c) + ".bmp"), test::encode(test::patterned(6, 8, 24, std::uint32_t(c))));
  test::write_file(parallel.host_path("b.dib"), {'o', 'l', 'd'});
  const BatchResult got = test::run_batch(parallel, "/21 *.bmp x", &parallel.held);
  EXPECT_EQ(got.status, kExitFailed);
  EXPECT_EQ(got.errors, "tavir: b.bmp: stopped by Esc before the first row; b.dib is as it was\n");
  EXPECT_EQ(got.files.count("a.dib"), 1u);
  EXPECT_EQ(got.files.at("b.dib"), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
  for (const char* later : {"c.dib", "d.dib", "e.dib"}) EXPECT_EQ(got.files.count(later), 0u) << later;
}

}  // namespace
}  // namespace tavir
