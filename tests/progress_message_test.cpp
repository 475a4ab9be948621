// The progress and message lines of the interactive mode (rows 33 and 34 of
// the 640 x 480 screen), and the runtime error shown on the message line.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/screen_text.h"
#include "platform/emu/vga.h"
#include "core/file_state.h"
#include "core/program_end.h"
#include "report/progress.h"
#include "report/runtime_error.h"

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

}  // namespace
}  // namespace tavir
