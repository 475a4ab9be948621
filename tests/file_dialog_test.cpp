// file_dialog on the test drive (C:\WORK current): scripts of keys against
// the status, the chosen path and the list the screen shows; the text
// screen (option 1 = 0) with the start-up options otherwise.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/program_state.h"
#include "dialog/file_dialog.h"
#include "platform/text/cp866.h"
#include "screen/load_font.h"
#include "support/forwarding_files.h"
#include "support/scripted_pc.h"

namespace tavir {
namespace {

namespace fs = std::filesystem;
using test::ScriptedPc;

// The test drive with two things a root user's real directory cannot show:
// read-only files and directories in which nothing can be created.
class MarkedFiles : public test::ForwardingFiles {
 public:
  using ForwardingFiles::ForwardingFiles;
  std::set<std::string> read_only;  // DOS names (upper case) shown read-only
  bool refuse_create = false;
  int searches = 0;  // find first calls

  int create(std::string_view p, FileHandle& h) override { return refuse_create ? 75 : inner_.create(p, h); }
  int find_first(std::string_view p, std::uint8_t a, FindState& s, FindEntry& e) override {
    ++searches;
    const int error = inner_.find_first(p, a, s, e);
    for (FindEntry& m : s.matches)
      if (read_only.count(m.name)) m.attr |= kAttrReadOnly;
    if (error == 0 && read_only.count(e.name)) e.attr |= kAttrReadOnly;
    return error;
  }
};

class DialogPc : public ScriptedPc {
 public:
  DialogPc() : marked(ScriptedPc::files()) {}
  FileSystem& files() override { return marked; }
  MarkedFiles marked;
};

struct Machine {
  Machine() {
    state.pc = &pc;
    pc.vga().set_mode(kModeText);
    pc.mouse().set_installed(true);
    state.mouse_present = std::int16_t(pc.mouse().reset());
    option_byte(state.dialog_options, DialogOption::screen) = 0;  // the text screen, page 0
  }
  DialogPc pc;
  ProgramState state;
};

void make_file(const fs::path& path, const std::string& bytes = "BM data") {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string extended(int scan) { return std::string(1, '\0') + char(scan); }
const std::string kEnter = "\r", kEsc = "\x1b", kBackspace = "\b", kEnd = extended(79), kPgDn = extended(81);

// What the list shows (rows 4 to 13, from its entry column), and the input line.
struct Look {
  std::vector<std::string> list;
  std::string line;
};

Look look_at(const ScriptedPc& pc) {
  Look look;
  for (int row0 = 3; row0 < 13; ++row0) {
    const std::string row = pc.text_row(row0);
    if (row.size() > 4) look.list.push_back(row.substr(4));
  }
  look.line = pc.text_row(2);
  return look;
}

// The script: keys, each at its own poll; "?" records what the screen shows
// (into `looks`) and types nothing; "." types nothing; "=" + text types the
// text a key a poll; "!" runs the hook. Every list and every input line but
// the first drops the keys typed before it shows: the first poll of each
// must type nothing ("?", "." or "!").
struct DialogRun {
  std::int16_t status = 99;  // the status word
  std::int16_t is_new = 99, backup = 0;
  std::string path;
  std::vector<Look> looks;
};

DialogRun run_dialog(Machine& m, std::int16_t kind, std::string path, const std::vector<std::string>& script,
               std::int16_t backup = 0, std::function<void()> hook = {}) {
  DialogRun run;
  run.path = std::move(path);
  run.backup = backup;
  m.pc.hold_until_shift_read();
  for (const std::string& step : script) {
    if (step == "?") {
      m.pc.then([&run](ScriptedPc& pc) { run.looks.push_back(look_at(pc)); });
    } else if (step == ".") {
      m.pc.then([](ScriptedPc&) {});
    } else if (step == "!") {
      m.pc.then([hook](ScriptedPc&) { hook(); });
    } else if (!step.empty() && step[0] == '=') {
      for (char c : step.substr(1)) m.pc.then([c](ScriptedPc& pc) { pc.push_key(std::string(1, c)); });
    } else {
      m.pc.then([step](ScriptedPc& pc) { pc.push_key(step); });
    }
  }
  DialogStatus status{99};
  file_dialog(m.state, kind, run.path, m.state.dialog_options, run.backup, run.is_new, status);
  run.status = std::int16_t(status);
  EXPECT_EQ(m.pc.steps_left(), 0u) << "the dialog ended before its script";
  return run;
}

std::vector<std::string> entries(std::initializer_list<const char*> names) { return {names.begin(), names.end()}; }

TEST(FileDialog, ChoosingFromTheList) {
  struct Case {
    const char* what;
    std::vector<std::string> files;  // below C:\WORK; a name ending in "/" is a directory
    std::string path;
    std::vector<std::string> script;
    std::int16_t status;
    std::string chosen;  // the path afterwards
    std::int16_t is_new;
    std::vector<std::string> first_list;  // the list at the first "?"
  };
  const Case cases[] = {
      {"an empty line cancels", {"a.bmp"}, "C:\\WORK\\*.bmp", {kEsc, kEnter}, 0, "C:\\WORK\\*.bmp", 0, {}},
      {"a new name, no list", {"a.bmp"}, "C:\\WORK\\NEW.BMP", {kEnter}, -1, "C:\\WORK\\new.bmp", -1, {}},
      {"the subdirectories first, then the files", {"a.bmp", "b.bmp", "IMG/"}, "C:\\WORK\\*.bmp",
       {kEnter, "?", "D"}, -1, "C:\\WORK\\b.bmp", 0, {".", "..", "IMG", "b.bmp", "a.bmp"}},
      {"a mask matching nothing lists the directories only", {"a.dib", "IMG/"}, "C:\\WORK\\*.bmp",
       {kEnter, "?", kEsc, ".", kEsc, kEnter}, 0, "C:\\WORK\\*.bmp", 0, {".", "..", "IMG"}},
      {"\".\" lists the same directory again", {"IMG/a.bmp", "IMG/b.bmp"}, "C:\\WORK\\IMG\\*.bmp",
       {kEnter, ".", "A", "?", "D"}, -1, "C:\\WORK\\IMG\\b.bmp", 0, {".", "..", "a.bmp", "b.bmp"}},
      {"\"..\" goes up, the cursor on the directory left", {"IMG/a.bmp", "x.bmp"}, "C:\\WORK\\IMG\\*.bmp",
       {kEnter, ".", "B", "?", kEnter, ".", "C"}, -1, "C:\\WORK\\IMG\\a.bmp", 0, {".", "..", "IMG", "x.bmp"}},
      {"Esc in the list goes back to the caller's path", {"IMG/a.bmp", "x.bmp"}, "C:\\WORK\\*.bmp",
       {kEnter, ".", "C", ".", kEsc, ".", kEnter, ".", "D"}, -1, "C:\\WORK\\x.bmp", 0, {}},
      {"a typed directory is listed with the caller's mask", {"IMG/a.bmp", "IMG/b.dib"}, "C:\\WORK\\*.bmp",
       {kEsc, "=C:\\WORK\\IMG", kEnter, "?", "C"}, -1, "C:\\WORK\\IMG\\a.bmp", 0, {".", "..", "a.bmp"}},
      {"the same with its final \"\\\"", {"IMG/a.bmp", "IMG/b.dib"}, "C:\\WORK\\*.bmp",
       {kEsc, "=C:\\WORK\\IMG\\", kEnter, "?", "C"}, -1, "C:\\WORK\\IMG\\a.bmp", 0, {".", "..", "a.bmp"}},
      {"a relative directory typed with \"/\"", {"IMG/NEW/a.bmp"}, "C:\\WORK\\*.bmp",
       {kEsc, "=img/new", kEnter, ".", "C"}, -1, "C:\\WORK\\IMG\\NEW\\a.bmp", 0, {}},
      {"\"..\" typed goes up", {"IMG/a.bmp", "x.bmp"}, "C:\\WORK\\IMG\\*.bmp", {kEsc, "=IMG\\..", kEnter, "?", "D"}, -1,
       "C:\\WORK\\x.bmp", 0, {".", "..", "IMG", "x.bmp"}},
      {"\".\" typed is the current directory", {"IMG/a.bmp", "x.bmp"}, "C:\\WORK\\IMG\\*.bmp",
       {kEsc, "=.", kEnter, "?", "D"}, -1, "C:\\WORK\\x.bmp", 0, {".", "..", "IMG", "x.bmp"}},
      {"a typed directory for a target gets the default name", {"IMG/"}, "C:\\WORK\\x.dib",
       {kEsc, "=IMG", kEnter}, -1, "C:\\WORK\\IMG\\x.dib", -1, {}},
      {"a file without an extension", {"readme", "IMG/"}, "C:\\WORK\\*.*", {kEnter, ".", "D"}, -1, "C:\\WORK\\readme", 0,
       {}},
      {"a missing directory", {"a.bmp"}, "C:\\WORK\\NONE\\*.bmp", {kEnter}, 1, "C:\\WORK\\NONE\\*.bmp", 0, {}},
      {"a host name that is no 8.3 name is new as typed", {"a.bmp"}, "C:\\WORK\\TOO LONG NAME.BMP", {kEnter}, -1,
       "C:\\WORK\\TOO LONG NAME.BMP", -1, {}},
      {"a directory that does not exist", {"a.bmp"}, "C:\\WORK\\NONE\\new.bmp", {kEnter}, 1,
       "C:\\WORK\\NONE\\new.bmp", 0, {}},
      {"no wild cards in directories", {"ABC/a.bmp"}, "C:\\WORK\\A*\\a.bmp", {kEnter}, 1,
       "C:\\WORK\\A*\\a.bmp", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m;
    fs::remove_all(m.pc.host_path(""));
    fs::create_directories(m.pc.host_path(""));
    for (const std::string& f : c.files) {
      if (f.back() == '/') fs::create_directories(m.pc.host_path(f));
      else make_file(m.pc.host_path(f));
    }
    const std::int16_t kind = c.path.find(".dib") != std::string::npos ? 1 : -1;
    const DialogRun run = run_dialog(m, kind, c.path, c.script);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.path, c.chosen);
    EXPECT_EQ(run.is_new, c.is_new);
    if (!c.first_list.empty()) {
      ASSERT_FALSE(run.looks.empty());
      EXPECT_EQ(run.looks[0].list, c.first_list);
    }
  }
}

// In the root, which has no "." and "..": files a..e and directories X, Y
// come as X, Y, c, d, e, a, b; a mask matching nothing without directories
// is status 3; one file alone is chosen without a list.
TEST(FileDialog, InTheRoot) {
  {
    Machine m;
    m.pc.set_current_directory("");
    fs::remove_all(m.pc.root() / "WORK");
    for (const char* f : {"a.bmp", "b.bmp", "c.bmp", "d.bmp", "e.bmp"}) make_file(m.pc.root() / f);
    fs::create_directories(m.pc.root() / "X");
    fs::create_directories(m.pc.root() / "Y");
    const DialogRun run = run_dialog(m, -1, "C:\\*.bmp", {kEnter, "?", "G"});
    EXPECT_EQ(run.status, -1);
    EXPECT_EQ(run.path, "C:\\b.bmp");
    ASSERT_EQ(run.looks.size(), 1u);
    EXPECT_EQ(run.looks[0].list, entries({"X", "Y", "c.bmp", "d.bmp", "e.bmp", "a.bmp", "b.bmp"}));
    EXPECT_EQ(option_byte(m.state.dialog_options, DialogOption::source_position), 7);  // remembered for the next source list
  }
  {
    Machine m;
    m.pc.set_current_directory("");
    fs::remove_all(m.pc.root() / "WORK");
    make_file(m.pc.root() / "a.dib");
    EXPECT_EQ(run_dialog(m, -1, "C:\\*.bmp", {kEnter}).status, 3);
    make_file(m.pc.root() / "only.bmp");
    const DialogRun run = run_dialog(m, -1, "C:\\*.bmp", {kEnter});
    EXPECT_EQ(run.status, -1);
    EXPECT_EQ(run.path, "C:\\only.bmp");
  }
}

TEST(FileDialog, ReadOnlyFiles) {
  Machine m;
  make_file(m.pc.host_path("lock.bmp"));
  m.pc.marked.read_only.insert("LOCK.BMP");
  option_byte(m.state.dialog_options, DialogOption::directories) = 0;  // no directories: the one file without a list
  DialogRun run = run_dialog(m, -1, "C:\\WORK\\*.bmp", {kEnter});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.path, "C:\\WORK\\*.bmp");
  option_byte(m.state.dialog_options, DialogOption::refuse_read_only) = 0;  // read-only files accepted
  run = run_dialog(m, -1, "C:\\WORK\\*.bmp", {kEnter});
  EXPECT_EQ(run.status, -1);
  EXPECT_EQ(run.path, "C:\\WORK\\lock.bmp");

  // A target's new name where nothing can be created.
  m.pc.marked.refuse_create = true;
  EXPECT_EQ(run_dialog(m, 1, "C:\\WORK\\new.dib", {kEnter}).status, 1);
  m.pc.marked.refuse_create = false;
  run = run_dialog(m, 1, "C:\\WORK\\new.dib", {kEnter});
  EXPECT_EQ(run.status, -1);
  EXPECT_EQ(run.is_new, -1);
  EXPECT_FALSE(fs::exists(m.pc.host_path("new.dib")));  // only tried
}

// A target under a host name that is no 8.3 name, as the menu proposes for a
// long-named source: a new one is taken as it stands (where it can be
// created), an existing one is listed under its short name like any file.
TEST(FileDialog, ATargetUnderAHostName) {
  Machine m;
  DialogRun run = run_dialog(m, 1, "C:\\WORK\\holiday photo.dib", {kEnter});
  EXPECT_EQ(run.status, -1);
  EXPECT_EQ(run.is_new, -1);
  EXPECT_EQ(run.path, "C:\\WORK\\holiday photo.dib");
  EXPECT_FALSE(fs::exists(m.pc.host_path("holiday photo.dib")));  // only tried

  make_file(m.pc.host_path("holiday photo.dib"));
  run = run_dialog(m, 1, "C:\\WORK\\holiday photo.dib", {kEnter, "?", "C"});
  EXPECT_EQ(run.status, -1);
  EXPECT_EQ(run.is_new, 0);
  EXPECT_EQ(run.path, "C:\\WORK\\holida~1.dib");
  ASSERT_EQ(run.looks.size(), 1u);
  EXPECT_EQ(run.looks[0].list, entries({".", "..", "holida~1.dib  holiday photo.dib"}));
  ::chmod(m.pc.host_path("holiday photo.dib").c_str(), 0444);
  EXPECT_EQ(run_dialog(m, 1, "C:\\WORK\\holiday photo.dib", {kEnter, ".", "C"}).status, 2);
  EXPECT_EQ(run_dialog(m, 1, "C:\\NOWHERE\\holiday photo.dib", {kEnter}).status, 1);
}

TEST(FileDialog, AFileDeletedBeforeTheChoiceListsAgain) {
  Machine m;
  make_file(m.pc.host_path("a.bmp"));
  make_file(m.pc.host_path("b.bmp"));
  make_file(m.pc.host_path("c.bmp"));
  // List: ., .., c, a, b. The file on row D (a.bmp) goes before it is
  // chosen; then the list is ., .., b, c.
  const DialogRun run = run_dialog(m, -1, "C:\\WORK\\*.bmp", {kEnter, "!", "D", "?", "D"}, 0,
                             [&] { fs::remove(m.pc.host_path("a.bmp")); });
  EXPECT_EQ(run.status, -1);
  EXPECT_EQ(run.path, "C:\\WORK\\c.bmp");
  ASSERT_EQ(run.looks.size(), 1u);
  EXPECT_EQ(run.looks[0].list, entries({".", "..", "b.bmp", "c.bmp"}));
}

// A path longer than the 63-cell field: shown by its end, edited, confirmed.
TEST(FileDialog, APathLongerThanTheField) {
  Machine m;
  const std::string dirs = "LONGNAME\\SECOND00\\THIRD000\\FOURTH00\\FIFTH000\\SIXTH000\\SEVENTH0";
  fs::path host = m.pc.host_path("");
  for (std::size_t from = 0; from < dirs.size(); from += 9) host /= dirs.substr(from, 8);
  make_file(host / "pic.dib");
  make_file(host / "pic.bmp");
  const std::string mask = "C:\\WORK\\" + dirs + "\\*.bmp";
  ASSERT_GT(mask.size(), 63u);
  ASSERT_LE(mask.size(), 127u);
  const DialogRun run = run_dialog(m, -1, mask, {"?", kBackspace, kBackspace, kBackspace, "=dib", kEnter, "?", "C"});
  EXPECT_EQ(run.status, -1);
  EXPECT_EQ(run.path, "C:\\WORK\\" + dirs + "\\pic.dib");
  ASSERT_EQ(run.looks.size(), 2u);
  // Column 2 on: the last 62 characters and the cursor cell.
  EXPECT_EQ(run.looks[0].line, " " + mask.substr(mask.size() - 62));
  EXPECT_EQ(run.looks[1].list, entries({".", "..", "pic.dib"}));
  EXPECT_EQ(run.looks[1].line, " " + ("C:\\WORK\\" + dirs + "\\*.dib").substr(mask.size() - 63));
}

TEST(FileDialog, ThreeHundredFiles) {
  Machine m;
  for (int i = 1; i <= 300; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "p%03d.bmp", i);
    make_file(m.pc.host_path(name));
  }
  // ., .., p003 ... p300, p001, p002: End reaches the last.
  const DialogRun run = run_dialog(m, -1, "C:\\WORK\\*.bmp", {kEnter, ".", kEnd, "?", kEnter});
  EXPECT_EQ(run.status, -1);
  EXPECT_EQ(run.path, "C:\\WORK\\p002.bmp");
  ASSERT_EQ(run.looks.size(), 1u);
  EXPECT_EQ(run.looks[0].list, entries({"p001.bmp", "p002.bmp"}));
  EXPECT_EQ(option_byte(m.state.dialog_options, DialogOption::source_position), 1);  // position 302 is remembered as 1
}

TEST(FileDialog, HostNamesShownBesideTheirShortNames) {
  Machine m;
  make_file(m.pc.host_path("holiday photo.bmp"));
  make_file(m.pc.host_path("\xd0\x96\xd1\x83\xd0\xba.bmp"));  // "Жук.bmp"
  make_file(m.pc.host_path("plain.bmp"));
  fs::create_directories(m.pc.host_path(".cache"));  // hidden: not listed
  const std::string long_name = "Photos of a long summer holiday by the sea in the south, 2026 and 2027";
  fs::create_directories(m.pc.host_path(long_name));
  int searches = -1;
  const DialogRun run = run_dialog(m, -1, "C:\\WORK\\*.bmp", {kEnter, "!", "?", "D"}, 0,
                                   [&] { searches = m.pc.marked.searches; });
  EXPECT_EQ(searches, 1);  // files, directories and host names from one search
  EXPECT_EQ(run.status, -1);
  ASSERT_EQ(run.looks.size(), 1u);
  const std::vector<std::string>& list = run.looks[0].list;
  ASSERT_EQ(list.size(), 6u);
  EXPECT_EQ(list[0], ".");
  EXPECT_EQ(list[1], "..");
  // Cut so that the list ends in column 80 (entry width 75 from column 5).
  // marked as cut, in the middle
  EXPECT_EQ(list[2], "PHOTOS~1      Photos of a long summer holida~ea in the south, 2026 and 2027");
  EXPECT_EQ(list[3], "holida~1.bmp  holiday photo.bmp");
  EXPECT_EQ(list[4], "plain.bmp");
  EXPECT_EQ(list[5], "_~1.bmp       \x86\xe3\xaa.bmp");
  EXPECT_EQ(run.path, "C:\\WORK\\holida~1.bmp");
}

// Names as the user sees them: Cyrillic and long host names in the list, on
// the input line, typed as a source or a target, and proposed as the target.
// Texts are written in UTF-8 here; the screen shows them in code page 866.
TEST(FileDialog, CyrillicAndLongNames) {
  const auto cp866 = [](const std::string& utf8) { return utf8_to_cp866(utf8, '?'); };
  const std::string cat = "кот.bmp";
  std::string yyy;
  for (int i = 0; i < 40; ++i) yyy += "я";
  const std::string long_name = "длинное_имя_011_" + yyy + ".bmp";  // 60 characters, 106 bytes
  // Two long names alike in their first 70 characters: 110 and 74.
  const std::string sea = "Holiday by the sea, photos of the south coast taken on the hot days of a long summer";
  const std::string name_110 = sea + " and the autumn after it.bmp";
  const std::string name_74 = sea.substr(0, 70) + ".bmp";
  std::vector<std::string> numbered;  // alike in all but their last digit
  for (char digit = '1'; digit <= '4'; ++digit)
    numbered.push_back(std::string("holiday photo from the summer of twenty twenty-six number 0004") + digit + ".bmp");
  struct Case {
    const char* what;
    std::vector<std::string> files;  // below C:\WORK
    std::int16_t kind;
    std::string path;
    std::vector<std::string> script;
    std::int16_t status;
    std::string chosen;  // the path afterwards (host text)
    std::int16_t is_new;
    std::vector<std::string> first_list;  // the list at the first "?" (UTF-8)
    std::string first_line;               // the input line at the first "?" (UTF-8), "" not checked
    bool any_order = false;               // the files of first_list in the directory's order, whatever it is
  };
  const std::string work = "C:\\WORK\\";
  const Case cases[] = {
      {"the list shows host names in their letters", {cat, "plain.bmp"}, -1, work + "*.bmp", {kEnter, "?", "D"}, -1,
       work + "_~1.bmp", 0, {".", "..", "plain.bmp", "_~1.bmp       кот.bmp"}, ""},
      {"a proposed Cyrillic target is shown in its letters and kept", {}, 1, work + "кот.dib", {"?", kEnter}, -1,
       work + "кот.dib", -1, {}, " " + work + "кот.dib"},
      {"a letter code page 866 lacks shows as ? and is kept", {}, 1, work + "€uro.dib", {"?", kEnter}, -1,
       work + "€uro.dib", -1, {}, " " + work + "?uro.dib"},
      {"a typed Cyrillic source is found under its short name", {cat, "a.bmp"}, -1, work + "*.bmp",
       {kEsc, "=" + cp866(cat), kEnter, "?", "C"}, -1, work + "_~1.bmp", 0, {".", "..", "_~1.bmp       кот.bmp"},
       " " + work + cat},
      {"a typed source with blanks", {"holiday photo 000.bmp"}, -1, work + "*.bmp",
       {kEsc, "=holiday photo 000.bmp", kEnter, "?", "C"}, -1, work + "holida~1.bmp", 0,
       {".", "..", "holida~1.bmp  holiday photo 000.bmp"}, ""},
      {"a typed target with blanks is new as typed", {}, 1, work + "x.dib", {kEsc, "=out five.bmp", kEnter}, -1,
       work + "out five.bmp", -1, {}, ""},
      {"a typed Cyrillic target is new as typed", {}, 1, work + "x.dib", {kEsc, "=" + cp866("новый.bmp"), kEnter},
       -1, work + "новый.bmp", -1, {}, ""},
      {"a typed Cyrillic directory is listed with the caller's mask, the line naming it as typed",
       {"Фото/снимок.bmp", "Фото/x.dib"}, -1, work + "*.bmp", {kEsc, "=" + cp866("Фото"), kEnter, "?", "C"}, -1,
       work + "_~1\\_~1.bmp", 0, {".", "..", "_~1.bmp       снимок.bmp"}, " " + work + "Фото\\*.bmp"},
      {"a long-named directory chosen in the list is named on the line by its host name",
       {"My Pictures/a.bmp", "My Pictures/b.bmp"}, -1, work + "*.bmp", {kEnter, ".", "C", "?", "C"}, -1,
       work + "MYPICT~1\\a.bmp", 0, {".", "..", "a.bmp", "b.bmp"}, " " + work + "My Pictures\\*.bmp"},
      {"a typed mask over long names is taken, not refused; Esc leaves the list and the line",
       {"фото 1.bmp"}, -1, work + "*.bmp", {kEsc, "=" + cp866("фото*.bmp"), kEnter, "?", kEsc, ".", kEsc, kEnter}, 0,
       work + "*.bmp", 0, {}, " " + work + "фото*.bmp"},
      {"long names cut at the list's edge keep their ends, the cut marked", {name_110, name_74}, -1, work + "*.bmp",
       {kEnter, "?", "C"}, -1, work + "holida~1.bmp", 0,
       {".", "..", "holida~1.bmp  Holiday by the sea, photos of ~er and the autumn after it.bmp",
        "holida~2.bmp  Holiday by the sea, photos of ~t taken on the hot days of.bmp"},
       ""},
      {"names of a series that differ only near their end show where they differ", numbered, -1, work + "*.bmp",
       {kEnter, "?", kEsc, ".", kEsc, kEnter}, 0, work + "*.bmp", 0,
       {".", "..", "holida~1.bmp  holiday photo from the summer ~ty twenty-six number 00041.bmp",
        "holida~2.bmp  holiday photo from the summer ~ty twenty-six number 00042.bmp",
        "holida~3.bmp  holiday photo from the summer ~ty twenty-six number 00043.bmp",
        "holida~4.bmp  holiday photo from the summer ~ty twenty-six number 00044.bmp"},
       "", true},
      {"a proposed target of 127 bytes and more is edited and taken", {}, 1, work + long_name, {"?", kEnter}, -1,
       work + long_name, -1, {}, " K\\" + long_name},  // the last 62 of its 68 characters, then the cursor
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m;
    for (const std::string& f : c.files) make_file(m.pc.host_path(f));
    const DialogRun run = run_dialog(m, c.kind, c.path, c.script);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.path, c.chosen);
    EXPECT_EQ(run.is_new, c.is_new);
    if (!c.first_list.empty() || !c.first_line.empty()) {
      ASSERT_FALSE(run.looks.empty());
    }
    if (!c.first_list.empty()) {
      std::vector<std::string> expected;
      for (const std::string& row : c.first_list) expected.push_back(cp866(row));
      std::vector<std::string> list = run.looks[0].list;
      if (c.any_order && list.size() > 2) std::sort(list.begin() + 2, list.end());  // after "." and ".."
      EXPECT_EQ(list, expected);
    }
    if (!c.first_line.empty()) {
      EXPECT_EQ(run.looks[0].line, cp866(c.first_line));
    }
  }
}

TEST(FileDialog, BackupToBak) {
  {
    Machine m;
    make_file(m.pc.host_path("a.bmp"), "new");
    make_file(m.pc.host_path("a.bak"), "old");
    option_byte(m.state.dialog_options, DialogOption::directories) = 0;
    const DialogRun run = run_dialog(m, -1, "C:\\WORK\\a.bmp", {kEnter}, -1);
    EXPECT_EQ(run.status, -1);
    EXPECT_EQ(run.backup, -1);
    EXPECT_FALSE(fs::exists(m.pc.host_path("a.bmp")));
    std::ifstream in(m.pc.host_path("a.bak"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new");
  }
  {  // a read-only .bak stays; no backup
    Machine m;
    make_file(m.pc.host_path("a.bmp"), "new");
    make_file(m.pc.host_path("a.bak"), "old");
    m.pc.marked.read_only.insert("A.BAK");
    option_byte(m.state.dialog_options, DialogOption::directories) = 0;
    const DialogRun run = run_dialog(m, -1, "C:\\WORK\\a.bmp", {kEnter}, -1);
    EXPECT_EQ(run.status, -1);
    EXPECT_EQ(run.backup, 0);
    EXPECT_TRUE(fs::exists(m.pc.host_path("a.bmp")));
  }
  {  // a positive kind never backs up
    Machine m;
    make_file(m.pc.host_path("a.bmp"), "new");
    option_byte(m.state.dialog_options, DialogOption::directories) = 0;
    const DialogRun run = run_dialog(m, 1, "C:\\WORK\\a.bmp", {kEnter}, -1);
    EXPECT_EQ(run.status, -1);
    EXPECT_EQ(run.backup, -1);
    EXPECT_TRUE(fs::exists(m.pc.host_path("a.bmp")));
    EXPECT_FALSE(fs::exists(m.pc.host_path("a.bak")));
  }
}

TEST(FileDialog, RefusedArguments) {
  struct Case {
    const char* what;
    std::int16_t kind;
    int option;  // 1-based, 0 none
    int value;
    std::size_t length;
  };
  const Case cases[] = {
      {"kind 0", 0, 0, 0, 23},     {"options of 22", -1, 0, 0, 22}, {"option 21 = 0", -1, 21, 0, 23},
      {"option 22 = -1", -1, 22, -1, 23}, {"input line colour 16", -1, 2, 16, 23},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m;
    std::string options = m.state.dialog_options;
    if (c.option != 0) options[std::size_t(c.option - 1)] = char(c.value);
    options.resize(c.length);
    std::string path = "C:\\WORK\\*.bmp";
    std::int16_t backup = 0, is_new = 0;
    DialogStatus status{};
    file_dialog(m.state, c.kind, path, options, backup, is_new, status);
    EXPECT_EQ(status, DialogStatus::bad_arguments);
    EXPECT_EQ(path, "C:\\WORK\\*.bmp");
  }
}

// The program's own options: graphics screen, list from row 4.
TEST(FileDialog, OnTheGraphicsScreen) {
  Machine m;
  m.pc.vga().set_mode(kMode640x480);
  std::int16_t font = 0;
  load_font(m.state, "", 0, 12, font);
  option_byte(m.state.dialog_options, DialogOption::screen) = char(-1);
  make_file(m.pc.host_path("a.bmp"));
  make_file(m.pc.host_path("b.bmp"));
  const DialogRun run = run_dialog(m, -1, "C:\\WORK\\*.bmp", {kEnter, ".", kPgDn, kEnter});
  EXPECT_EQ(run.status, -1);
  EXPECT_EQ(run.path, "C:\\WORK\\b.bmp");
}

}  // namespace
}  // namespace tavir
