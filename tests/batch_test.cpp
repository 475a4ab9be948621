// The batch run and the per-file driver, in-process on the test machine:
// target naming, the console transcript, the ways a list stops.
#include <gtest/gtest.h>

#include "platform/test/test_platform.h"
#include "core/program_end.h"
#include "core/program_state.h"
#include "shell/run_program.h"
#include "support/bmp_fixture.h"

namespace tavir {
namespace {

namespace fs = std::filesystem;

class Batch : public ::testing::Test {
 protected:
  int run(const std::string& line) {
    pc.set_command_line(line);
    state = std::make_unique<ProgramState>();
    return run_program(*state, pc);
  }
  void put(const std::string& name, const test::Image& im) { test::write_file(pc.host_path(name), test::encode(im)); }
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
  EXPECT_TRUE(fs::exists(pc.host_path("IMG/b.dib")));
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
  EXPECT_TRUE(fs::exists(pc.host_path("OUT.BMP")));
  fs::remove(pc.host_path("OUT.BMP"));
  EXPECT_EQ(run("- *.bmp dib"), kExitDone);
  EXPECT_TRUE(fs::exists(pc.host_path("DIB")));
}

TEST_F(Batch, NothingMatched) {
  for (const std::string mask : {"*.BMP", "NOSUCH\\*.BMP", "D:\\*.BMP"}) {
    SCOPED_TRACE(mask);
    pc.clear_console();
    EXPECT_EQ(run("/21 " + mask + " X"), kExitFailed);
    EXPECT_EQ(pc.console(), "\nAccess error or file not found\n");
    EXPECT_EQ(pc.errors(), "tavir: " + pc.host_name(mask) + ": Access error or file not found\n");
  }
  EXPECT_EQ(pc.host_name("NOSUCH\\*.BMP"), "NOSUCH/*.BMP");
}

TEST_F(Batch, MixingRefusesSeventeenFilesBeforeAnythingIsWritten) {
  for (int i = 0; i < 17; ++i) put("f" + std::to_string(i) + ".bmp", test::patterned(2, 2, 8, std::uint32_t(i)));
  EXPECT_EQ(run("& *.bmp mix.bmp"), kExitFailed);
  EXPECT_EQ(pc.console(), "\nToo many files!\n\a");
  EXPECT_EQ(pc.errors(), "tavir: *.BMP: Too many files!\n");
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

TEST_F(Batch, AnOldTargetThatIsASourceIsNotEaten) {
  const auto old_dib = test::encode(test::patterned(4, 4, 24, 9));
  test::write_file(pc.host_path("a.dib"), old_dib);
  put("b.bmp", test::patterned(4, 4, 24, 8));
  // "*.*" lists a.dib first; its own target would be a.dib itself.
  EXPECT_EQ(run("/21 *.* x"), kExitFailed);
  EXPECT_EQ(test::read_file(pc.host_path("a.dib")), old_dib);
  EXPECT_NE(pc.console().find("Source and target are the same file"), std::string::npos);
}

TEST_F(Batch, AliasesOfLongNamesWork) {
  put("holiday photo.bmp", test::patterned(4, 4, 24));
  put("second photo.bmp", test::patterned(4, 4, 24, 5));
  EXPECT_EQ(run("/21 *.bmp x"), kExitDone);
  EXPECT_TRUE(fs::exists(pc.host_path("holida~1.dib")));
  EXPECT_TRUE(fs::exists(pc.host_path("second~1.dib")));
}

TEST_F(Batch, UnhandledFailuresReportCodeAndLocation) {
  put("a.bmp", test::patterned(4, 4, 24));
  fs::create_directories(pc.host_path("OUT.BMP"));  // a directory where the old target is removed
  EXPECT_EQ(run("/21 a.bmp out.bmp"), kExitFailed);
  EXPECT_EQ(pc.console(), "\nAccess or Data error! 75 3\n");
  EXPECT_EQ(pc.errors(), "tavir: OUT.BMP: Access or Data error! 75 3\n");
  pc.clear_console();
  EXPECT_EQ(run("/21 a.bmp nodir\\out.bmp"), kExitFailed);
  EXPECT_EQ(pc.console(), "\nAccess or Data error! 76 3\n");
  EXPECT_EQ(pc.errors(), "tavir: NODIR/OUT.BMP: Access or Data error! 76 3\n");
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
  EXPECT_EQ(pc.errors(), "tavir: *.BMP: stopped by Esc; AVG.DIB holds the rows written so far\n");
}

}  // namespace
}  // namespace tavir
