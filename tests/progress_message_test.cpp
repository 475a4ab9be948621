// The progress and message lines of the interactive mode (rows 33 and 34 of
// the 640 x 480 screen), the runtime error shown on the message line, and
// the progress line of the batch console on a terminal of a given width.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/screen_text.h"
#include "platform/emu/vga.h"
#include "core/file_state.h"
#include "core/program_end.h"
#include "report/progress.h"
#include "report/runtime_error.h"
#include "platform/test/test_platform.h"
#include "platform/text/cp866.h"

namespace tavir {
namespace {

using test::Screen;
using test::shows_text_at;

// The screen as it is during the message's pause: Alt+X is pressed before
// the call, and the pause notices it and runs this handler.
std::vector<std::uint8_t> g_during_pause;
void capture_screen(ProgramState& state) { g_during_pause = test::frame(state.pc->vga()); }

class MessageLines : public ::testing::Test {
 protected:
  MessageLines() : s(kMode640x480) {
    s.state.interactive = -1;
    s.pc.vga().fill_rect(0, 0, 639, 479, 9);
    show_at_once(file, s.state);
  }
  void capture_during_pause() {
    g_during_pause.clear();
    s.state.hot_key_enabled = true;
    s.state.hot_key_handler = capture_screen;
    s.pc.press_hot_key();
  }
  // The captured screen showed `text` on the message line, 14 on 4.
  static ::testing::AssertionResult paused_with(const std::string& text) {
    if (g_during_pause.empty()) return ::testing::AssertionFailure() << "no pause noticed Alt+X";
    Vga shown;
    shown.set_mode(kMode640x480);
    shown.put_image(0, 0, g_during_pause);
    return shows_text_at(shown, 34, 2, text, 14, 4);
  }
  Screen s;
  FileState file;  // the one file of the interactive mode
};

TEST_F(MessageLines, ProgressDrawsOnRow33AndStillReadsEsc) {
  s.pc.push_keys("\x1b");
  report_percent(file, 37);
  EXPECT_TRUE(shows_text_at(s.pc.vga(), 33, 1, " 37%   ", 7, 0));
  EXPECT_TRUE(shows_text_at(s.pc.vga(), 33, 8, " ", 9, 9)) << "nothing else is cleared";
  EXPECT_EQ(file.abort_flag, -1);
  EXPECT_EQ(s.pc.console(), "") << "interactive progress never goes to the console";
}

TEST_F(MessageLines, EndProgressBlanksRow33InTheScreenColours) {
  s.state.ui_bg = 3;
  report_percent(file, 100);
  end_progress(file);
  EXPECT_TRUE(shows_text_at(s.pc.vga(), 33, 1, std::string(79, ' '), 15, 3));
  EXPECT_EQ(s.pc.vga().get_pixel(632, 450), 9);
}

TEST_F(MessageLines, MessageShowsOnRow34ForTwoSecondsWithABeep) {
  capture_during_pause();
  const double start = s.pc.virtual_time();
  show_message(s.state, "Bad file");
  EXPECT_TRUE(paused_with(" Bad file "));
  EXPECT_EQ(s.pc.beeps(), 1);
  EXPECT_GE(s.pc.virtual_time() - start, 2.0);
  // Afterwards: 70 blanks from column 2, 7 on 0; column 1 and 72 untouched.
  EXPECT_TRUE(shows_text_at(s.pc.vga(), 34, 2, std::string(70, ' '), 7, 0));
  EXPECT_TRUE(shows_text_at(s.pc.vga(), 34, 1, " ", 9, 9));
  EXPECT_TRUE(shows_text_at(s.pc.vga(), 34, 72, " ", 9, 9));
}

TEST_F(MessageLines, EmptyMessageDoesNothing) {
  const std::vector<std::uint8_t> before = test::frame(s.pc.vga());
  const double start = s.pc.virtual_time();
  show_message(s.state, "");
  EXPECT_EQ(test::frame(s.pc.vga()), before);
  EXPECT_EQ(s.pc.beeps(), 0);
  EXPECT_EQ(s.pc.virtual_time(), start);
}

TEST_F(MessageLines, RuntimeErrorIsShownOnTheMessageLineThenEnds) {
  capture_during_pause();
  int status = -1;
  try {
    on_runtime_error(s.state, 53, 1);
  } catch (const ProgramEnd& end) {
    status = end.status;
  }
  EXPECT_EQ(status, kExitFailed);
  EXPECT_TRUE(paused_with(" Access or Data error! 53 1 "));
  EXPECT_EQ(s.pc.beeps(), 1);
  EXPECT_EQ(s.pc.console(), "\a");
  // The window closes at the end: the terminal keeps the error.
  EXPECT_EQ(s.pc.errors(), "tavir: Access or Data error! 53 1\n");
}

TEST_F(MessageLines, OtherMessagesStayOnTheScreen) {
  s.state.source_name = "C:\\WORK\\A.BMP";
  show_message(s.state, "Bad file data");
  EXPECT_EQ(s.pc.errors(), "");
}

// ---- the batch console's progress line on a terminal ---------------------------------

// The columns a shown line takes: one a character, two from U+1100 on (as
// the line is measured), so the test needs no table of its own.
std::size_t columns(const std::string& line) {
  std::size_t n = 0;
  for (std::size_t at = 0; at < line.size();) {
    const Utf8Char c = next_utf8(std::string_view(line).substr(at));
    n += c.character < 0x1100 ? 1 : 2;
    at += c.length;
  }
  return n;
}

struct FitRow {
  std::string name;  // the file's name ("" : a run of one file)
  int width;         // the terminal's columns (0: not told)
  std::string line;  // what follows the "\r"
};

TEST(BatchProgressLine, ATerminalNarrowerThanTheLineGetsItsEndCutMarkedBeforeThePercentage) {
  const std::string n150(150, 'n');
  const FitRow rows[] = {
      {"a.bmp", 0, "a.bmp 37%      "},    // no width known: the line as it is
      {"a.bmp", 80, "a.bmp 37%      "},   // it fits
      {"a.bmp", 16, "a.bmp 37%      "},   // one column to spare
      {"a.bmp", 13, "a.bmp 37%   "},      // the blanks go first
      {"a.bmp", 10, "a.bmp 37%"},
      {n150 + "_3.bmp", 30, "~" + std::string(18, 'n') + "_3.bmp 37%"},
      {n150 + "_3.bmp", 80, "~" + std::string(68, 'n') + "_3.bmp 37%"},
      // Characters, not bytes: the Cyrillic name keeps 14 of its letters.
      {"фото_с_моря_номер_1731.bmp", 20, "~номер_1731.bmp 37%"},
      // A wide character takes two columns: one column is left blank.
      {"写真写真写真写真.bmp", 12, "~真.bmp 37%"},
      {"写真写真写真写真.bmp", 13, "~真.bmp 37% "},
      {"写真写真写真写真.bmp", 14, "~写真.bmp 37%"},
      // Too narrow for the mark, a letter and the percentage: the percentage.
      {"abcdef.bmp", 6, " 37%"},
      {"", 6, " 37% "},
      {"", 4, " 37"},
  };
  for (const FitRow& row : rows) {
    SCOPED_TRACE(row.name + " in " + std::to_string(row.width));
    TestPlatform pc;
    pc.set_console_terminal(true);
    pc.set_console_width(row.width);
    ProgramState run;
    run.pc = &pc;
    progress_line(run, " 37%   ", row.name);
    EXPECT_EQ(pc.console(), "\r" + row.line);
    if (row.width > 0) {
      EXPECT_LT(columns(row.line), std::size_t(row.width));
    }
  }
}

// Each step asks the width again (a terminal resized meanwhile), and a cut
// line fills the width, so that a shorter step after it (a second pass
// starting at 0%) leaves nothing of it behind.
TEST(BatchProgressLine, EveryStepFitsTheWidthOfItsMomentAndCoversTheStepBefore) {
  const std::string name = std::string(60, 'n') + ".bmp";
  TestPlatform pc;
  pc.set_console_terminal(true);
  ProgramState run;
  run.pc = &pc;
  pc.set_console_width(40);
  progress_line(run, " 100%   ", name);
  progress_line(run, " 0%   ", name);
  pc.set_console_width(25);
  progress_line(run, " 1%   ", name);
  EXPECT_EQ(pc.console(), "\r~" + std::string(29, 'n') + ".bmp 100%" +  // 39 columns
                              "\r~" + std::string(31, 'n') + ".bmp 0%" +  // 39 columns
                              "\r~" + std::string(16, 'n') + ".bmp 1%");  // 24 columns
}

}  // namespace
}  // namespace tavir
