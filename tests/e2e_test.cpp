// The real binary on the real back end, in a temp directory: exit statuses,
// keys from standard input, targets named as typed, a broken console, the
// usage screen, and the console habits of a command-line tool (standard
// error names the file, each percentage once in a log, lines ended).
#include <gtest/gtest.h>

#include "support/bmp_fixture.h"
#include "support/run_binary.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <regex>

namespace tavir {
namespace {

using test::RunOptions;
using test::TempDir;

test::RunResult tavir(const TempDir& dir, const std::vector<std::string>& args, RunOptions options = {}) {
  return test::run_binary(TAVIR_BINARY, args, dir.path(), options);
}

TEST(EndToEnd, ExitStatuses) {
  TempDir dir;
  test::write_file(dir / "a.bmp", test::encode(test::patterned(6, 4, 24)));
  EXPECT_EQ(tavir(dir, {"/21", "a.bmp", "out.bmp"}).status, 0);
  EXPECT_TRUE(std::filesystem::exists(dir / "out.bmp"));  // named as typed
  EXPECT_EQ(tavir(dir, {"/41", "a.bmp", "out.bmp"}).status, 2);
  EXPECT_EQ(tavir(dir, {"/21", "none*.bmp", "x"}).status, 1);
  auto bad = test::encode(test::patterned(6, 4, 8));
  bad[10] = 0;
  test::write_file(dir / "b.bmp", bad);
  const auto refused = tavir(dir, {"/21", "b.bmp", "c.bmp"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "\nBad file data or format\n");  // no BEL: not a terminal
  EXPECT_EQ(refused.err, "tavir: b.bmp: Bad file data or format\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "c.bmp"));
}

// Esc typed on the terminal stops the run at the first progress call (one
// file after another), or, on workers, the first file as far as it got
// (a complete target stays complete); the later file never appears, and
// the terminal gets its mode back. Standard input that is no terminal, or
// standard output that is none, gives no keys: the Esc there is never read.
TEST(EndToEnd, EscFromTheTerminalStopsAtTheFirstProgressCall) {
  TempDir dir;
  test::write_file(dir / "a.bmp", test::encode(test::patterned(4, 8, 24, 1)));
  test::write_file(dir / "b.bmp", test::encode(test::patterned(4, 8, 24, 2)));
  const auto r = tavir(dir, {"--jobs=1", "/21", "*.bmp", "x"}, {.input = "\x1b", .terminal = true});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "\n\ra.bmp 0%      \n");  // on a terminal the progress of a mask run names the file
  EXPECT_EQ(r.err, "tavir: a.bmp: stopped by Esc; a.dib holds the rows written so far\n");
  EXPECT_TRUE(r.terminal_untouched);
  EXPECT_EQ(test::decode(test::read_file(dir / "a.dib"), true).rows.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(dir / "b.dib"));

  std::filesystem::remove(dir / "a.dib");
  const auto workers = tavir(dir, {"--jobs=2", "/21", "*.bmp", "x"}, {.input = "\x1b", .terminal = true});
  EXPECT_EQ(workers.status, 1);
  EXPECT_TRUE(workers.out.starts_with("\n\ra.bmp ") && workers.out.ends_with("%      \n")) << workers.out;
  EXPECT_EQ(workers.out.find("b.bmp"), std::string::npos) << workers.out;
  EXPECT_EQ(workers.err, "tavir: a.bmp: stopped by Esc; a.dib holds the rows written so far\n");
  EXPECT_TRUE(workers.terminal_untouched);
  const std::size_t rows = test::decode(test::read_file(dir / "a.dib"), true).rows.size();
  EXPECT_GE(rows, 1u);
  EXPECT_LE(rows, 4u);
  EXPECT_FALSE(std::filesystem::exists(dir / "b.dib"));

  std::filesystem::remove(dir / "a.dib");
  const auto from_file = tavir(dir, {"/21", "*.bmp", "x"}, {.input = "\x1b"});
  EXPECT_EQ(from_file.status, 0);
  EXPECT_EQ(from_file.err, "");
  for (const char* name : {"a.dib", "b.dib"})
    EXPECT_EQ(test::decode(test::read_file(dir / name)).rows.size(), 4u) << name;
}

// --help, -h and every line the parser refuses: the usage screen on
// standard output, nothing on standard error, status 2, no clear sequence,
// and no key waited for (standard input stays open here and has a key).
TEST(EndToEnd, UsageScreenForHelpAndBadLines) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"--help"}, 0, ""},
      {{"-h"}, 0, ""},
      {{"/21"}, 2, "tavir: /21: the source and the target are missing\n"},
      {{"/41", "a.bmp", "b.bmp"}, 2, "tavir: /41: the factor must be 2, 3 or 5\n"},
      {{"&", "*.bmp"}, 2, "tavir: & *.bmp: the target is missing\n"},
      {{"/21", "img/photo.bmp"}, 2, "tavir: /21 img/photo.bmp: the target is missing\n"},
      {{"--jobs=x", "-", "a.bmp", "b.bmp"}, 2,
       "tavir: --jobs=x: the number of workers must be a whole number from 0 to 1024\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const auto r = tavir(dir, c.args, {.input = "q"});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out.substr(0, 42), "\n TAVIR - program for work with BMP-files\n");
    EXPECT_NE(r.out.find("\n    tavir '&' 'mask.bmp' targetname.bmp\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\x1b["), std::string::npos);
    EXPECT_EQ(r.err, c.err);
  }
}

// The options stand before the line and take nothing from it: the source
// with a blank still comes by its alias, "/" in paths is still "\\", and the
// gray "/" still ends the line.
TEST(EndToEnd, VersionAndOptionsBeforeTheLine) {
  TempDir dir;
  test::write_file(dir / "holiday photo.bmp", test::encode(test::patterned(8, 6, 24)));
  std::filesystem::create_directory(dir / "img");
  test::write_file(dir / "img" / "a.bmp", test::encode(test::patterned(5, 3, 24)));
  for (const std::vector<std::string>& version : std::vector<std::vector<std::string>>{{"--version"}, {"-V"}}) {
    const auto r = tavir(dir, version);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "tavir " + std::string(TAVIR_VERSION_TEXT) + " version 5, 23/01/08\n");
    EXPECT_EQ(r.err, "");
  }
  const auto plain = tavir(dir, {"/21", "holiday photo.bmp", "plain.bmp"});
  const auto gray = tavir(dir, {"-", "img/a.bmp", "img/gray.bmp/"});
  for (const std::vector<std::string>& options : std::vector<std::vector<std::string>>{
           {"--jobs=3"}, {"--jobs", "3"}, {"--jobs=1", "--"}}) {
    SCOPED_TRACE(options[0]);
    std::vector<std::string> reduce = options, change = options;
    for (const char* word : {"/21", "holiday photo.bmp", "opt.bmp"}) reduce.push_back(word);
    for (const char* word : {"-", "img/a.bmp", "img/optgray.bmp/"}) change.push_back(word);
    const auto r = tavir(dir, reduce);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, plain.out);
    EXPECT_EQ(test::read_file(dir / "opt.bmp"), test::read_file(dir / "plain.bmp"));
    const auto g = tavir(dir, change);
    EXPECT_EQ(g.status, 0) << g.err;
    EXPECT_EQ(g.out, gray.out);
    EXPECT_EQ(test::read_file(dir / "img" / "optgray.bmp"), test::read_file(dir / "img" / "gray.bmp"));
  }
}

TEST(EndToEnd, ABrokenOrClosedConsoleDoesNotStopTheRun) {
  TempDir dir;
  const auto src = test::patterned(64, 64, 24);
  test::write_file(dir / "a.bmp", test::encode(src));
  RunOptions broken, closed;
  broken.broken_stdout = true;
  closed.close_stdout = true;
  for (const RunOptions& o : {broken, closed}) {
    std::filesystem::remove(dir / "out.bmp");
    const auto r = tavir(dir, {"/20", "a.bmp", "out.bmp"}, o);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(test::decode(test::read_file(dir / "out.bmp")).height, 32);
  }
}

// Standard output that takes nothing (a full disk): the run does its work,
// then says that its text was not written and ends with status 1.
TEST(EndToEnd, AConsoleThatCannotBeWrittenFailsTheRun) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TempDir dir;
  test::write_file(dir / "a.bmp", test::encode(test::patterned(8, 6, 24)));
  const std::string unwritten = "tavir: write error: No space left on device\n";
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--help"}, unwritten},
      {{"--version"}, unwritten},
      {{"/21", "a.bmp", "out.bmp"}, unwritten},
      {{"/41", "a.bmp", "out.bmp"}, "tavir: /41: the factor must be 2, 3 or 5\n" + unwritten},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::filesystem::remove(dir / "out.bmp");
    const auto r = tavir(dir, c.args, {.stdout_file = "/dev/full"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(std::filesystem::exists(dir / "out.bmp"), c.args[0] == "/21");  // the work itself is done
  }
}

TEST(EndToEnd, AFullDiskIsReportedWithCode61) {
  TempDir dir;
  test::write_file(dir / "a.bmp", test::encode(test::patterned(64, 64, 24)));
  const auto r = tavir(dir, {"/21", "a.bmp", "/dev/full"});
  EXPECT_EQ(r.status, 1);
  // The error does not land behind the progress: it starts a line of its own.
  const std::size_t at = r.out.find("%      \nAccess or Data error! 61 ");
  ASSERT_NE(at, std::string::npos) << r.out;
  const std::string line = r.out.substr(at + 8, r.out.size() - at - 9);
  // Standard error also says why, in the system's words.
  EXPECT_EQ(r.err, "tavir: /dev/full: " + line + " (No space left on device)\n") << r.out;
}

// Under a low limit of open files (`ulimit -n`) many workers end as one
// file after another does: the workers are as many as the limit leaves
// room for (none beside the main thread under 8).
TEST(EndToEnd, ALowLimitOfOpenFilesEndsAsOneFileAfterAnother) {
  constexpr int kFiles = 120;
  for (const int limit : {16, 8}) {
    SCOPED_TRACE(limit);
    std::map<std::string, test::RunResult> runs;
    std::map<std::string, std::vector<std::uint8_t>> targets;
    for (const char* jobs : {"--jobs=1", "--jobs=15"}) {
      TempDir dir;
      for (int i = 0; i < kFiles; ++i)
        test::write_file(dir / ("f" + std::to_string(1000 + i) + ".bmp"),
                         test::encode(test::patterned(9 + i % 7, 12, 24, std::uint32_t(i))));
      runs[jobs] = tavir(dir, {jobs, "/21", "*.bmp", "x"}, {.open_files_limit = limit});
      EXPECT_EQ(runs[jobs].status, 0) << jobs << ": " << runs[jobs].err;
      for (int i = 0; i < kFiles; ++i) {
        const std::string name = "f" + std::to_string(1000 + i) + ".dib";
        ASSERT_TRUE(std::filesystem::exists(dir / name)) << jobs << ": " << name;
        const std::vector<std::uint8_t> bytes = test::read_file(dir / name);
        if (!targets.emplace(name, bytes).second) {
          EXPECT_EQ(targets[name], bytes) << name;
        }
      }
    }
    EXPECT_EQ(runs["--jobs=15"].out, runs["--jobs=1"].out);
    EXPECT_EQ(runs["--jobs=15"].err, runs["--jobs=1"].err);
  }
}

TEST(EndToEnd, SourcesThatAreNotFilesAreRefusedWithoutHanging) {
  TempDir dir;
  std::filesystem::create_directory(dir / "sub.bmp");
  ASSERT_EQ(::mkfifo((dir / "pipe.bmp").c_str(), 0644), 0);
  test::write_file(dir / "a.bmp", test::encode(test::patterned(4, 4, 24)));
  // Only ordinary files are listed: the others match no file.
  for (const char* source : {"sub.bmp", "pipe.bmp", "/dev/zero"})
    EXPECT_EQ(tavir(dir, {"/21", source, "x.bmp"}).out, "\nAccess error or file not found\n") << source;
  EXPECT_EQ(tavir(dir, {"/21", "a.bmp", "pipe.bmp"}).out, "\n" "Access or Data error! 75 3\n");
  EXPECT_EQ(std::filesystem::status(dir / "pipe.bmp").type(), std::filesystem::file_type::fifo);
}

// A refused file in the middle of a mask run: standard output as it always
// was, and one line on standard error naming the file by its host name.
TEST(EndToEnd, ARefusedFileIsNamedOnStandardError) {
  TempDir dir;
  std::filesystem::create_directory(dir / "img");
  test::write_file(dir / "img" / "a.bmp", test::encode(test::patterned(4, 4, 8, 1)));
  auto bad = test::encode(test::patterned(4, 4, 8, 2));
  bad[10] = 0x30;  // bfOffBits 1072: not a full colour table
  test::write_file(dir / "img" / "bad photo.bmp", bad);
  const auto r = tavir(dir, {"/21", "img/*.bmp", "x"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "\n\r 0%      \r 50%      \nBad file data or format\n");
  EXPECT_EQ(r.err, "tavir: img/bad photo.bmp: Bad file data or format\n");
  const auto none = tavir(dir, {"/21", "img/none*.bmp", "x"});
  EXPECT_EQ(none.out, "\nAccess error or file not found\n");
  EXPECT_EQ(none.err, "tavir: img/none*.bmp: Access error or file not found\n");
}

// A log of a large image: rows that give the percentage of the row before
// write nothing, so each value is there at most once and the line is ended.
TEST(EndToEnd, ARedirectedRunWritesEachPercentageOnce) {
  TempDir dir;
  test::write_file(dir / "a.bmp", test::encode(test::patterned(3, 1000, 24)));
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"/20", "a.bmp", "half.bmp"}, {"^1", "a.bmp", "cut.bmp", "2", "1000"}}) {
    SCOPED_TRACE(args[0]);
    const auto r = tavir(dir, args);
    ASSERT_EQ(r.status, 0) << r.out;
    static const std::regex step("\r (\\d+)%      ");
    std::map<int, int> seen;
    for (std::sregex_iterator it(r.out.begin(), r.out.end(), step), end; it != end; ++it) ++seen[std::stoi((*it)[1])];
    EXPECT_GE(seen.size(), 99u);
    for (const auto& [value, count] : seen) EXPECT_EQ(count, 1) << value << "%";
    EXPECT_EQ(r.out.back(), '\n');
    EXPECT_LT(r.out.size(), 1200u);
  }
}

// The mix ends its line like every other run, also when Esc stops it.
TEST(EndToEnd, TheMixAndAnInterruptedMixEndTheirLine) {
  TempDir dir;
  for (int i = 0; i < 3; ++i)
    test::write_file(dir / ("f" + std::to_string(i) + ".bmp"), test::encode(test::patterned(4, 4, 24, std::uint32_t(i))));
  const auto done = tavir(dir, {"&", "*.bmp", "avg.dib"});
  EXPECT_EQ(done.status, 0);
  EXPECT_EQ(done.out, "\n\r 25%      \r 50%      \r 75%      \r 100%      \n");
  const auto stopped = tavir(dir, {"&", "*.bmp", "avg.dib"}, {.input = "\x1b", .terminal = true});
  EXPECT_EQ(stopped.status, 1);
  EXPECT_EQ(stopped.out, "\n\r 25%      \n");
  EXPECT_EQ(stopped.err, "tavir: *.bmp: stopped by Esc; avg.dib holds the rows written so far\n");
}

}  // namespace
}  // namespace tavir
