/*
 * Checks what build_file_list writes into a caller's array of strings for a DOS search mask: the
 * entry texts, the count and the status word. The first part runs on a scripted platform, where a
 * test sets the entries or the error of the search and then reads back how the search was called;
 * the last part lists real files on a test drive. Both go through the List helper, whose slots
 * start with a marker text so that an unwritten slot can be recognised. Most scripted checks are
 * tables, one row per case, that share the flag layout of a six-bit attribute mask, a filter bit,
 * a match mode and a keep bit.
 */
#include "files/file_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/scripted_files.h"
#include "support/unprivileged.h"

namespace tavir {
namespace {

namespace fs = std::filesystem;
using test::ScriptedPlatform;

// Marks slots the builder has not written; a blank or empty text would not do, as a faulty build
// could have stored it.
constexpr char kUntouched[] = "untouched";

// The list as the batch run gets it: 128 slots, slot 0 unused.
struct List {
  std::array<std::string, 128> entries;
  // Goes in as the number of entries wanted and comes back as the number stored, so a List that
  // has been built once asks for no more than its last result. Tests that build several lists
  // therefore take a fresh List for each.
  std::int16_t count = 127;
  std::int16_t status = 99;  // the status word

  List() { entries.fill(kUntouched); }
  void build(Platform& pc, const std::string& mask, std::int16_t format = 1,
             std::int16_t flags = 0) {
    // Starts at 99, which no test expects, so a build that leaves the status unset fails the
    // comparison.
    ListStatus word{99};
    build_file_list(pc, entries.data(), count, format, flags, mask, word);
    status = std::int16_t(word);
  }
  // Entries 1..count with trailing blanks removed.
  std::vector<std::string> names() const {
    std::vector<std::string> result;
    for (int i = 1; i <= count; ++i) {
      std::string name = entries[std::size_t(i)];
      // For a name of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the
      // whole text is erased.
      name.erase(name.find_last_not_of(' ') + 1);
      result.push_back(name);
    }
    return result;
  }
};

FindEntry entry(std::string name, std::uint8_t attr, std::uint32_t size = 0,
                std::uint16_t time = 0, std::uint16_t date = 0) {
  return FindEntry{std::move(name), attr, size, time, date, {}};
}

// The column separator, byte B3 hex, as a string of its own. Written inside a literal just before
// text such as "A....R" the A would be read as a further hex digit of the escape.
std::string bar() { return std::string(1, '\xb3'); }

// ---- refusals before any search --------------------------------------------

struct Refusal {
  std::int16_t count;
  std::int16_t flags;
  std::size_t mask_length;
  std::int16_t status;
};

// Each row gives the count, the flags and the length of the mask going in, and the status expected
// back. An entry is scripted all the same, so a build that did search would find something, and
// the call count and slot 1 would show it.
class FileListRefusal : public testing::TestWithParam<Refusal> {};

TEST_P(FileListRefusal, GivesItsStatusWithoutSearching) {
  const Refusal& row = GetParam();
  ScriptedPlatform pc;
  pc.scripted.found = {entry("A.BMP", kAttrArchive)};
  List list;
  list.count = row.count;
  list.build(pc, std::string(row.mask_length, '?'), 1, row.flags);
  EXPECT_EQ(list.status, row.status);
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(pc.scripted.find_first_calls, 0);
  EXPECT_EQ(list.entries[1], kUntouched);
}

// Attribute bits end at 63, so 64 is refused, and 255 contains 64 as well. The mode is the flags'
// multiple of 512 and must be 1 to 4 once the filter bit 256 is set: 256 + 5 * 512 carries mode 5
// and gives status 2. The rows with two faults fix the order of the checks: count, then flags,
// then mask.
INSTANTIATE_TEST_SUITE_P(
    Table, FileListRefusal,
    testing::Values(Refusal{0, 0, 5, 1}, Refusal{-3, 0, 5, 1},
                    Refusal{0, 64, 0, 1},           // the count is looked at first
                    Refusal{5, 64, 5, 2}, Refusal{5, 255, 5, 2},
                    Refusal{5, 256, 5, 2},          // filter without a mode
                    Refusal{5, 256 + 5 * 512, 5, 2}, Refusal{5, 256 + 7 * 512 + 4096, 5, 2},
                    Refusal{5, 64, 0, 2},           // flags before the mask
                    Refusal{5, 0, 0, 9}));

// No length is refused before the search (DOS stopped at 127 characters, a
// Linux path does not); a mask longer than the host takes is the search's
// DOS error 206, status 9.
TEST(FileList, MasksOfAnyLengthAreSearchedAsGiven) {
  for (const std::size_t length : {127u, 128u, 300u, 5000u}) {
    SCOPED_TRACE(length);
    ScriptedPlatform pc;
    pc.scripted.found = {entry("A.BMP", kAttrArchive)};
    // The 9 is what surrounds the D's: 3 characters of "C:\" and 6 of "\*.BMP". For length 127
    // that leaves 118 D's.
    const std::string mask = "C:\\" + std::string(length - 9, 'D') + "\\*.BMP";
    ASSERT_EQ(mask.size(), length);
    List list;
    list.build(pc, mask);
    EXPECT_EQ(list.status, -1);
    EXPECT_EQ(pc.scripted.last_pattern, mask);
  }
  ScriptedPlatform pc;
  pc.scripted.find_error = 206;
  List list;
  list.build(pc, "C:\\*.BMP");
  EXPECT_EQ(list.status, 9);
  EXPECT_EQ(list.count, 0);
}

// ---- flags decoding --------------------------------------------------------

struct SearchAttr {
  std::int16_t flags;
  std::uint8_t search_attr;
};

// Without a mode the six attribute bits go to the search as they are. With one they are the mask
// of the filter, so the search has to ask for 63, or hidden, system and directory entries would be
// missing before the filter could judge them.
class FileListSearchAttr : public testing::TestWithParam<SearchAttr> {};

TEST_P(FileListSearchAttr, AsksForTheMaskOrAllBitsWithAFilter) {
  ScriptedPlatform pc;
  pc.scripted.found = {entry("A.BMP", kAttrArchive)};
  List list;
  list.build(pc, "*.*", 1, GetParam().flags);
  EXPECT_EQ(pc.scripted.last_search_attr, GetParam().search_attr);
}

INSTANTIATE_TEST_SUITE_P(Table, FileListSearchAttr,
                         testing::Values(SearchAttr{0, 0}, SearchAttr{16, 16}, SearchAttr{63, 63},
                                         SearchAttr{256 + 512 + 16, 63},
                                         SearchAttr{512 + 2, 63},  // a mode without the filter bit
                                         SearchAttr{256 + 4 * 512 + 4096 + 1, 63}));

// Entries of every kind, in the order a search delivers them.
std::vector<FindEntry> mixed_entries() {
  // The attributes in numbers, for working out the filter rows: A.BMP 32, SUB 16, H.BMP 32 + 2 + 1
  // = 35, S.SYS 4, V 32 + 8 = 40.
  return {entry("A.BMP", kAttrArchive), entry("SUB", kAttrDirectory),
          entry("H.BMP", kAttrArchive | kAttrHidden | kAttrReadOnly),
          entry("S.SYS", kAttrSystem), entry("V", kAttrVolume | kAttrArchive)};
}

struct Filter {
  std::int16_t flags;
  std::vector<std::string> kept;
};

class FileListFilter : public testing::TestWithParam<Filter> {};

TEST_P(FileListFilter, KeepsTheEntriesOfTheMatchMode) {
  ScriptedPlatform pc;
  pc.scripted.found = mixed_entries();
  List list;
  list.build(pc, "*.*", 1, GetParam().flags);
  EXPECT_EQ(list.status, -1);
  EXPECT_EQ(list.names(), GetParam().kept);
}

// With the filter bit alone the entries that match are left out of the list; adding kKeep turns
// this round and lists just those that match.
constexpr std::int16_t kFilter = 256;
constexpr std::int16_t kKeep = 4096;
// Puts the mode above the filter bit: mode(3) is 1536. The largest sum used here, with all
// attribute bits, filter and keep, still fits the 16-bit flags.
constexpr std::int16_t mode(int m) { return static_cast<std::int16_t>(m * 512); }

// Worked from the numbers in mixed_entries: mode 2 with mask 41 (32 + 8 + 1) keeps 32 and 40, but
// not 35, whose bit 2 lies outside, nor 16 or 4. Mode 3 with mask 33 keeps 35, since 35 & 33 is
// 33, and not 32, which lacks bit 1. Mode 4 with mask 32 keeps 32 but not 40.
INSTANTIATE_TEST_SUITE_P(
    Table, FileListFilter,
    testing::Values(
        Filter{0, {"a.bmp", "SUB", "h.bmp", "s.sys", "v"}},  // no filter: all the search gives
        Filter{mode(1) + 2, {"a.bmp", "SUB", "h.bmp", "s.sys", "v"}},  // mode without filter bit
        Filter{kFilter + mode(1) + 16, {"a.bmp", "h.bmp", "s.sys", "v"}},  // directories out
        Filter{kFilter + mode(1) + 16 + kKeep, {"SUB"}},                    // only directories
        Filter{kFilter + mode(1) + 6 + kKeep, {"h.bmp", "s.sys"}},          // any of the bits
        Filter{kFilter + mode(2) + 48 + kKeep, {"a.bmp", "SUB"}},  // no bit outside the mask
        Filter{kFilter + mode(2) + 41 + kKeep, {"a.bmp", "v"}},
        Filter{kFilter + mode(3) + 33 + kKeep, {"h.bmp"}},         // all bits of the mask
        Filter{kFilter + mode(3) + 33, {"a.bmp", "SUB", "s.sys", "v"}},
        Filter{kFilter + mode(4) + 32 + kKeep, {"a.bmp"}},         // exactly the mask
        Filter{kFilter + mode(4) + 16, {"a.bmp", "h.bmp", "s.sys", "v"}}));

// A search asks for details (sizes, times, the read-only bit) only when the
// entries show them or the filter looks at the read-only bit; a list of
// names, and one filtered on the kinds of entries (the file dialog's
// directories), needs the names and kinds alone.
TEST(FileList, AsksForDetailsOnlyWhenTheListNeedsThem) {
  struct Case {
    std::int16_t format, flags;
    bool details;
  };
  // What decides in format 1 is whether the mode's test can depend on bit 1, the read-only bit.
  // Modes 1 and 3 look at bits inside the mask, so mask 33 needs details and 32 does not. Mode 2
  // looks outside it, so the answer is reversed: 48 needs them, 63 does not. Mode 4 compares the
  // whole attribute.
  const Case cases[] = {
      {1, 0, false},
      {1, 63, false},
      {2, 0, true},
      {3, 0x3f, true},
      {4, 0, true},
      {1, kFilter + mode(1) + 16 + kKeep, false},  // directories: 0x1310
      {1, kFilter + mode(1) + 6, false},            // hidden or system
      {1, kFilter + mode(1) + 1 + kKeep, true},     // read-only
      {1, kFilter + mode(2) + 63, false},           // bits outside the mask: none
      {1, kFilter + mode(2) + 48 + kKeep, true},    // the read-only bit lies outside
      {1, kFilter + mode(3) + 33, true},
      {1, kFilter + mode(3) + 32, false},
      {1, kFilter + mode(4) + 32, true},            // every bit
  };
  for (const Case& c : cases) {
    ScriptedPlatform pc;
    pc.scripted.found = mixed_entries();
    List list;
    list.build(pc, "*.*", c.format, c.flags);
    EXPECT_EQ(pc.scripted.last_details, c.details) << c.format << " " << c.flags;
  }
}

TEST(FileList, NothingKeptGivesStatus7) {
  ScriptedPlatform pc;
  pc.scripted.found = mixed_entries();
  List list;
  // Asks for entries whose attribute is exactly 1. H.BMP has that bit but others too, so nothing
  // is left, and the status is the same 7 as for a search that finds no file.
  list.build(pc, "*.*", 1, kFilter + mode(4) + 1 + kKeep);
  EXPECT_EQ(list.status, 7);
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.entries[1], kUntouched);
}

// ---- the wanted count and the statuses -1 and -2 ---------------------------

std::vector<FindEntry> files(int n) {
  std::vector<FindEntry> result;
  for (int i = 0; i < n; ++i) result.push_back(entry("F" + std::to_string(i) + ".BMP", kAttrArchive));
  return result;
}

// The entries the search can deliver, the count asked for, and the count and status expected back.
struct Wanted {
  int found;
  std::int16_t wanted;
  std::int16_t count;
  std::int16_t status;
};

class FileListWanted : public testing::TestWithParam<Wanted> {};

TEST_P(FileListWanted, StopsAtTheWantedCount) {
  const Wanted& row = GetParam();
  ScriptedPlatform pc;
  pc.scripted.found = files(row.found);
  List list;
  list.count = row.wanted;
  list.build(pc, "*.BMP");
  EXPECT_EQ(list.status, row.status);
  ASSERT_EQ(list.count, row.count);
  for (int i = 1; i <= row.count; ++i) {
    std::string expected = "f" + std::to_string(i - 1) + ".bmp";
    // A name in format 1 is padded to 12 cells, the width of an 8.3 name with its dot.
    expected.resize(12, ' ');
    EXPECT_EQ(list.entries[std::size_t(i)], expected) << i;
  }
  // With 127 entries stored the next index would be 128, past the end of the array.
  if (row.count < 127) {
    EXPECT_EQ(list.entries[std::size_t(row.count + 1)], kUntouched);
  }
  // The search does not go past the last entry it stores.
  EXPECT_LE(pc.scripted.find_next_calls, row.count);
}

// Status -2 says that the wanted count was reached, -1 that the search ran out first: of 5 files,
// asking for 6 gives 5 and -1, asking for 3 gives 3 and -2. Reaching the count is enough for -2,
// whether or not more files exist, except when a single entry was wanted.
INSTANTIATE_TEST_SUITE_P(Table, FileListWanted,
                         testing::Values(Wanted{5, 5, 5, -2},  // filled, though nothing was left
                                         Wanted{5, 6, 5, -1}, Wanted{5, 3, 3, -2},
                                         Wanted{5, 1, 1, -1},  // one wanted never gives -2
                                         Wanted{1, 1, 1, -1}, Wanted{1, 127, 1, -1},
                                         Wanted{130, 127, 127, -2}));

// ---- find errors -----------------------------------------------------------

struct FindError {
  int dos_error;
  std::int16_t status;
};

class FileListFindError : public testing::TestWithParam<FindError> {};

TEST_P(FileListFindError, MapsToItsStatus) {
  ScriptedPlatform pc;
  pc.scripted.find_error = GetParam().dos_error;
  List list;
  list.build(pc, "X\\*.BMP");
  EXPECT_EQ(list.status, GetParam().status);
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.entries[1], kUntouched);
}

// DOS errors 2 (file not found) and 18 (no more files) both come out as status 7, an empty result.
// The last three rows are codes without a status of their own and share 8.
INSTANTIATE_TEST_SUITE_P(Table, FileListFindError,
                         testing::Values(FindError{2, 7}, FindError{3, 3}, FindError{5, 4},
                                         FindError{15, 5}, FindError{17, 6}, FindError{18, 7},
                                         FindError{1, 8}, FindError{4, 8}, FindError{19, 8}));

// The entry before the empty name is given up as well: A.BMP was found first, yet the count comes
// back as 0.
TEST(FileList, EmptyNameEndsTheListWithStatus0) {
  ScriptedPlatform pc;
  pc.scripted.found = {entry("A.BMP", kAttrArchive), entry("", kAttrArchive)};
  List list;
  list.build(pc, "*.*");
  EXPECT_EQ(list.status, 0);
  EXPECT_EQ(list.count, 0);
}

// ---- entry texts -----------------------------------------------------------

struct Text {
  FindEntry found;
  std::int16_t format;
  std::string text;
};

class FileListText : public testing::TestWithParam<Text> {};

TEST_P(FileListText, HasFixedWidthColumns) {
  ScriptedPlatform pc;
  pc.scripted.found = {GetParam().found};
  List list;
  list.build(pc, "*.*", GetParam().format, 63);
  ASSERT_EQ(list.status, -1);
  EXPECT_EQ(list.entries[1], GetParam().text);
}

// Must stay above kPicColumns, which is built from it: both are set up at run time, in the order
// they stand in the file.
const std::string kB = bar();
// The attribute column has one cell for each bit from 32 down to 1, with the letters APMSHR and a
// dot for a bit not set; 33 is 32 + 1 and so reads "A....R".
const std::string kPicColumns = kB + "pic.bmp     " + kB + "A....R" + kB;

// Directory names come out in upper case and other names in lower case, whatever case the search
// gave. The date word 33 is 1 * 32 + 1, month 1 and day 1 of year 0, which is 01/01/1980. The size
// column has 9 cells, so the largest 32-bit size loses its last digit.
INSTANTIATE_TEST_SUITE_P(
    Table, FileListText,
    testing::Values(
        Text{entry("PIC.BMP", 33), 1, "pic.bmp     "},
        Text{entry("PIC.BMP", 33), 2, kPicColumns},
        Text{entry("PIC.BMP", 33, 123456), 3, kPicColumns + "123456   " + kB},
        Text{entry("PIC.BMP", 33, 4294967295u), 3, kPicColumns + "429496729" + kB},  // cut to 9
        Text{entry("PIC.BMP", 33, 7, 0, 33), 4,
             kPicColumns + "7        " + kB + "00:00:00" + kB + "01/01/1980" + kB},
        Text{entry("PIC.BMP", 33, 7, 0, 33), 0,  // any other format: all columns
             kPicColumns + "7        " + kB + "00:00:00" + kB + "01/01/1980" + kB},
        Text{entry("PIC.BMP", 33, 7, 0, 33), -1,
             kPicColumns + "7        " + kB + "00:00:00" + kB + "01/01/1980" + kB},
        Text{entry("IMG", 16), 1, "IMG         "},
        Text{entry("img", 16), 2, kB + "IMG         " + kB + ".P...." + kB},
        Text{entry("..", 16), 2, kB + "..          " + kB + ".P...." + kB},
        Text{entry("ALL", 63), 2, kB + "ALL         " + kB + "APMSHR" + kB},
        Text{entry("ABCDEFGH.XYZ", 4), 2, kB + "abcdefgh.xyz" + kB + "...S.." + kB},
        Text{entry("H", 2), 2, kB + "h           " + kB + "....H." + kB},
        Text{entry("V", 8), 2, kB + "v           " + kB + "..M..." + kB}));

struct Stamp {
  unsigned hour, minute, second, day, month, year;
};

class FileListStamp : public testing::TestWithParam<Stamp> {};

TEST_P(FileListStamp, TimeAndDateColumnsDecodeTheDirectoryWords) {
  const Stamp& s = GetParam();
  // Packs the DOS directory words: hours from bit 11, minutes from bit 5 and seconds halved below;
  // years since 1980 from bit 9, months from bit 5 and days below. 09:05:07 becomes 9 * 2048 + 5 *
  // 32 + 3 = 18595 and reads back as 09:05:06, as an odd second cannot be stored. Seven bits of
  // year end at 1980 + 127 = 2107.
  const auto time = static_cast<std::uint16_t>(s.hour * 2048 + s.minute * 32 + s.second / 2);
  const auto date = static_cast<std::uint16_t>((s.year - 1980) * 512 + s.month * 32 + s.day);
  char expected[32];
  std::snprintf(expected, sizeof expected, "%02u:%02u:%02u\xb3%02u/%02u/%04u\xb3", s.hour,
                s.minute, s.second / 2 * 2, s.day, s.month, s.year);
  ScriptedPlatform pc;
  pc.scripted.found = {entry("A", kAttrArchive, 0, time, date)};
  List list;
  list.build(pc, "*.*", 4);
  ASSERT_EQ(list.status, -1);
  // Skips the columns before the time, each with its bar: leading bar, 12 of name, 6 of attributes
  // and 9 of size make 31 characters.
  EXPECT_EQ(list.entries[1].substr(1 + 12 + 1 + 6 + 1 + 9 + 1), expected);
}

INSTANTIATE_TEST_SUITE_P(Table, FileListStamp,
                         testing::Values(Stamp{0, 0, 0, 1, 1, 1980}, Stamp{23, 59, 58, 31, 12, 2107},
                                         Stamp{9, 5, 7, 5, 9, 2023}, Stamp{12, 30, 10, 29, 2, 2000},
                                         Stamp{10, 10, 10, 10, 10, 1999}));

// ---- on the test drive -----------------------------------------------------

void make_file(const fs::path& path, std::size_t bytes = 0) {
  std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
}

class FileListDrive : public testing::Test {
 protected:
  void SetUp() override {
    make_file(pc.host_path("b.bmp"), 10);
    make_file(pc.host_path("A.BMP"), 1234);
    make_file(pc.host_path("holiday photo.bmp"));
    make_file(pc.host_path("notes.txt"));
    // Has to come before the file inside it, because an ofstream does not create directories and
    // make_file would fail without a word.
    fs::create_directory(pc.host_path("Sub"));
    make_file(pc.host_path("Sub/inner.bmp"));
  }
  TestPlatform pc;
  List list;
};

TEST_F(FileListDrive, ListsOrdinaryFilesInLowerCaseWithAliases) {
  list.build(pc, "*.BMP");
  EXPECT_EQ(list.status, -1);
  // In name order regardless of case, although b.bmp was created first. The long name appears as
  // an 8.3 alias, its blank dropped and the first six letters kept before "~1".
  EXPECT_EQ(list.names(), (std::vector<std::string>{"a.bmp", "b.bmp", "holida~1.bmp"}));
  EXPECT_EQ(list.entries[1], "a.bmp       ");
}

TEST_F(FileListDrive, MatchesCaseInsensitively) {
  for (const char* mask : {"*.bmp", "c:\\work\\*.bMp", "\\Work\\?.BMP", "A.bmp"}) {
    List other;
    other.build(pc, mask);
    EXPECT_EQ(other.status, -1) << mask;
    EXPECT_EQ(other.names().front(), "a.bmp") << mask;
  }
  list.build(pc, "sub\\*.*");
  EXPECT_EQ(list.names(), std::vector<std::string>{"inner.bmp"});
}

TEST_F(FileListDrive, DirectoriesInUpperCaseWithDotEntries) {
  // Asking for the directory bit adds directories to the ordinary files rather than selecting
  // them, as in a DOS search. To get files alone, the second list has to filter the directories
  // out.
  list.build(pc, "*.*", 2, kAttrDirectory);
  EXPECT_EQ(list.status, -1);
  EXPECT_EQ(list.names(),
            (std::vector<std::string>{kB + ".           " + kB + ".P...." + kB,
                                      kB + "..          " + kB + ".P...." + kB,
                                      kB + "a.bmp       " + kB + "A....." + kB,
                                      kB + "b.bmp       " + kB + "A....." + kB,
                                      kB + "holida~1.bmp" + kB + "A....." + kB,
                                      kB + "notes.txt   " + kB + "A....." + kB,
                                      kB + "SUB         " + kB + ".P...." + kB}));
  List files_only;
  files_only.build(pc, "*.*", 1, kFilter + mode(1) + kAttrDirectory);
  EXPECT_EQ(files_only.names(),
            (std::vector<std::string>{"a.bmp", "b.bmp", "holida~1.bmp", "notes.txt"}));
}

TEST_F(FileListDrive, SizeTimeAndDateOfARealFile) {
  std::tm when{};
  when.tm_year = 2021 - 1900;
  when.tm_mon = 6 - 1;
  when.tm_mday = 7;
  when.tm_hour = 8;
  when.tm_min = 9;
  when.tm_sec = 11;
  // Lets mktime work out whether summer time applies; a wrong fixed value could move the stamp by
  // an hour. The list is expected to show this same local time, with second 11 rounded down to 10.
  when.tm_isdst = -1;
  const std::time_t stamp = std::mktime(&when);
  // The file clock may count from another epoch than the system clock, so the time has to be
  // converted before it is set.
  const auto host_time = fs::file_time_type::clock::from_sys(
      std::chrono::system_clock::from_time_t(stamp));
  fs::last_write_time(pc.host_path("A.BMP"), host_time);

  list.build(pc, "A.BMP", 4);
  ASSERT_EQ(list.status, -1);
  EXPECT_EQ(list.entries[1], kB + "a.bmp       " + kB + "A....." + kB + "1234     " + kB +
                                 "08:09:10" + kB + "07/06/2021" + kB);
}

TEST_F(FileListDrive, FailuresOfTheSearch) {
  struct Row {
    const char* mask;
    std::int16_t status;
  };
  // Statuses 7, 3 and 5 tell apart a directory with no match, a directory that does not exist and
  // a drive that is not there.
  for (const Row& row : {Row{"*.XYZ", 7}, Row{"NOPE\\*.BMP", 3}, Row{"C:\\NOPE\\X\\*.*", 3},
                         Row{"A:\\*.BMP", 5}, Row{"D:*.*", 5}}) {
    List failed;
    failed.build(pc, row.mask);
    EXPECT_EQ(failed.status, row.status) << row.mask;
    EXPECT_EQ(failed.count, 0) << row.mask;
  }
}

// As an ordinary user (root reads any directory).
TEST_F(FileListDrive, UnreadableDirectoryIsAccessDenied) {
  const fs::path locked = pc.host_path("LOCKED");
  fs::create_directory(locked);
  make_file(locked / "a.bmp");
  test::run_unprivileged({{pc.root()}, {}}, [&] {
    chmod(locked.c_str(), 0);
    list.build(pc, "LOCKED\\*.*");
    // Gives the directory its rights back straight after the build, before the checks, so that it
    // can be read and emptied again whatever they find.
    chmod(locked.c_str(), 0755);
    EXPECT_EQ(list.status, 4);
    EXPECT_EQ(list.count, 0);
  });
}

TEST_F(FileListDrive, CallersSearchGoesOnUndisturbed) {
  FindState outer;
  FindEntry found;
  ASSERT_EQ(pc.files().find_first("*.BMP", 0, outer, found), 0);
  EXPECT_EQ(found.name, "A.BMP");
  list.build(pc, "SUB\\*.*");
  ASSERT_EQ(list.status, -1);
  ASSERT_EQ(pc.files().find_next(outer, found), 0);
  EXPECT_EQ(found.name, "B.BMP");
}

}  // namespace
}  // namespace tavir
