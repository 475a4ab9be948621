// The exit screen: its texts, the drawn screen, and how it ends the program
// (directly and through Alt+X).
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/screen_text.h"
#include "menu/exit_screen.h"
#include "platform/emu/vga.h"
#include "screen/filter_event.h"
#include "core/file_state.h"
#include "core/hot_key.h"
#include "core/program_end.h"
#include "report/progress.h"
#include "shell/command_line.h"

namespace tavir {
namespace {

using test::Screen;

TEST(ExitScreen, EachLineHasItsRowColumnAndColours) {
  const std::vector<ExitScreenLine>& lines = exit_screen_lines();
  ASSERT_EQ(lines.size(), 17u);
  for (std::size_t i : {kExitCredit, kExitWebAddress}) {
    EXPECT_EQ(lines[i].col, 40 - int(lines[i].text.size()) / 2);
    EXPECT_EQ(lines[i].fg, 11);
    EXPECT_EQ(lines[i].bg, 0);
  }
  EXPECT_EQ(lines[kExitCredit].row, 3);
  EXPECT_EQ(lines[kExitWebAddress].row, 13);
  for (std::size_t i = 0; i < 9; ++i) {
    const ExitScreenLine& logo = lines[kExitLogo + i];
    EXPECT_EQ(logo.row, 4 + int(i));
    EXPECT_EQ(logo.col, 36);
    EXPECT_EQ(logo.fg, 14);
    EXPECT_EQ(logo.bg, 1);
    EXPECT_EQ(logo.text.size(), lines[kExitLogo].text.size());
    for (char ch : logo.text) {
      const auto code = static_cast<unsigned char>(ch);
      EXPECT_TRUE(ch == ' ' || (code >= 185 && code <= 210)) << "logo line " << i << ": " << int(code);
    }
  }
  for (std::size_t i = 0; i < 4; ++i) {
    const ExitScreenLine& notice = lines[kExitNotice + i];
    EXPECT_EQ(notice.row, 16 + int(i));
    EXPECT_EQ(notice.col, 11);
    EXPECT_EQ(notice.text.size(), 63u) << "notice line " << i;
    EXPECT_EQ(notice.fg, 1);
    EXPECT_EQ(notice.bg, 11);
  }
  EXPECT_EQ(lines[kExitHint].row, 22);
  EXPECT_EQ(lines[kExitHint + 1].row, 23);
  EXPECT_EQ(lines[kExitHint + 1].text, " $ tavir --help");
  for (std::size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(lines[i].text.find('?'), std::string::npos) << "line " << i << " has an unconverted character";
}

// The hint is a command that shows the usage screen: its words after the
// prompt's "$ tavir", read as the shell passes them.
TEST(ExitScreen, TheHintShowsTheUsageScreen) {
  std::istringstream hint(exit_screen_lines()[kExitHint + 1].text);
  std::string prompt, program, word;
  hint >> prompt >> program;
  EXPECT_EQ(prompt + " " + program, "$ tavir");
  std::vector<std::string> arguments;
  while (hint >> word) arguments.push_back(word);
  const Options options = read_options(arguments, "");
  EXPECT_EQ(options.action, OptionAction::help);
  EXPECT_EQ(options.words, arguments.size());
}

TEST(ExitScreen, RussianTextsAreCodePage866) {
  const std::vector<ExitScreenLine>& lines = exit_screen_lines();
  const std::string& hint = lines[kExitHint].text;
  // " Для вывода ... (например): " is 64 characters, one byte each.
  EXPECT_EQ(hint.size(), 64u);
  EXPECT_EQ(hint.substr(0, 11), " \x84\xab\xef \xa2\xeb\xa2\xae\xa4\xa0");
  // Small letters in code page 866 run from 0xa0 to 0xaf and go on at 0xe0. The neighbours п
  // (0xaf) and р (0xe0) in this word catch a conversion that uses one offset for the whole
  // alphabet.
  EXPECT_EQ(hint.substr(52), "(\xad\xa0\xaf\xe0\xa8\xac\xa5\xe0): ");
  // ё has its own code outside the letter runs.
  EXPECT_NE(lines[kExitNotice + 1].text.find("\x85\xf1"), std::string::npos) << "Её";
}

TEST(ExitScreen, DrawsEveryLineOnThe640x350Screen) {
  Screen s(kMode640x480);
  // Colour 7 everywhere lets leftovers show: the corner pixel read at the end would still be 7 if
  // the old picture survived.
  s.pc.vga().fill_rect(0, 0, 639, 479, 7);
  draw_exit_screen(s.state);
  const Vga& vga = s.pc.vga();
  EXPECT_EQ(vga.mode(), kMode640x350);
  EXPECT_EQ(s.state.text_status, -1);
  for (const ExitScreenLine& line : exit_screen_lines())
    EXPECT_TRUE(test::shows_text_at(vga, line.row, line.col, line.text, line.fg, line.bg))
        << "row " << line.row;
  EXPECT_EQ(vga.get_pixel(639, 0), 0) << "the screen is cleared first";
}

TEST(ExitScreen, ReturnsToTextModeAndEndsWithTheCreditLine) {
  Screen s(kMode640x480);
  s.state.interactive = -1;
  s.state.hot_key_enabled = true;
  const double start = s.pc.virtual_time();
  // Stays at -1 if show_exit_screen returns normally instead of throwing ProgramEnd.
  int status = -1;
  try {
    show_exit_screen(s.state);
  } catch (const ProgramEnd& end) {
    status = end.status;
  }
  EXPECT_EQ(status, kExitDone);
  EXPECT_EQ(s.pc.vga().mode(), kModeText);
  EXPECT_EQ(s.pc.vga().visible_page(), 0);
  const std::vector<ExitScreenLine>& lines = exit_screen_lines();
  // The two texts follow each other with no separator, and the exact comparison also rejects any
  // other console output.
  EXPECT_EQ(s.pc.console(), "\n" + lines[kExitCredit].text + lines[kExitWebAddress].text + "\n");
  EXPECT_GE(s.pc.virtual_time() - start, 3.0);
  EXPECT_LT(s.pc.virtual_time() - start, 3.5);
  // Were the flag still set, another Alt+X noticed during a pause could enter the exit screen a
  // second time.
  EXPECT_FALSE(s.state.hot_key_enabled);
}

// Alt+X ends the program through the bound exit screen wherever the program
// notices it: during a pause and between the rows of an operation.
TEST(ExitScreen, AltXEndsThroughTheExitScreen) {
  for (const bool during_progress : {false, true}) {
    Screen s(kMode640x480);
    s.state.interactive = -1;
    s.state.hot_key_enabled = true;
    s.state.hot_key_handler = show_exit_screen;
    s.pc.press_hot_key();
    int status = -1;
    try {
      if (during_progress) {
        // Between the rows of an operation Alt+X stops it as Esc does; the
        // exit screen comes at the next poll, once the file is finished.
        FileState file;
        show_at_once(file, s.state);
        report_percent(file, 50);
        EXPECT_EQ(file.abort_flag, -1);
        EXPECT_EQ(s.pc.vga().mode(), kMode640x480);
        poll_hot_key(s.state);
      } else {
        delay(s.state, 10);
      }
    } catch (const ProgramEnd& end) {
      status = end.status;
    }
    EXPECT_EQ(status, kExitDone) << during_progress;
    EXPECT_EQ(s.pc.vga().mode(), kModeText);
    EXPECT_NE(s.pc.console().find(exit_screen_lines()[kExitCredit].text), std::string::npos);
  }
}

}  // namespace
}  // namespace tavir
