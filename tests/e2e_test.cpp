// The real binary on the real back end, in a temp directory: exit statuses,
// keys from standard input, upper-case targets, a broken console.
#include <gtest/gtest.h>

#include "support/bmp_fixture.h"
#include "support/run_binary.h"

#include <sys/stat.h>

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
  EXPECT_TRUE(std::filesystem::exists(dir / "OUT.BMP"));  // the line arrives in upper case
  EXPECT_EQ(tavir(dir, {"/41", "a.bmp", "out.bmp"}).status, 2);
  EXPECT_EQ(tavir(dir, {"/21", "none*.bmp", "x"}).status, 1);
  auto bad = test::encode(test::patterned(6, 4, 8));
  bad[10] = 0;
  test::write_file(dir / "b.bmp", bad);
  const auto refused = tavir(dir, {"/21", "b.bmp", "c.bmp"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "\nBad file data or format\n");  // no BEL: not a terminal
  EXPECT_FALSE(std::filesystem::exists(dir / "C.BMP"));
}

TEST(EndToEnd, EscOnStandardInputStopsAtTheFirstProgressCall) {
  TempDir dir;
  test::write_file(dir / "a.bmp", test::encode(test::patterned(4, 8, 24, 1)));
  test::write_file(dir / "b.bmp", test::encode(test::patterned(4, 8, 24, 2)));
  const auto r = tavir(dir, {"/21", "*.bmp", "x"}, {.input = "\x1b"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "\n\r 0%      \n");
  EXPECT_EQ(test::decode(test::read_file(dir / "a.dib"), true).rows.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(dir / "b.dib"));
}

TEST(EndToEnd, UsageScreenDoesNotWaitAtEndOfInput) {
  TempDir dir;
  const auto r = tavir(dir, {"/21"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out.find("\x1b["), std::string::npos);  // no clear sequence off a terminal
  EXPECT_NE(r.out.find(" TAVIR - program for work with BMP-files\n"), std::string::npos);
}

TEST(EndToEnd, ABrokenOrClosedConsoleDoesNotStopTheRun) {
  TempDir dir;
  const auto src = test::patterned(64, 64, 24);
  test::write_file(dir / "a.bmp", test::encode(src));
  RunOptions broken, closed;
  broken.broken_stdout = true;
  closed.close_stdout = true;
  for (const RunOptions& o : {broken, closed}) {
    std::filesystem::remove(dir / "OUT.BMP");
    const auto r = tavir(dir, {"/20", "a.bmp", "out.bmp"}, o);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(test::decode(test::read_file(dir / "OUT.BMP")).height, 32);
  }
}

TEST(EndToEnd, AFullDiskIsReportedWithCode61) {
  TempDir dir;
  test::write_file(dir / "a.bmp", test::encode(test::patterned(64, 64, 24)));
  const auto r = tavir(dir, {"/21", "a.bmp", "/dev/full"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Access or Data error! 61 "), std::string::npos) << r.out;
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

}  // namespace
}  // namespace tavir
