// The interactive mode end to end on the headless machine: run_program with
// an empty command line, a user who types and clicks while the program waits,
// and what ends up on the screen and in the files.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/program_end.h"
#include "core/program_state.h"
#include "platform/emu/vga.h"
#include "platform/test/test_platform.h"
#include "platform/text/cp866.h"
#include "shell/run_program.h"
#include "support/bmp_fixture.h"
#include "support/unprivileged.h"
#include "support/screen_text.h"

namespace tavir {
namespace {

namespace fs = std::filesystem;

// A user in front of the screen. Each action runs at a key poll while the
// program waits for the user: the last two polls each came after a pause (a
// wait blinking its cursor), or the program has polled many times without
// pausing (a wait that does not pause). The polls that throw away keys typed
// ahead never pause between them, and an operation polls once a row without
// pausing, so neither takes the user's keys.
class User : public TestPlatform {
 public:
  using Action = std::function<void(User&)>;

  void then(Action action) { actions_.push_back(std::move(action)); }
  void key(const std::string& k) {
    then([k](User& u) { u.push_key(k); });
  }
  // Each character a key of its own, then Enter.
  void line(const std::string& text) {
    for (char c : text) key(std::string(1, c));
    key("\r");
  }
  // A left click on a text cell of the graphics screen: press, then release.
  void click(int row, int col) {
    const int x = (col - 1) * 8 + 4, y = (row - 1) * 14 + 7;
    then([=](User& u) { u.push_mouse(x, y, 1); });
    then([=](User& u) { u.push_mouse(x, y, 0); });
  }
  // A file dialog: its line cleared (Esc), the name typed, Enter; then, when
  // the name exists, the letter of its row in the list (in a subdirectory
  // "." and ".." come first, so a single file is row C).
  void choose(const std::string& name, const std::string& row = "C") {
    key("\x1b");
    line(name);
    if (!row.empty()) key(row);
  }
  void source(const std::string& name) { choose(name); }
  // An empty source line: the exit screen ends the program.
  void quit() { choose("", ""); }
  void alt_x() {
    then([](User& u) { u.press_hot_key(); });
  }
  // Alt+X at the very next poll once the actions are done, whatever the
  // program is doing.
  void alt_x_now() {
    now([](User& u) { u.press_hot_key(); });
  }
  // Steps that run one a poll, once the actions are done and every key is
  // read, at polls with or without pauses (an operation's polls between its
  // rows too).
  void now(Action step) { now_.push_back(std::move(step)); }
  std::size_t actions_left() const { return actions_.size(); }

  std::string poll_key() override {
    if (++polls_ > kMaxPolls) throw std::runtime_error("the program polls on and on");
    const bool paused = polls_ > 1 && virtual_time() != last_time_;
    last_time_ = virtual_time();
    paused_ = paused ? paused_ + 1 : 0;
    busy_ = paused ? 0 : busy_ + 1;
    if (!now_.empty() && actions_.empty() && keys_left() == 0) {
      Action step = std::move(now_.front());
      now_.pop_front();
      step(*this);
    }
    if ((paused_ >= 2 || busy_ > kBusyPolls) && !actions_.empty() && keys_left() == 0) {
      Action action = std::move(actions_.front());
      actions_.pop_front();
      paused_ = busy_ = 0;
      action(*this);
    }
    return TestPlatform::poll_key();
  }

 private:
  static constexpr int kMaxPolls = 1000000;
  static constexpr int kBusyPolls = 20000;  // an operation polls up to 4096 times a pass
  std::deque<Action> actions_;
  double last_time_ = -1;
  int polls_ = 0;
  int busy_ = 0;
  int paused_ = 0;
  std::deque<Action> now_;
};

class Menu : public ::testing::Test {
 protected:
  int run() {
    user().set_command_line("");
    state = std::make_unique<ProgramState>();
    return run_program(*state, user());
  }
  void put(const std::string& name, const test::Image& image) {
    test::write_file(user().host_path(name), test::encode(image));
  }
  std::vector<std::uint8_t> file(const std::string& name) {
    return test::read_file(user().host_path(name));
  }
  // What a look at the screen saw.
  void look(std::function<bool(const Vga&)> check, bool& seen) {
    user().then([check, &seen](User& u) { seen = check(u.vga()); });
  }
  static bool shows(const Vga& vga, int row, int col, std::string_view utf8, int fg = 15) {
    return bool(test::shows_text_at(vga, row, col, utf8_to_cp866(utf8, '?'), fg, 0));
  }

  User& user() { return *user_; }
  // A new user on a new machine, for the next row of a table.
  void fresh_user() { user_ = std::make_unique<User>(); }

  std::unique_ptr<User> user_ = std::make_unique<User>();
  std::unique_ptr<ProgramState> state;
};

// The target the batch run writes for the same operation.
std::vector<std::uint8_t> batch_target(const test::Image& image, const std::string& line) {
  TestPlatform pc;
  test::write_file(pc.host_path("PIC.BMP"), test::encode(image));
  pc.set_command_line(line);
  ProgramState state;
  EXPECT_EQ(run_program(state, pc), kExitDone) << line;
  return test::read_file(pc.host_path("T.BMP"));
}

TEST_F(Menu, AnEmptySourceLineEndsThroughTheExitScreen) {
  user().quit();
  EXPECT_EQ(run(), kExitDone);
  EXPECT_EQ(user().actions_left(), 0u);
  EXPECT_FALSE(user().vga().graphics());  // the exit screen went back to text
}

TEST_F(Menu, EachOperationWritesWhatItsCommandLineWrites) {
  struct Case {
    std::vector<std::string> keys;  // after the source, before the target
    const char* line;               // the batch command line of the same job
  };
  const Case cases[] = {
      {{"/", "2\r", "Y"}, "/21 PIC.BMP T.BMP"},
      {{"/", "3\r", "N"}, "/30 PIC.BMP T.BMP"},
      {{"/", "5\r", "y"}, "/51 PIC.BMP T.BMP"},
      {{"-", "N"}, "- PIC.BMP T.BMP"},
      {{"-", "Y"}, "- PIC.BMP T.BMP/"},
      {{"^", "7\r", "3\r", "2\r"}, "^7 PIC.BMP T.BMP 3 2"},
      {{"^", "9\r", "4\r", "3\r"}, "^9 PIC.BMP T.BMP 4 3"},
      {{"^", "5\r", "5\r", "5\r"}, "^5 PIC.BMP T.BMP 5 5"},
      {{"^", "1\r", "2\r", "6\r"}, "^1 PIC.BMP T.BMP 2 6"},
      {{"^", "3\r", "11\r", "1\r"}, "^3 PIC.BMP T.BMP 11 1"},
  };
  for (int bits : {24, 8, 4}) {
    const test::Image image = test::patterned(11, 7, bits, std::uint32_t(bits));
    for (const Case& c : cases) {
      if (bits == 4 && std::string(c.line) == "- PIC.BMP T.BMP/") continue;  // no 4-bit gray
      SCOPED_TRACE(std::to_string(bits) + " bits, " + c.line);
      fresh_user();
      put("PIC.BMP", image);
      user().source("PIC.BMP");
      for (const std::string& k : c.keys) {
        if (k.size() > 1 && k.back() == '\r') {
          user().line(k.substr(0, k.size() - 1));
        } else {
          user().key(k);
        }
      }
      user().key("\r");  // the default target C:\WORK\pic.dib
      user().quit();
      EXPECT_EQ(run(), kExitDone) << c.line;
      ASSERT_TRUE(fs::exists(user().host_path("pic.dib"))) << bits << " bits, " << c.line;
      EXPECT_EQ(file("pic.dib"), batch_target(image, c.line)) << bits << " bits, " << c.line;
    }
  }
}

TEST_F(Menu, EnlargementRepeatsEveryPixel) {
  const test::Image image = test::patterned(5, 3, 24, 7);
  put("PIC.BMP", image);
  user().source("pic.bmp");
  user().key("*");
  user().line("3");
  user().key("N");  // the summing question is asked for "*" too
  user().key("\r");
  user().quit();
  ASSERT_EQ(run(), kExitDone);
  EXPECT_EQ(state->sum_mode, 0);
  const test::Image out = test::decode(file("pic.dib"));
  ASSERT_EQ(out.width, 15);
  ASSERT_EQ(out.height, 9);
  for (int r = 0; r < 9; ++r)
    for (int x = 0; x < 15; ++x) ASSERT_EQ(out.get(x, r), image.get(x / 3, r / 3)) << x << "," << r;
}

TEST_F(Menu, RejectedAnswersGoBackToTheChoiceSilently) {
  put("PIC.BMP", test::patterned(6, 6, 24));
  user().source("PIC.BMP");
  user().key("/");
  user().line("4");
  user().key("/");
  user().line("");  // nothing entered
  user().key("^");
  user().line("7");
  user().line("0");
  user().key("^");
  user().line("8");
  user().key("^");
  user().line("1");
  user().line("1025");
  user().key("^");
  user().line("3");
  user().line("2");
  user().line("1025");
  user().key("Q");  // no such choice
  bool prompt_blanked = false;
  look([](const Vga& vga) { return shows(vga, 5, 40, std::string(35, ' ')) && shows(vga, 8, 40, std::string(35, ' ')); },
       prompt_blanked);
  user().key("C");  // a new cycle
  user().quit();
  EXPECT_EQ(run(), kExitDone);
  EXPECT_EQ(user().beeps(), 0);
  EXPECT_FALSE(fs::exists(user().host_path("pic.dib")));
  EXPECT_TRUE(prompt_blanked);
  EXPECT_EQ(user().actions_left(), 0u);
}

TEST_F(Menu, ClicksOnTheKeyColumnsChooseAndOthersDoNothing) {
  put("PIC.BMP", test::patterned(6, 6, 24));
  user().source("PIC.BMP");
  bool prompt = false, no_prompt = true;
  user().click(8, 6);  // beside the key columns: nothing
  look([](const Vga& vga) { return !shows(vga, 8, 40, "Введите код участка (7,9,5,1,3):"); }, no_prompt);
  user().click(8, 3);  // "^"
  look([](const Vga& vga) { return shows(vga, 8, 40, "Введите код участка (7,9,5,1,3):"); }, prompt);
  user().line("");
  user().click(11, 2);  // "C"
  user().quit();
  EXPECT_EQ(run(), kExitDone);
  EXPECT_TRUE(no_prompt);
  EXPECT_TRUE(prompt);
  EXPECT_EQ(user().actions_left(), 0u);
}

TEST_F(Menu, TheScreenOfOneCycle) {
  fs::create_directories(user().root() / "IMG");
  test::write_file(user().root() / "IMG" / "PIC.BMP", test::encode(test::patterned(6, 6, 24)));
  bool source_screen = false, menu = false, target_screen = false, fresh_cycle = false;
  look([](const Vga& vga) { return shows(vga, 2, 2, "Введите имя исходного файла:", 15); }, source_screen);
  user().source("C:\\IMG\\PIC.BMP");
  look(
      [](const Vga& vga) {
        return shows(vga, 4, 2, "Укажите тип операции:") && shows(vga, 5, 2, "`/` - сжатие") &&
               shows(vga, 11, 2, "`C` - отмена") && shows(vga, 3, 2, "C:\\IMG\\pic.bmp");
      },
      menu);
  user().key("-");
  user().key("N");
  look(
      [](const Vga& vga) {
        return shows(vga, 13, 2, "Введите имя конечного файла:") && shows(vga, 14, 2, "C:\\IMG\\pic.dib", 15);
      },
      target_screen);
  user().key("\r");
  look([](const Vga& vga) { return shows(vga, 13, 2, std::string(28, ' ')) && shows(vga, 5, 2, "            "); },
       fresh_cycle);
  user().quit();
  EXPECT_EQ(run(), kExitDone);
  EXPECT_TRUE(source_screen);
  EXPECT_TRUE(menu);
  EXPECT_TRUE(target_screen);
  EXPECT_TRUE(fresh_cycle);
  EXPECT_TRUE(fs::exists(user().root() / "IMG" / "pic.dib"));
}

TEST_F(Menu, ALongNamedSourceGetsItsHostNameAsTheDefaultTarget) {
  const test::Image image = test::patterned(6, 4, 24, 4);
  put("holiday photo.bmp", image);
  bool proposed = false;
  user().source("HOLIDA~1.BMP");
  user().key("/");
  user().line("2");
  user().key("Y");
  look([](const Vga& vga) { return shows(vga, 14, 2, "C:\\WORK\\holiday photo.dib", 15); }, proposed);
  user().key("\r");
  user().quit();
  EXPECT_EQ(run(), kExitDone);
  EXPECT_TRUE(proposed);
  EXPECT_EQ(user().beeps(), 0);
  ASSERT_TRUE(fs::exists(user().host_path("holiday photo.dib")));
  EXPECT_EQ(file("holiday photo.dib"), batch_target(image, "/21 PIC.BMP T.BMP"));
}

// A source whose host name holds a "\\" beside a directory of the name before
// it: the proposed target is its 8.3 name with .dib in its own directory, as
// the target line would read the host name as a path into that directory.
TEST_F(Menu, ASourceNameThatHoldsABackslashIsProposedByItsShortName) {
  const test::Image image = test::patterned(6, 4, 24, 4);
  put("x\\y.bmp", image);
  fs::create_directory(user().host_path("x"));
  bool proposed = false;
  user().choose("XY~1.BMP", "D");  // ".", "..", the directory x, the file
  user().key("/");
  user().line("2");
  user().key("Y");
  look([](const Vga& vga) { return shows(vga, 14, 2, "C:\\WORK\\xy~1.dib", 15); }, proposed);
  user().key("\r");
  user().quit();
  EXPECT_EQ(run(), kExitDone);
  EXPECT_TRUE(proposed);
  EXPECT_TRUE(fs::is_empty(user().host_path("x")));
  ASSERT_TRUE(fs::exists(user().host_path("xy~1.dib")));
  EXPECT_EQ(file("xy~1.dib"), batch_target(image, "/21 PIC.BMP T.BMP"));
}

// Long and Cyrillic host names through the whole cycle: the source typed as
// the user sees its name, the proposed target shown in its letters on the
// target line and taken with Enter (however long its path), the target
// written under the host name as the batch run writes it.
TEST_F(Menu, CyrillicAndLongNamedSourcesAndTheirDefaultTargets) {
  std::string yyy;
  for (int i = 0; i < 40; ++i) yyy += "я";
  const std::string sea = "Holiday by the sea, photos of the south coast taken on the hot days of a long summer";
  const std::string names[] = {
      "кот.bmp",
      "holiday photo 000.bmp",
      "длинное_имя_011_" + yyy + ".bmp",               // 60 characters, 106 bytes
      sea + " and the autumn after it.bmp",             // 110 characters
  };
  const test::Image image = test::patterned(6, 4, 24, 8);
  const std::vector<std::uint8_t> expected = batch_target(image, "/21 PIC.BMP T.BMP");
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    fresh_user();
    put(name, image);
    const std::string target = name.substr(0, name.size() - 4) + ".dib";
    const std::string line = utf8_to_cp866("C:\\WORK\\" + target, '?');
    bool proposed = false;
    user().source(utf8_to_cp866(name, '?'));
    user().key("/");
    user().line("2");
    user().key("Y");
    // The field (63 cells from column 2) shows the end of a long path and
    // the cursor behind it.
    const std::string shown = line.size() > 62 ? line.substr(line.size() - 62) : line;
    look([shown](const Vga& vga) { return bool(test::shows_text_at(vga, 14, 2, shown, 15, 0)); }, proposed);
    user().key("\r");
    user().quit();
    EXPECT_EQ(run(), kExitDone);
    EXPECT_TRUE(proposed);
    EXPECT_EQ(user().beeps(), 0);
    ASSERT_TRUE(fs::exists(user().host_path(target)));
    EXPECT_EQ(file(target), expected);
  }
}

// The chosen source on row 3 and the proposed target on row 14 as the user
// knows them on the host: host names where the drive has aliases (directory
// and file), in code page 866 with "?" for a letter it lacks; an 8.3 name as
// the list writes it; a long path by its end, the cut marked.
TEST_F(Menu, TheSourceAndTheTargetShownByTheirHostNames) {
  const std::string sea = "Holiday by the sea, photos of the south coast taken on the hot days";
  const struct {
    const char* what;
    std::string file;     // below C:\WORK, the one BMP of its directory
    std::string typed;    // the source line: the file's directory and *.bmp
    std::string row3;     // UTF-8
    std::string row14;    // UTF-8, cells from column 2
  } rows[] = {
      {"a Cyrillic name", "кот.bmp", "*.bmp", "C:\\WORK\\кот.bmp", "C:\\WORK\\кот.dib"},
      {"a letter code page 866 lacks", "€uro.bmp", "*.bmp", "C:\\WORK\\?uro.bmp", "C:\\WORK\\?uro.dib"},
      {"a long-named directory", "My Pictures/holiday photo.bmp", "My Pictures\\*.bmp",
       "C:\\WORK\\My Pictures\\holiday photo.bmp", "C:\\WORK\\My Pictures\\holiday photo.dib"},
      {"an 8.3 name as the list writes it", "PIC.BMP", "*.bmp", "C:\\WORK\\pic.bmp", "C:\\WORK\\pic.dib"},
      {"a long path by its end, the cut marked", sea + "/" + sea + ".bmp", sea + "\\*.bmp",
       "~" + ("C:\\WORK\\" + sea + "\\" + sea + ".bmp").substr(9 + 2 * sea.size() + 4 - 78), ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    fresh_user();
    fs::create_directories(user().host_path(row.file).parent_path());
    test::write_file(user().host_path(row.file), test::encode(test::patterned(4, 4, 24)));
    bool source_row = false, target_row = row.row14.empty();
    user().choose(utf8_to_cp866(row.typed, '?'), "C");  // ".", "..", the file
    const std::string row3 = row.row3;
    look([row3](const Vga& vga) { return shows(vga, 3, 2, row3); }, source_row);
    user().key("-");
    user().key("N");
    if (!row.row14.empty()) {
      const std::string row14 = row.row14;
      look([row14](const Vga& vga) { return shows(vga, 14, 2, row14); }, target_row);
    }
    user().key("\x1b");  // the target line emptied: a new cycle
    user().key("\r");
    user().quit();
    EXPECT_EQ(run(), kExitDone);
    EXPECT_TRUE(source_row);
    EXPECT_TRUE(target_row);
  }
}

// Started in a long-named directory, the source line names it by its host
// name, and Enter on that line lists it.
TEST_F(Menu, TheSourceLineStartsInTheCurrentDirectoryByItsHostName) {
  user().set_current_directory("WORK\\My Pictures");
  put("a.bmp", test::patterned(4, 4, 24));
  bool line = false, chosen = false;
  look([](const Vga& vga) { return shows(vga, 3, 2, "C:\\WORK\\My Pictures\\*.bmp"); }, line);
  user().key("\r");
  user().key("C");  // ".", "..", a.bmp
  look([](const Vga& vga) { return shows(vga, 3, 2, "C:\\WORK\\My Pictures\\a.bmp"); }, chosen);
  user().key("C");  // the menu's cancel: a new cycle
  user().quit();
  EXPECT_EQ(run(), kExitDone);
  EXPECT_TRUE(line);
  EXPECT_TRUE(chosen);
}

TEST_F(Menu, AMissingSourceIsABadNameAndAsksAgain) {
  put("PIC.BMP", test::patterned(4, 4, 24));
  user().choose("NONE.BMP", "");  // no list: a new name
  bool asked_again = false;
  look([](const Vga& vga) { return shows(vga, 2, 2, "Введите имя исходного файла:"); }, asked_again);
  user().quit();
  EXPECT_EQ(run(), kExitDone);
  EXPECT_EQ(user().beeps(), 1);  // "Bad file name"
  EXPECT_TRUE(asked_again);
  EXPECT_EQ(user().actions_left(), 0u);
}

TEST_F(Menu, ASourceThatIsItsOwnDefaultTargetIsRefusedAndLeftAlone) {
  put("X.DIB", test::patterned(4, 4, 24));
  const std::vector<std::uint8_t> before = file("X.DIB");
  user().source("X.DIB");
  user().key("/");
  user().line("2");
  user().key("N");
  user().key("\r");  // the default target C:\WORK\x.dib: the source itself,
  user().key("C");   // row C of its list
  user().quit();
  EXPECT_EQ(run(), kExitDone);
  EXPECT_EQ(file("X.DIB"), before);
  EXPECT_EQ(user().beeps(), 1);  // "Source and target are the same file"
  EXPECT_EQ(user().actions_left(), 0u);
}

TEST_F(Menu, EnterEscAndTheRussianLayoutKeys) {
  put("PIC.BMP", test::patterned(4, 4, 24));  // 24-bit: the viewer refuses it
  user().source("PIC.BMP");
  user().key("\r");   // Enter = "V": "Bad file format", back to the menu
  user().key("v");    // lower case too
  user().key("\xac"); // м, the key of V on a Russian layout
  user().key("\x1b"); // Esc = "C": a new cycle
  user().quit();
  EXPECT_EQ(run(), kExitDone);
  EXPECT_EQ(user().beeps(), 3);
  EXPECT_EQ(user().actions_left(), 0u);
}

TEST_F(Menu, RussianLayoutAnswersYes) {
  const test::Image image = test::patterned(6, 6, 24, 3);
  put("PIC.BMP", image);
  user().source("PIC.BMP");
  user().key("-");
  user().key("\xad");  // н, the key of Y
  user().key("\r");
  user().quit();
  EXPECT_EQ(run(), kExitDone);
  EXPECT_EQ(file("pic.dib"), batch_target(image, "- PIC.BMP T.BMP/"));
}

TEST_F(Menu, AltXEndsTheProgramAtEveryPrompt) {
  // The keys before Alt+X: each list stops at another prompt.
  const std::vector<std::vector<std::string>> stops = {
      {},                                    // the source dialog
      {"src"},                               // the menu choice
      {"src", "/"},                          // the factor
      {"src", "/", "2\r"},                   // summing?
      {"src", "-"},                          // gray?
      {"src", "^", "7\r"},                   // the size in X
      {"src", "-", "N"},                     // the target dialog
  };
  for (const auto& keys : stops) {
    fresh_user();
    put("PIC.BMP", test::patterned(4, 4, 24));
    for (const std::string& k : keys) {
      if (k == "src") {
        user().source("PIC.BMP");
      } else if (k.size() > 1) {
        user().line(k.substr(0, k.size() - 1));
      } else {
        user().key(k);
      }
    }
    user().alt_x();
    EXPECT_EQ(run(), kExitDone) << keys.size();
    EXPECT_FALSE(user().vga().graphics());
    EXPECT_FALSE(fs::exists(user().host_path("pic.dib")));
  }
}

TEST_F(Menu, AViewShowsTheImageAndTheMenuComesBack) {
  const test::Image image = test::patterned(8, 6, 4, 9);
  put("PIC.BMP", image);
  user().source("PIC.BMP");
  user().key("V");
  bool drawn = false, menu_again = false;
  // The top left pixel of the picture is the first pixel of the top row.
  look([&image](const Vga& vga) { return vga.get_pixel(256, 64) == image.get(0, image.height - 1); }, drawn);
  user().key("\x1b");  // leaves the view
  look([](const Vga& vga) { return shows(vga, 2, 2, "Введите имя исходного файла:") && shows(vga, 9, 2, "`V` - просмотр (4 и 8 битные)"); },
       menu_again);
  user().key("C");
  user().quit();
  EXPECT_EQ(run(), kExitDone);
  EXPECT_TRUE(drawn);
  EXPECT_TRUE(menu_again);
  EXPECT_EQ(user().actions_left(), 0u);
}

// Alt+X while an operation runs stops it as Esc does, then the exit screen
// ends the program: the target is the same valid bottom part of the image
// that Esc at the same row leaves.
TEST_F(Menu, AltXDuringAnOperationLeavesWhatEscLeavesThenTheExitScreen) {
  const test::Image image = test::patterned(40, 40, 24, 6);
  std::vector<std::uint8_t> left[2];
  for (const bool alt_x : {false, true}) {
    SCOPED_TRACE(alt_x ? "Alt+X" : "Esc");
    fresh_user();
    put("PIC.BMP", image);
    user().source("PIC.BMP");
    user().key("/");
    user().line("2");
    user().key("N");
    user().key("\r");  // the target C:\WORK\pic.dib
    if (alt_x) {
      user().alt_x_now();  // pressed at the first row's poll, noticed at the second row
    } else {
      user().now([](User&) {});
      user().now([](User& u) { u.push_key("\x1b"); });  // read at the second row
      user().alt_x_now();                                 // afterwards, to leave
    }
    EXPECT_EQ(run(), kExitDone);
    EXPECT_FALSE(user().vga().graphics());  // through the exit screen
    ASSERT_TRUE(fs::exists(user().host_path("pic.dib")));
    left[alt_x] = file("pic.dib");
    const test::Image part = test::decode(left[alt_x]);
    EXPECT_EQ(part.width, 20);
    EXPECT_EQ(part.height, 2);  // the bottom two rows
    const test::Image whole = test::decode(batch_target(image, "/20 PIC.BMP T.BMP"));
    for (int r = 0; r < part.height; ++r) EXPECT_EQ(part.rows[std::size_t(r)], whole.rows[std::size_t(r)]) << r;
  }
  EXPECT_EQ(left[1], left[0]);
}

TEST_F(Menu, AReadOnlySourceCanBeUsed) {
  const test::Image image = test::patterned(6, 4, 24, 5);
  put("PIC.BMP", image);
  test::run_unprivileged({{user().root()}, {}}, [&] {
    fs::permissions(user().host_path("PIC.BMP"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    user().source("PIC.BMP");
    user().key("/");
    user().line("2");
    user().key("Y");
    user().key("\r");
    user().quit();
    EXPECT_EQ(run(), kExitDone);
    EXPECT_EQ(user().beeps(), 0);
    EXPECT_EQ(file("pic.dib"), batch_target(image, "/21 PIC.BMP T.BMP"));
  });
}

TEST_F(Menu, ALongSourcePathShowsItsEndWithTheCutMarked) {
  // C:\ and nine directories of 8 letters: 91 characters with the name.
  fs::path dir = user().root();
  std::string dos = "C:\\";
  for (char c = 'A'; c <= 'I'; ++c) {
    const std::string part(8, c);
    dir /= part;
    dos += part + "\\";
  }
  fs::create_directories(dir);
  test::write_file(dir / "PIC.BMP", test::encode(test::patterned(4, 4, 24)));
  // The last 79 characters, the first of them "~" for what is cut off.
  const std::string shown = "~" + (dos + "pic.bmp").substr(dos.size() + 7 - 78);
  bool right_end = false;
  user().source(dos + "PIC.BMP");
  look([shown](const Vga& vga) { return shows(vga, 3, 2, shown); }, right_end);
  user().key("C");
  user().quit();
  EXPECT_EQ(run(), kExitDone);
  EXPECT_TRUE(right_end);
}

}  // namespace
}  // namespace tavir
