/*
 * Exercises the DOS path functions against simulated machines: splitting a path, reading the
 * current directory, and checking names and finding where they start. Table rows feed the
 * parameterized tests, and each row gets a machine of its own, so no state passes between rows.
 * Outputs are preset to marker values before most calls, which makes an output that was not
 * written, or was written when it had to be left alone, show up as a mismatch. The scripted
 * platform comes in where a test needs a chosen DOS error or another current drive.
 */
#include "files/dos_path.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "support/scripted_files.h"

namespace tavir {
namespace {

using test::ScriptedPlatform;

// ---- split_path with the current directory C:\WORK --------------------------

struct Split {
  const char* path;
  const char* directory;
  const char* name;
  const char* extension;
  // Holds the plain number of the PathStatus: -1 for an accepted path, a positive code for a
  // refused one.
  std::int16_t status;
};

class DosPathSplit : public testing::TestWithParam<Split> {};

// No row expects "?" or 99, so a result that split_path leaves unset fails the comparison instead
// of passing by chance.
TEST_P(DosPathSplit, CompletesDirectoryNameAndExtension) {
  const Split& row = GetParam();
  TestPlatform pc;
  std::string directory = "?", name = "?", extension = "?";
  PathStatus status{99};
  split_path(pc, row.path, directory, name, extension, status);
  EXPECT_EQ(directory, row.directory);
  EXPECT_EQ(name, row.name);
  EXPECT_EQ(extension, row.extension);
  EXPECT_EQ(std::int16_t(status), row.status);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, DosPathSplit,
    testing::Values(
        Split{"pic.bmp", "C:\\WORK\\", "pic", ".bmp", -1},
        Split{"\\IMG\\PIC.BMP", "C:\\IMG\\", "pic", ".bmp", -1},
        Split{"IMG\\PIC.BMP", "C:\\WORK\\IMG\\", "pic", ".bmp", -1},
        Split{"img\\new\\Pic.Bmp", "C:\\WORK\\IMG\\NEW\\", "pic", ".bmp", -1},
        Split{"C:PIC.BMP", "C:\\WORK\\", "pic", ".bmp", -1},
        Split{"c:sub\\a.b", "C:\\WORK\\SUB\\", "a", ".b", -1},
        Split{"c:\\img\\pic.bmp", "C:\\IMG\\", "pic", ".bmp", -1},
        Split{"\\PIC.BMP", "C:\\", "pic", ".bmp", -1},
        Split{"C:\\IMG\\", "C:\\IMG\\", "", ".", -1},
        Split{"", "C:\\WORK\\", "", ".", -1},
        Split{"PIC", "C:\\WORK\\", "pic", ".", -1},
        Split{".BMP", "C:\\WORK\\", "", ".bmp", -1},
        Split{"PICTURE.JPEG", "C:\\WORK\\", "picture", ".jpe", -1},  // cut before the check
        Split{"LONGNAME.BMP", "C:\\WORK\\", "longname", ".bmp", -1},
        Split{"LONGNAME1.BMP", "C:\\WORK\\", "longname1", ".bmp", 5},
        Split{"A.B.C", "C:\\WORK\\", "a", ".b.c", 5},
        Split{"A.BC.D", "C:\\WORK\\", "a", ".bc.", 5},
        Split{"MY PIC.BMP", "C:\\WORK\\", "my pic", ".bmp", 5},
        Split{"PIC+.BMP", "C:\\WORK\\", "pic+", ".bmp", 5},
        Split{"\x8f.BMP", "C:\\WORK\\", "\x8f", ".bmp", 5},  // code page 866 letter
        Split{"*.BMP", "C:\\WORK\\", "*", ".bmp", -1},
        Split{"PIC?.BMP", "C:\\WORK\\", "pic?", ".bmp", -1},
        Split{"..\\PIC.BMP", "C:\\WORK\\..\\", "pic", ".bmp", 5},
        Split{"IMG\\\\PIC.BMP", "C:\\WORK\\IMG\\\\", "pic", ".bmp", 5},
        Split{"MY DIR\\PIC.BMP", "C:\\WORK\\MY DIR\\", "pic", ".bmp", 5},
        Split{"A*\\PIC.BMP", "C:\\WORK\\A*\\", "pic", ".bmp", 5},  // no wild cards in directories
        Split{"VERYLONGDIRNAME\\P", "C:\\WORK\\VERYLONGDIRNAME\\", "p", ".", -1},
        // Drives: only C: exists; "@" is drive 0, the current one; a code
        // below 64 is refused like "access denied".
        Split{"A:\\PIC.BMP", "\\", "pic", ".bmp", 3},
        Split{"d:pic.bmp", "", "pic", ".bmp", 3},
        Split{"@:PIC.BMP", "C:\\WORK\\", "pic", ".bmp", -1},
        Split{"1:PIC.BMP", "", "pic", ".bmp", 2},
        Split{"?:\\IMG\\PIC.BMP", "\\IMG\\", "pic", ".bmp", 2}));

// At the root the current directory is an empty string. The joined result must then have a single
// backslash after the drive, "C:\IMG\" and not "C:\\IMG\", because a doubled one would be refused.
TEST(DosPath, SplitAtTheRoot) {
  TestPlatform pc;
  pc.set_current_directory("");
  std::string directory, name, extension;
  PathStatus status{99};
  split_path(pc, "IMG\\A.BMP", directory, name, extension, status);
  EXPECT_EQ(directory, "C:\\IMG\\");
  EXPECT_EQ(status, PathStatus::ok);
  split_path(pc, "C:A.BMP", directory, name, extension, status);
  EXPECT_EQ(directory, "C:\\");
  EXPECT_EQ(status, PathStatus::ok);
}

// ---- current_directory ----------------------------------------------------

struct Current {
  const char* current;  // current directory of C: as set up
  // 0 asks for the current drive; otherwise drives count from 1, so 3 is C:.
  std::int16_t drive;
  const char* path;     // "" when the call fails (path left as it was)
  std::int16_t status;
};

class DosPathCurrent : public testing::TestWithParam<Current> {};

TEST_P(DosPathCurrent, GivesTheDirectoryWithDriveAndBackslash) {
  const Current& row = GetParam();
  TestPlatform pc;
  pc.set_current_directory(row.current);
  std::string path;
  PathStatus status{99};
  current_directory(pc, row.drive, path, status);
  EXPECT_EQ(path, row.path);
  EXPECT_EQ(std::int16_t(status), row.status);
}

// Drives 0 and 3 both reach C: and must agree. Positive numbers without a drive give 3, negative
// ones give 2. The row with -32768 covers the one value whose negation does not fit in 16 bits.
INSTANTIATE_TEST_SUITE_P(
    Table, DosPathCurrent,
    testing::Values(Current{"WORK", 0, "C:\\WORK\\", -1}, Current{"WORK", 3, "C:\\WORK\\", -1},
                    Current{"", 0, "C:\\", -1}, Current{"", 3, "C:\\", -1},
                    Current{"IMG\\NEW", 0, "C:\\IMG\\NEW\\", -1},
                    Current{"WORK", 1, "", 3}, Current{"WORK", 2, "", 3},
                    Current{"WORK", 4, "", 3}, Current{"WORK", 26, "", 3},
                    Current{"WORK", -1, "", 2}, Current{"WORK", -32768, "", 2}));

struct DirectoryError {
  int dos_error;
  std::int16_t status;
};

class DosPathDirectoryError : public testing::TestWithParam<DirectoryError> {};

// On an error current_directory must leave the caller's path alone, hence the preset "kept".
// split_path hands the same status on but still splits what was typed: the directory is then the
// bare "IMG\", with no drive or current directory before it.
TEST_P(DosPathDirectoryError, MapsToItsStatusAndSplitPassesItOn) {
  ScriptedPlatform pc;
  pc.scripted.directory_error = GetParam().dos_error;
  std::string path = "kept";
  PathStatus status{99};
  current_directory(pc, 0, path, status);
  EXPECT_EQ(std::int16_t(status), GetParam().status);
  EXPECT_EQ(path, "kept");

  std::string directory, name, extension;
  split_path(pc, "IMG\\A.BMP", directory, name, extension, status);
  EXPECT_EQ(std::int16_t(status), GetParam().status);
  EXPECT_EQ(directory, "IMG\\");
  EXPECT_EQ(name, "a");
  EXPECT_EQ(extension, ".bmp");
}

// Codes 3, 5, 15 and 17 have statuses of their own, 1 to 4; the remaining rows check that other
// codes fall to 6. Status 5 does not occur here because split_path uses it for a path that breaks
// the naming rules.
INSTANTIATE_TEST_SUITE_P(Table, DosPathDirectoryError,
                         testing::Values(DirectoryError{3, 1}, DirectoryError{5, 2},
                                         DirectoryError{15, 3}, DirectoryError{17, 4},
                                         DirectoryError{2, 6}, DirectoryError{18, 6},
                                         DirectoryError{83, 6}));

TEST(DosPath, DriveLetterComesFromTheDriveAskedFor) {
  ScriptedPlatform pc;
  pc.scripted.directory = "data\\Sub";
  // The platform counts drives from 0, while the argument of current_directory counts from 1 with
  // 0 as "current". So drive 3 here is D:, and the argument 5 below is E:.
  pc.scripted.drive = 3;  // D: is current
  std::string path;
  PathStatus status{99};
  current_directory(pc, 0, path, status);
  EXPECT_EQ(path, "D:\\DATA\\SUB\\");
  current_directory(pc, 5, path, status);
  EXPECT_EQ(path, "E:\\DATA\\SUB\\");
  EXPECT_EQ(status, PathStatus::ok);
}

// ---- check_name ----------------------------------------------------------

struct Name {
  // 0 checks a file name; a positive value checks a directory from that position on, counted from
  // 1.
  std::int16_t mode;
  const char* text;
  bool valid;
};

class DosPathCheckName : public testing::TestWithParam<Name> {};

TEST_P(DosPathCheckName, Decides) {
  const std::int16_t result = check_name(GetParam().mode, GetParam().text);
  EXPECT_EQ(result != 0, GetParam().valid);
}

// A base of up to eight characters, at most one dot and up to three characters after it; either
// part may be empty. "A.BC." fails on its second dot although only three characters follow the
// first.
INSTANTIATE_TEST_SUITE_P(
    FileNames, DosPathCheckName,
    testing::Values(Name{0, "pic.bmp", true}, Name{0, "", true}, Name{0, ".", true},
                    Name{0, "LONGNAME", true}, Name{0, "LONGNAME.BMP", true},
                    Name{0, "LONGNAME1", false}, Name{0, "LONGNAME1.BMP", false},
                    Name{0, "A.BMP", true}, Name{0, "A.BMPX", false}, Name{0, "A.", true},
                    Name{0, "A.B.C", false}, Name{0, "A..B", false}, Name{0, "A.BC.", false},
                    Name{0, "IMG\\A", false}, Name{0, "*.*", true}, Name{0, "??????.?", true},
                    Name{0, "MY PIC", false}));

// Directory parts have no length limit, but blanks, wild cards, doubled backslashes and ".." are
// refused. In "C:\+AB" the plus stands at position 4, so mode 4 sees it and mode 5 starts behind
// it. Mode 9 starts past the end of "C:\" and finds nothing to refuse.
INSTANTIATE_TEST_SUITE_P(
    Directories, DosPathCheckName,
    testing::Values(Name{3, "C:\\", true}, Name{3, "C:\\IMG\\NEW\\", true},
                    Name{3, "c:\\img\\", true}, Name{3, "C:\\VERYLONGNAME.TOOLONG\\", true},
                    Name{3, "C:\\MY DIR\\", false}, Name{3, "C:\\IMG\\\\", false},
                    Name{3, "C:\\..\\", false}, Name{3, "C:\\A*\\", false},
                    Name{3, "C:\\A?\\", false},
                    Name{3, "+;\\IMG\\", true},   // positions 1 and 2 are not checked
                    Name{1, "C:\\", false},       // ... unless checking starts at 1
                    Name{4, "C:\\+AB", false}, Name{5, "C:\\+AB", true},
                    Name{-2, "C:\\", false}, Name{9, "C:\\", true}));

// Where the name of a path begins: after the last "\" (however many there
// are, a drive before them or not), else after a drive, else at 0.
TEST(DosPath, NameStartsAfterTheLastBackslashElseAfterTheDrive) {
  // In "C:\IMG\A.BMP" the last backslash is at index 6, so the name starts at 7. A colon marks a
  // drive only as the second character: "AB:C" starts at 0, and in "A:\B:C" the backslash decides.
  const struct {
    const char* path;
    std::size_t start;
  } cases[] = {
      {"C:\\IMG\\A.BMP", 7}, {"IMG\\SUB\\*.bmp", 8}, {"\\A.BMP", 1}, {"C:\\IMG\\", 7},
      {"C:A.BMP", 2}, {"C:", 2}, {"A.BMP", 0}, {"", 0}, {"A", 0},
      {"A:\\B:C", 3}, {"AB:C", 0}, {"IMG/A.BMP", 0},  // "/" is no separator here
  };
  for (const auto& c : cases) EXPECT_EQ(name_start(c.path), c.start) << c.path;
}

// Every byte alone, against the character classes of a DOS name.
TEST(DosPath, CheckNameAllowsExactlyTheDosCharacters) {
  const std::string punctuation = "!#$%&'()-@^_`{}~";
  for (int code = 1; code < 256; ++code) {
    const char c = static_cast<char>(code);
    // The test for codes below 128 comes first, so that a locale's own letters above it cannot
    // count as alphanumeric.
    const bool base = (code < 128 && std::isalnum(code)) ||
                      punctuation.find(c) != std::string::npos || c == '.';
    const bool in_file_name = base || c == '*' || c == '?';
    const bool in_directory = base || c == '\\';
    EXPECT_EQ(check_name(0, std::string(1, c)) != 0, in_file_name) << "code " << code;
    // The prefix "C:" puts the character at position 3, the first one that mode 3 looks at.
    EXPECT_EQ(check_name(3, "C:" + std::string(1, c)) != 0, in_directory) << "code " << code;
  }
  // The string holds one zero byte and is not empty; an empty name would be accepted.
  EXPECT_EQ(check_name(0, std::string(1, '\0')), 0);
}

}  // namespace
}  // namespace tavir
