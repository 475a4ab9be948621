// The batch run and the per-file driver, in-process on the test machine:
// target naming, the console transcript, the ways a list stops.
#include <gtest/gtest.h>

#include "platform/test/test_platform.h"
#include "core/program_end.h"
#include "core/program_state.h"
#include "shell/run_program.h"
#include "support/bmp_fixture.h"
#include "support/resample_reference.h"
#include "support/unprivileged.h"
#include "platform/text/dos_chars.h"
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <tuple>

namespace tavir {
namespace {

namespace fs = std::filesystem;

class Batch : public ::testing::Test {
 protected:
  int run(const std::string& line, int list_limit = kMaxListFiles) {
    pc.set_command_line(line);
    state = std::make_unique<ProgramState>();
    state->list_limit = list_limit;
    return run_program(*state, pc);
  }
  void put(const std::string& name, const test::Image& im) { put_on(pc, name, im); }
  static void put_on(TestPlatform& p, const std::string& name, const test::Image& im) {
    test::write_file(p.host_path(name), test::encode(im));
  }
  TestPlatform pc;
  std::unique_ptr<ProgramState> state;
};

TEST_F(Batch, ManyFilesGetDibTargetsBesideTheirSources) {
  put("IMG/pic.bmp", test::patterned(4, 4, 24, 1));
  put("IMG/a.bmp", test::patterned(6, 2, 8, 2));
  put("IMG/B.BMP", test::patterned(3, 6, 4, 3));
  put("IMG/skip.txt", test::patterned(2, 2, 24, 4));
  EXPECT_EQ(run("/21 img\\*.bmp x"), kExitDone);
  EXPECT_TRUE(fs::exists(pc.host_path("IMG/a.dib")));
  EXPECT_TRUE(fs::exists(pc.host_path("IMG/B.dib")));  // the host name, its extension replaced
  EXPECT_TRUE(fs::exists(pc.host_path("IMG/pic.dib")));
  EXPECT_FALSE(fs::exists(pc.host_path("X")));
  // Directory order: A.BMP, B.BMP, PIC.BMP; one progress line each.
  EXPECT_EQ(pc.console(),
            "\n"
            "\r 0%      \n"                                              // a: 1 target row
            "\r 16%      \r 50%      \r 83%      \n"                     // b: 4-bit, 3 rows
            "\r 0%      \r 50%      \n");                                // pic: 2 rows
  const test::Image half = test::decode(test::read_file(pc.host_path("IMG/a.dib")));
  EXPECT_EQ(half.width, 3);
  EXPECT_EQ(half.height, 1);
}

TEST_F(Batch, OneFileKeepsTheGivenTargetName) {
  put("pic.bmp", test::patterned(4, 4, 8));
  EXPECT_EQ(run("/21 *.bmp out.bmp"), kExitDone);
  EXPECT_TRUE(fs::exists(pc.host_path("out.bmp")));  // as typed
  fs::remove(pc.host_path("out.bmp"));
  EXPECT_EQ(run("- *.bmp dib"), kExitDone);
  EXPECT_TRUE(fs::exists(pc.host_path("dib")));
}

// Nothing to list. A file whose name begins with "." is hidden: no mask
// lists it, and named exactly it is refused with the reason on standard
// error (the console keeps its message).
TEST_F(Batch, NothingMatched) {
  put(".hidden.bmp", test::patterned(2, 2, 24));
  put("SUB/.hidden.bmp", test::patterned(2, 2, 24));
  fs::create_directories(pc.host_path(".cache.bmp"));
  const std::string hidden = " (a hidden file: its name begins with \".\")";
  const struct {
    std::string mask;
    std::string reason;
  } rows[] = {
      {"*.BMP", ""},        {"NOSUCH\\*.BMP", ""},         {"D:\\*.BMP", ""},
      {".hidden.bmp", hidden}, {"SUB\\.hidden.bmp", hidden}, {".HIDDEN.BMP", hidden},
      {".hid*.bmp", ""},    // a mask says nothing of what it cannot list
      {".cache.bmp", ""},   // a hidden directory is no file
      {".none.bmp", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.mask);
    pc.clear_console();
    EXPECT_EQ(run("/21 " + row.mask + " X"), kExitFailed);
    EXPECT_EQ(pc.console(), "\nAccess error or file not found\n");
    EXPECT_EQ(pc.errors(), "tavir: " + pc.host_name(row.mask) + ": Access error or file not found" + row.reason + "\n");
  }
  EXPECT_EQ(pc.host_name("NOSUCH\\*.BMP"), "NOSUCH/*.BMP");
}

TEST_F(Batch, MixingRefusesSeventeenFilesBeforeAnythingIsWritten) {
  for (int i = 0; i < 17; ++i) put("f" + std::to_string(i) + ".bmp", test::patterned(2, 2, 8, std::uint32_t(i)));
  EXPECT_EQ(run("& *.bmp mix.bmp"), kExitFailed);
  EXPECT_EQ(pc.console(), "\nToo many files!\n\a");
  EXPECT_EQ(pc.errors(), "tavir: *.bmp: Too many files!\n");
  EXPECT_FALSE(fs::exists(pc.host_path("MIX.BMP")));
}

TEST_F(Batch, ARefusedSecondFileStopsTheList) {
  put("a.bmp", test::patterned(4, 4, 8, 1));
  auto bad = test::encode(test::patterned(4, 4, 8, 2));
  bad[10] = 0x30;  // bfOffBits 1072: not a full colour table
  test::write_file(pc.host_path("b.bmp"), bad);
  put("c.bmp", test::patterned(4, 4, 8, 3));
  EXPECT_EQ(run("/21 *.bmp x"), kExitFailed);
  EXPECT_TRUE(fs::exists(pc.host_path("a.dib")));
  EXPECT_FALSE(fs::exists(pc.host_path("b.dib")));
  EXPECT_FALSE(fs::exists(pc.host_path("c.dib")));
  EXPECT_EQ(pc.console(), "\n\r 0%      \r 50%      \nBad file data or format\n\a");
  EXPECT_EQ(pc.errors(), "tavir: b.bmp: Bad file data or format\n");
  const test::Image a = test::decode(test::read_file(pc.host_path("a.dib")));
  EXPECT_EQ(a.rows.size(), 2u);
}

// Esc before the first row (in the census of a format change): no new file,
// the old target as it was, and standard error says so.
TEST_F(Batch, EscBeforeTheFirstRowLeavesTheOldTarget) {
  put("a.bmp", test::patterned(20, 20, 24));
  test::write_file(pc.host_path("out.bmp"), {'o', 'l', 'd'});
  pc.push_keys("\x1b");
  EXPECT_EQ(run("- a.bmp out.bmp"), kExitFailed);
  EXPECT_EQ(pc.errors(), "tavir: a.bmp: stopped by Esc before the first row; out.bmp is as it was\n");
  EXPECT_EQ(test::read_file(pc.host_path("out.bmp")), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(std::distance(fs::directory_iterator(pc.host_path("")), fs::directory_iterator()), 2);
}

TEST_F(Batch, EscDuringTheSecondFileLeavesTheRestUntouched) {
  for (char c : std::string("abcde")) put(std::string(1, c) + ".bmp", test::patterned(4, 8, 24, std::uint32_t(c)));
  // Each 4-row target consumes one key per row: four keys for a, then Esc
  // at b's second row.
  pc.push_keys("....x\x1b");
  EXPECT_EQ(run("/21 *.bmp x"), kExitFailed);
  EXPECT_EQ(pc.errors(), "tavir: b.bmp: stopped by Esc; b.dib holds the rows written so far\n");
  EXPECT_EQ(test::decode(test::read_file(pc.host_path("a.dib"))).rows.size(), 4u);
  EXPECT_EQ(test::decode(test::read_file(pc.host_path("b.dib")), true).rows.size(), 2u);
  for (const char* n : {"c.dib", "d.dib", "e.dib"}) EXPECT_FALSE(fs::exists(pc.host_path(n))) << n;
}

// A name that holds control bytes or bytes that are no UTF-8 is shown with
// them escaped on standard error: one line per refusal, nothing for the
// terminal to obey. The console's own texts stay as they are.
TEST_F(Batch, NamesInMessagesAreShownEscaped) {
  struct Row {
    std::string name;
    bool good;  // a good source, stopped by Esc; else a refused one
    std::string errors;
    std::string console;
  };
  const Row rows[] = {
      {"a\x1b]0;PWNED\x07\x1b[31mred.bmp", false,
       "tavir: a\\033]0;PWNED\\a\\033[31mred.bmp: Bad file data or format\n", "\nBad file data or format\n\a"},
      {"\xff\xfe.bmp", false, "tavir: \\377\\376.bmp: Bad file data or format\n", "\nBad file data or format\n\a"},
      {"two\nlines.bmp", true,
       "tavir: two\\nlines.bmp: stopped by Esc; two\\nlines.dib holds the rows written so far\n", "\n\r 0%      \n"},
      {"x\\y.bmp", true, "tavir: x\\y.bmp: stopped by Esc; x\\y.dib holds the rows written so far\n",
       "\n\r 0%      \n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.name));
    TestPlatform p;
    auto bytes = test::encode(test::patterned(4, 4, 24, 5));
    if (!row.good) bytes[28] = 7;  // 7 bits per pixel
    test::write_file(p.host_path(row.name), bytes);
    if (row.good) {
      put_on(p, "z.bmp", test::patterned(4, 4, 24, 6));  // listed after it, never reached
      p.push_keys("\x1b");
    }
    p.set_command_line("/21 *.bmp x");
    ProgramState s;
    EXPECT_EQ(run_program(s, p), kExitFailed);
    EXPECT_EQ(p.errors(), row.errors);
    EXPECT_EQ(p.console(), row.console);
  }
}

// Both ends of a pipe, open while it lives.
struct Pipe {
  int ends[2] = {-1, -1};
  Pipe() {
    if (::pipe(ends) != 0) ADD_FAILURE() << "no pipe";
  }
  ~Pipe() {
    for (const int end : ends)
      if (end >= 0) ::close(end);
  }
};

// A numeric refusal says why on standard error, in the operating system's
// words, where a host call failed or the program refused what the host
// would refuse; the console line stays the system's own.
TEST_F(Batch, NumericRefusalsSayWhyOnStandardError) {
  struct Row {
    const char* what;
    std::function<void(TestPlatform&)> setup;
    std::string line;
    std::string errors;
  };
  const Row rows[] = {
      {"a directory as the target", [](TestPlatform& p) { fs::create_directory(p.host_path("out")); },
       "/21 a.bmp out", "tavir: out: Access or Data error! 75 3 (Is a directory)\n"},
      {"a target whose mode lets nobody write it",
       [](TestPlatform& p) {
         test::write_file(p.host_path("ro.bmp"), {'o', 'l', 'd'});
         fs::permissions(p.host_path("ro.bmp"), fs::perms::owner_read | fs::perms::group_read);
       },
       "/21 a.bmp ro.bmp", "tavir: ro.bmp: Access or Data error! 75 3 (Permission denied)\n"},
      {"a target in a directory that is a file", [](TestPlatform& p) { test::write_file(p.host_path("f"), {'f'}); },
       "/21 a.bmp f\\out.bmp", "tavir: f/out.bmp: Access or Data error! 76 3 (Not a directory)\n"},
      {"a FIFO as the target: no host call failed, the entry says what it is",
       [](TestPlatform& p) { ASSERT_EQ(::mkfifo(p.host_path("pipe").c_str(), 0644), 0); }, "/21 a.bmp pipe",
       "tavir: pipe: Access or Data error! 75 3 (Is a pipe)\n"},
      {"a link into a pipe, as /dev/stdout is in a pipeline",
       [pipe = std::make_shared<Pipe>()](TestPlatform& p) {
         fs::create_symlink("/proc/self/fd/" + std::to_string(pipe->ends[1]), p.host_path("out.bmp"));
       },
       "/21 a.bmp out.bmp", "tavir: out.bmp: Access or Data error! 75 3 (Is a pipe)\n"},
      {"a target name longer than the host takes", [](TestPlatform&) {}, "/21 a.bmp " + std::string(300, 'n') + ".bmp",
       "tavir: " + std::string(300, 'n') + ".bmp: Access or Data error! 64 3 (File name too long)\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TestPlatform p;
    put_on(p, "a.bmp", test::patterned(4, 4, 24, 3));
    row.setup(p);
    p.set_command_line(row.line);
    ProgramState s;
    EXPECT_EQ(run_program(s, p), kExitFailed);
    EXPECT_EQ(p.errors(), row.errors);
    const std::string& errors = row.errors;
    const std::string console_text = errors.substr(errors.find("Access"), errors.find(" (") - errors.find("Access"));
    EXPECT_EQ(p.console(), "\n" + console_text.substr(0, console_text.find('\n')) + "\n");
  }
}

// Where permissions bind (not root): a new target in a directory that may
// not be written.
TEST(BatchAsAUser, ATargetInAClosedDirectorySaysPermissionDenied) {
  TestPlatform p;
  test::write_file(p.host_path("a.bmp"), test::encode(test::patterned(4, 4, 24, 3)));
  fs::create_directory(p.host_path("closed"));
  test::run_unprivileged({{p.root()}, {}}, [&] {
    ASSERT_EQ(::chmod(p.host_path("closed").c_str(), 0555), 0);
    p.set_command_line("/21 a.bmp closed\\out.bmp");
    ProgramState s;
    EXPECT_EQ(run_program(s, p), kExitFailed);
    EXPECT_EQ(p.console(), "\nAccess or Data error! 75 4\n");
    EXPECT_EQ(p.errors(), "tavir: closed/out.bmp: Access or Data error! 75 4 (Permission denied)\n");
  });
}

// Standard error and standard output on one terminal: a refusal shows
// once, as the line that names the file, on a line of its own after the
// progress; apart, both lines are written.
TEST_F(Batch, ARefusalShowsOnceWhenStandardErrorIsTheConsole) {
  for (const bool one_terminal : {false, true}) {
    SCOPED_TRACE(one_terminal ? "one terminal" : "apart");
    TestPlatform p;
    put_on(p, "a.bmp", test::patterned(4, 2, 24, 1));
    auto bad = test::encode(test::patterned(4, 4, 24, 2));
    bad[28] = 7;
    test::write_file(p.host_path("b.bmp"), bad);
    p.set_errors_on_console(one_terminal);
    p.set_command_line("/21 *.bmp x");
    ProgramState s;
    EXPECT_EQ(run_program(s, p), kExitFailed);
    EXPECT_EQ(p.errors(), "tavir: b.bmp: Bad file data or format\n");
    EXPECT_EQ(p.console(), one_terminal ? "\n\r 0%      \n\a" : "\n\r 0%      \nBad file data or format\n\a");
  }
}

TEST_F(Batch, AnOldTargetThatIsASourceIsNotEaten) {
  const auto old_dib = test::encode(test::patterned(4, 4, 24, 9));
  test::write_file(pc.host_path("a.dib"), old_dib);
  put("b.bmp", test::patterned(4, 4, 24, 8));
  // "*.*" lists a.dib first; its own target would be a.dib itself.
  EXPECT_EQ(run("/21 *.* x"), kExitFailed);
  EXPECT_EQ(test::read_file(pc.host_path("a.dib")), old_dib);
  EXPECT_NE(pc.console().find("Source and target are the same file"), std::string::npos);
  EXPECT_EQ(pc.errors(), "tavir: a.dib: Source and target are the same file\n");  // the file, not the mask
}

TEST_F(Batch, TwoSourcesWithOneTargetWriteNothing) {
  // Names that differ only in case, and one stem with two extensions: each
  // pair would write one .dib twice and keep only the last result.
  for (const auto& [first, second, target] :
       {std::tuple{"same.bmp", "SAME.bmp", "same.dib"}, std::tuple{"pic.bmp", "pic.bm2", "pic.dib"},
        std::tuple{"\xd0\x9a\xd0\xbe\xd1\x82.bmp", "\xd0\xba\xd0\xbe\xd1\x82.bmp", "\xd0\xba\xd0\xbe\xd1\x82.dib"}}) {
    TestPlatform fresh;
    put_on(fresh, first, test::patterned(4, 4, 24, 1));
    put_on(fresh, second, test::patterned(6, 2, 24, 2));
    fresh.set_command_line("/21 *.* x");
    ProgramState st;
    EXPECT_EQ(run_program(st, fresh), kExitFailed) << first;
    EXPECT_EQ(std::distance(fs::directory_iterator(fresh.host_path("")), fs::directory_iterator()), 2) << first;
    EXPECT_NE(fresh.console().find("Two sources have the same target"), std::string::npos) << fresh.console();
    EXPECT_NE(fresh.errors().find(std::string(": Two sources have the same target")), std::string::npos);
    EXPECT_NE(ascii_upper(fresh.errors()).find(ascii_upper(target)), std::string::npos) << fresh.errors();
  }
}

// Names are matched without regard to case for the Cyrillic letters too
// (as masks match them): an exact name, a directory on the way.
TEST_F(Batch, CyrillicNamesMatchWithoutRegardToCase) {
  const std::string cat = "\xd0\xba\xd0\xbe\xd1\x82.bmp";                 // кот.bmp
  const std::string photos = "\xd0\xa4\xd0\xbe\xd1\x82\xd0\xbe";          // Фото
  const std::string PHOTOS = "\xd0\xa4\xd0\x9e\xd0\xa2\xd0\x9e";          // ФОТО
  const std::string lower_photos = "\xd1\x84\xd0\xbe\xd1\x82\xd0\xbe";    // фото
  const struct {
    std::string line;
    std::vector<std::string> made;  // each holding a 2 x 2 reduction afterwards
  } rows[] = {
      {"/21 " + PHOTOS + "\\*.bmp x", {photos + "/a.dib", photos + "/b.dib"}},
      {"/21 " + lower_photos + "\\A.BMP one.bmp", {"one.bmp"}},
      // An existing target keeps its name: КОТ.BMP is кот.bmp.
      {"/21 " + photos + "\\a.bmp \xd0\x9a\xd0\x9e\xd0\xa2.BMP", {cat}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    TestPlatform p;
    put_on(p, cat, test::patterned(4, 6, 24, 1));
    put_on(p, photos + "/a.bmp", test::patterned(4, 4, 24, 2));
    put_on(p, photos + "/b.bmp", test::patterned(4, 4, 24, 3));
    p.set_command_line(row.line);
    ProgramState s;
    EXPECT_EQ(run_program(s, p), kExitDone) << p.errors();
    for (const std::string& made : row.made) {
      EXPECT_TRUE(fs::exists(p.host_path(made))) << made;
      if (fs::exists(p.host_path(made))) {
        EXPECT_EQ(test::decode(test::read_file(p.host_path(made))).height, 2) << made;
      }
    }
    std::size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(p.host_path(""))) files += e.is_regular_file();
    EXPECT_EQ(files, 3 + (row.made[0] == cat ? 0 : row.made.size()));  // no other file appeared
  }
}

TEST_F(Batch, LongNamedSourcesGiveTargetsOfTheirHostNames) {
  put("holiday photo.bmp", test::patterned(4, 4, 24));
  put("second photo.bmp", test::patterned(4, 4, 24, 5));
  EXPECT_EQ(run("/21 *.bmp x"), kExitDone);
  EXPECT_TRUE(fs::exists(pc.host_path("holiday photo.dib")));
  EXPECT_TRUE(fs::exists(pc.host_path("second photo.dib")));
  EXPECT_FALSE(fs::exists(pc.host_path("holida~1.dib")));
}

// The target of a listed file is the one file beside it named after its
// host name, whatever bytes that name holds: a "\\" is no way into another
// directory (not even "..", which a stranger may put into a shared
// directory), a "?" or "*" no wild card, the byte 0x1F no blank. Every
// other file stays as it was.
TEST_F(Batch, EveryByteOfAListedNameIsAByteOfItsTargetsName) {
  const auto old = std::vector<std::uint8_t>{'o', 'l', 'd'};
  struct Row {
    const char* what;
    std::vector<std::string> sources;  // below C:\WORK\IMG, the whole directory's BMP files
    std::vector<std::string> others;   // below C:\WORK, each holding `old` before and after
    std::vector<std::string> directories;
  };
  const Row rows[] = {
      {"a way out through \\..\\..", {"a\\..\\..\\victim.bmp", "pic.bmp"}, {"victim.dib"}, {"IMG/a"}},
      {"a \\ before a directory of that name", {"back\\slash.bmp", "pic.bmp"}, {"IMG/back/slash.dib"}, {}},
      {"wild cards", {"q?.bmp", "star*.bmp", "b.bmp"}, {}, {}},
      {"the byte that stands for a typed blank", {"us\x1fsep.bmp", "us sep.bmp"}, {}, {}},
      {"the same beside an older file with the blank", {"us\x1fsep.bmp", "pic.bmp"}, {"IMG/us sep.dib"}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TestPlatform p;
    for (const std::string& d : row.directories) fs::create_directories(p.host_path(d));
    std::vector<test::Image> images;
    for (std::size_t i = 0; i < row.sources.size(); ++i) {
      images.push_back(test::patterned(4 + 2 * int(i), 6, 24, std::uint32_t(i + 1)));
      put_on(p, "IMG/" + row.sources[i], images.back());
    }
    for (const std::string& other : row.others) test::write_file(p.host_path(other), old);
    p.set_command_line("/21 img\\*.bmp x");
    ProgramState s;
    EXPECT_EQ(run_program(s, p), kExitDone);
    EXPECT_EQ(p.errors(), "");
    for (std::size_t i = 0; i < row.sources.size(); ++i) {
      const std::string& name = row.sources[i];
      const fs::path target = p.host_path("IMG/" + name.substr(0, name.rfind('.')) + ".dib");
      if (!fs::exists(target)) {
        ADD_FAILURE() << name << " has no target of its own";
        continue;
      }
      const test::Image got = test::decode(test::read_file(target));
      const test::Image want = test::reduced(images[i], 2, true);
      EXPECT_EQ(got.width, want.width) << name;
      EXPECT_EQ(got.rows, want.rows) << name;
    }
    for (const std::string& other : row.others) EXPECT_EQ(test::read_file(p.host_path(other)), old) << other;
    std::size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(p.host_path("")))
      if (e.is_regular_file()) ++files;
    EXPECT_EQ(files, 2 * row.sources.size() + row.others.size());  // nothing else was written
  }
}

TEST_F(Batch, EveryMatchingFileIsProcessedInDirectoryOrder) {
  // 200 files (more than the 127 the list once held); the 181st in
  // directory order is refused, so the files before it have targets and
  // those after it none.
  for (int i = 0; i < 200; ++i) put("f" + std::to_string(1000 + i) + ".bmp", test::patterned(2, 2, 24, std::uint32_t(i)));
  auto bad = test::encode(test::patterned(2, 2, 24));
  bad[28] = 7;  // 7 bits per pixel
  test::write_file(pc.host_path("f1180.bmp"), bad);
  EXPECT_EQ(run("/21 *.bmp x"), kExitFailed);
  for (int i = 0; i < 200; ++i)
    EXPECT_EQ(fs::exists(pc.host_path("f" + std::to_string(1000 + i) + ".dib")), i < 180) << i;
  std::string lines = "\n";
  for (int i = 0; i < 180; ++i) lines += "\r 0%      \n";
  EXPECT_EQ(pc.console(), lines + "Bad file data or format\n\a");
}

TEST_F(Batch, MoreFilesThanTheListHoldsAreRefusedBeforeAnyTarget) {
  for (int i = 0; i < 6; ++i) put("f" + std::to_string(i) + ".bmp", test::patterned(2, 2, 8, std::uint32_t(i)));
  EXPECT_EQ(run("/21 *.bmp x", 5), kExitFailed);
  EXPECT_EQ(pc.console(), "\nToo many files!\n\a");
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(fs::exists(pc.host_path("f" + std::to_string(i) + ".dib"))) << i;
  pc.clear_console();
  EXPECT_EQ(run("/21 *.bmp x", 6), kExitDone);  // a full list, and nothing more
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(fs::exists(pc.host_path("f" + std::to_string(i) + ".dib"))) << i;
}

TEST_F(Batch, TargetsThatTakeAliasNumbersLeaveTheOtherListedFilesAlone) {
  // HOLIDA~1.DIB, ~2 and ~3 are aliases of long names. The targets of the
  // two sources are the files named holida~1.dib and holida~2.dib, as their
  // host names say: never the long-named files those names are aliases of,
  // before or after the first target renumbers the aliases.
  const test::Image one = test::patterned(4, 4, 24, 1), two = test::patterned(4, 4, 24, 2);
  put("holida~1.bmp", one);
  put("holida~2.bmp", two);
  const auto c = test::encode(test::patterned(2, 2, 24, 3));
  const auto a = test::encode(test::patterned(2, 2, 24, 1));
  const auto b = test::encode(test::patterned(2, 2, 24, 2));
  test::write_file(pc.host_path("holiday a.dib"), a);
  test::write_file(pc.host_path("holiday b.dib"), b);
  test::write_file(pc.host_path("holiday c.dib"), c);
  EXPECT_EQ(run("/21 *.bmp x"), kExitDone);
  EXPECT_EQ(test::read_file(pc.host_path("holiday a.dib")), a);
  EXPECT_EQ(test::read_file(pc.host_path("holiday b.dib")), b);
  EXPECT_EQ(test::read_file(pc.host_path("holiday c.dib")), c);
  EXPECT_EQ(test::decode(test::read_file(pc.host_path("holida~1.dib"))).rows, test::reduced(one, 2, true).rows);
  EXPECT_EQ(test::decode(test::read_file(pc.host_path("holida~2.dib"))).rows, test::reduced(two, 2, true).rows);
}

TEST_F(Batch, AFileAddedBetweenRunsIsListed) {
  put("holiday photo.bmp", test::patterned(4, 4, 24));
  EXPECT_EQ(run("/21 *.bmp x"), kExitDone);
  put("holiday beach.bmp", test::patterned(4, 4, 24, 5));
  fs::remove(pc.host_path("holiday photo.dib"));
  EXPECT_EQ(run("/21 *.bmp x"), kExitDone);
  EXPECT_TRUE(fs::exists(pc.host_path("holiday photo.dib")));
  EXPECT_TRUE(fs::exists(pc.host_path("holiday beach.dib")));
}

TEST_F(Batch, UnhandledFailuresReportCodeAndLocation) {
  put("a.bmp", test::patterned(4, 4, 24));
  fs::create_directories(pc.host_path("OUT.BMP"));  // a directory where the old target is removed
  EXPECT_EQ(run("/21 a.bmp out.bmp"), kExitFailed);
  EXPECT_EQ(pc.console(), "\nAccess or Data error! 75 3\n");
  EXPECT_EQ(pc.errors(), "tavir: OUT.BMP: Access or Data error! 75 3 (Is a directory)\n");
  pc.clear_console();
  EXPECT_EQ(run("/21 a.bmp nodir\\out.bmp"), kExitFailed);
  EXPECT_EQ(pc.console(), "\nAccess or Data error! 76 3\n");
  EXPECT_EQ(pc.errors(), "tavir: nodir/out.bmp: Access or Data error! 76 3 (No such file or directory)\n");
}

// The program ends right after a batch message: no pause, so a script that
// meets a bad file goes on at once (the interactive message keeps its 2 s).
TEST_F(Batch, MessagesCostNoTime) {
  auto bad = test::encode(test::patterned(4, 4, 8));
  bad[10] = 0x30;
  test::write_file(pc.host_path("b.bmp"), bad);
  const double start = pc.virtual_time();
  EXPECT_EQ(run("/21 b.bmp x.bmp"), kExitFailed);
  EXPECT_EQ(run("/21 none.bmp x.bmp"), kExitFailed);
  EXPECT_EQ(pc.virtual_time(), start);
  EXPECT_EQ(pc.beeps(), 1);
}

// A mix writes progress and nothing after it: the run ends the line, also
// when Esc stops it, and then names the mask and the incomplete target.
TEST_F(Batch, TheMixEndsItsLine) {
  for (int i = 0; i < 3; ++i) put("f" + std::to_string(i) + ".bmp", test::patterned(2, 4, 24, std::uint32_t(i)));
  EXPECT_EQ(run("& *.bmp avg.dib"), kExitDone);
  EXPECT_EQ(pc.console(), "\n\r 25%      \r 50%      \r 75%      \r 100%      \n");
  EXPECT_EQ(pc.errors(), "");
  pc.clear_console();
  pc.push_keys("x\x1b");
  EXPECT_EQ(run("& *.bmp avg.dib"), kExitFailed);
  EXPECT_EQ(pc.console(), "\n\r 25%      \r 50%      \n");
  EXPECT_EQ(pc.errors(), "tavir: *.bmp: stopped by Esc; avg.dib holds the rows written so far\n");
}

}  // namespace
}  // namespace tavir
