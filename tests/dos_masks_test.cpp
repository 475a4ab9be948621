// Masks and paths as a Linux user writes them: the DOS mask rules on host
// names of any length, what a "*" leaves out, and through the real binary
// masks over long names, quoted masks with blanks, the "*" note before the
// run, long paths and names shown as typed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/text/dos_masks.h"
#include "support/bmp_fixture.h"
#include "support/resample_reference.h"
#include "support/run_binary.h"

namespace tavir {
namespace {

namespace fs = std::filesystem;

TEST(DosMasks, HostNamesMatchUnderTheRulesOfDosNames) {
  struct Case {
    const char* pattern;
    const char* host_name;
    bool match;
  } cases[] = {
      {"holiday*.bmp", "holiday photo 0001.bmp", true},
      {"HOLIDAY*.BMP", "Holiday Photo 0001.bmp", true},  // without regard to case
      {"holiday photo 000?.bmp", "holiday photo 0007.bmp", true},
      {"holiday photo 000?.bmp", "holiday photo 0010.bmp", false},
      {"holiday photo 000?.bmp", "holiday photo 000.bmp", true},  // "?" takes nothing at the end
      {"*photo*.bmp", "scan1.bmp", true},                     // after "*" the rest of the name counts not
      {"*.bmp", "a.b.bmp", true},                             // the extension is behind the last dot
      {"*.bmp", "photo.bmpx", false},
      {"*", "README", true},
      {"*", "notes.txt", false},  // "*" alone: names without an extension
      {"*.*", "notes.txt", true},
      {"*.", "README", true},
      {"a?", "a", true},
      {"a?", "abc", false},
      {"long*name.jpeg", "longer name.jpeg", true},  // nothing past 8 or 3 is cut off
      {"longname1.bmp", "longname.bmp", false},
      {"*.*", "..", true},
      {"?.*", "..", false},  // "." and ".." keep their DOS meaning
      // "?" takes one letter, not one byte; Cyrillic letters match without
      // regard to case, as Latin ones do.
      {"?\xd0\xbe\xd1\x82.bmp", "\xd0\xba\xd0\xbe\xd1\x82.bmp", true},         // ?от.bmp ~ кот.bmp
      {"\xd0\xba?\xd1\x82.bmp", "\xd0\xba\xd0\xbe\xd1\x82.bmp", true},         // к?т.bmp
      {"??\xd0\xbe\xd1\x82.bmp", "\xd0\xba\xd0\xbe\xd1\x82.bmp", false},       // ??от.bmp: a letter too many
      {"\xd0\x9a\xd0\x9e\xd0\xa2.BMP", "\xd0\xba\xd0\xbe\xd1\x82.bmp", true},  // КОТ.BMP
      {"\xd0\x81*.bmp", "\xd1\x91\xd0\xbb\xd0\xba\xd0\xb0.bmp", true},         // Ё* ~ ёлка.bmp
      {"??.bmp", "\xe2\x82\xac\xf0\x9f\x98\x80.bmp", true},                     // three- and four-byte letters
      {"?.bmp", "\xff.bmp", true},                                                   // a byte that is no UTF-8
  };
  for (const Case& c : cases)
    EXPECT_EQ(host_name_match(c.pattern, c.host_name), c.match) << c.pattern << " vs " << c.host_name;
}

// A pattern that says it matches every name does match each of a varied
// set, and one that says not misses one of them.
TEST(DosMasks, OnlyAPatternOfWildCardsInEveryPlaceMatchesEveryName) {
  const char* names[] = {"A", "HOLIDA~1.BMP", "README", "X.Y", "LONGNAME.TXT", ".", "..", "AB.C"};
  const struct {
    const char* pattern;
    bool every;
  } cases[] = {
      {"*.*", true},          {"????????.???", true}, {"?*.*", true},   {"*", false},
      {"*.?", false},         {"*.bmp", false},       {"a*.*", false},  {"???????.???", false},
  };
  for (const auto& c : cases) {
    const WildcardPattern pattern(c.pattern);
    EXPECT_EQ(pattern.matches_every_name(), c.every) << c.pattern;
    const bool all = std::all_of(std::begin(names), std::end(names), [&](const char* n) { return pattern.matches(n); });
    EXPECT_EQ(all, c.every) << c.pattern;
  }
}

TEST(DosMasks, WhatAStarLeavesOutIsSaid) {
  struct Case {
    const char* mask;
    const char* note;
  } cases[] = {
      {"*photo*.bmp", "after '*' the rest of the name is ignored; the mask is *.bmp"},
      {"img\\*photo*.bmp", "after '*' the rest of the name is ignored; the mask is *.bmp"},
      {"*.b*p", "after '*' the rest of the extension is ignored; the mask is *.b*"},
      {"a*b.c*d", "after '*' the rest of the name and of the extension is ignored; the mask is a*.c*"},
      {"holiday\x1f*x.bmp", "after '*' the rest of the name is ignored; the mask is holiday *.bmp"},
      {"*.bmp", ""},
      {"holiday*.*", ""},
      {"photo?.bmp", ""},
      {"a.bmp", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ignored_after_star(c.mask), c.note) << c.mask;
}

// The case rule of exact names is the masks' rule: over the Latin letters and
// every character of the Cyrillic block's two-byte range, two one-character
// names are equal by host_capitals exactly when each matches the other as a
// mask; bytes of no such character stay as they are.
TEST(DosMasks, ExactNamesFoldCaseAsMasksDo) {
  const auto utf8 = [](char32_t c) {
    if (c < 0x80) return std::string(1, char(c));
    return std::string{char(0xc0 | (c >> 6)), char(0x80 | (c & 0x3f))};
  };
  std::vector<std::string> letters;
  for (char32_t c = U'A'; c <= U'z'; ++c) letters.push_back(utf8(c));
  for (char32_t c = 0x400; c < 0x480; ++c) letters.push_back(utf8(c));
  for (const std::string& a : letters)
    for (const std::string& b : letters) {
      const bool same = host_capitals("x" + a + ".b") == host_capitals("x" + b + ".b");
      ASSERT_EQ(same, host_name_match("x" + a + ".b", "x" + b + ".b")) << testing::PrintToString(a + " " + b);
    }
  EXPECT_EQ(host_capitals("\xd0\xba\xd0\xbe\xd1\x82 \xd1\x91.bmp"), "\xd0\x9a\xd0\x9e\xd0\xa2 \xd0\x81.BMP");  // кот ё
  for (const char* raw : {"\xd0", "\xb0", "\xd1\xd0", "\xb0\xd0\xd1", "\xc3\xa4"})  // broken sequences, ä
    EXPECT_EQ(host_capitals(raw), raw) << testing::PrintToString(std::string(raw));
}

// A source word keeps its blanks as lone kPathBlank bytes and its own 0x1F
// bytes as pairs; with_blanks gives the word back, so that a name holding
// the byte never reads as a name with a blank.
TEST(DosMasks, TheLineSpellingOfBlanksAndOfTheByteThatStandsForThem) {
  const struct {
    std::string word;
    bool blanks;
    std::string spelled;
  } cases[] = {
      {"holiday photo ?.bmp", true, "holiday\x1fphoto\x1f?.bmp"},
      {"us\x1fsep.bmp", true, "us\x1f\x1fsep.bmp"},
      {"a b\x1f\x1f c", true, "a\x1f" "b\x1f\x1f\x1f\x1f\x1f" "c"},
      {"out file\x1f.bmp", false, "out file\x1f\x1f.bmp"},
      {"\x1f", false, "\x1f\x1f"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(spelled_for_line(c.word, c.blanks), c.spelled) << testing::PrintToString(c.word);
    EXPECT_EQ(with_blanks(c.spelled), c.word) << testing::PrintToString(c.word);
  }
  EXPECT_EQ(with_blanks("a\x1f\x1f\x1f" "b"), "a\x1f b");  // a pair first, then a lone one
}

// The user's view through the real binary: which sources a command line
// takes (their .dib targets appear), its status and its standard error.
TEST(DosMasks, MasksAndPathsALinuxUserWrites) {
  const std::vector<std::uint8_t> image = test::encode(test::patterned(4, 4, 24));
  const std::string deep = "deep/directory-with-a-long-name-01/directory-with-a-long-name-02/"
                           "directory-with-a-long-name-03/directory-with-a-long-name-04";
  const std::string too_long(300, 'n');
  struct Row {
    const char* what;
    std::vector<std::string> files;  // written before the run
    std::vector<std::string> args;   // {} "/21" "{mask}" "x"; "$" stands for the run's directory
    int status;
    std::set<std::string> made;      // the new files afterwards
    std::string err;
  };
  const std::vector<Row> table = {
      {"a mask over long names", {"holiday photo 0001.bmp", "holiday photo 0002.bmp", "scan.bmp"},
       {"/21", "holiday*.bmp", "x"}, 0, {"holiday photo 0001.dib", "holiday photo 0002.dib"}, ""},
      {"a quoted mask with blanks stays one mask",
       {"holiday photo 0001.bmp", "holiday photo 0002.bmp", "holiday photo 0010.bmp"},
       {"/21", "HOLIDAY PHOTO 000?.BMP", "x"}, 0, {"holiday photo 0001.dib", "holiday photo 0002.dib"}, ""},
      {"the same in a directory with a blank", {"My Pictures/beach day 1.bmp", "My Pictures/beach day 2.bmp"},
       {"/21", "My Pictures/beach day ?.bmp", "x"}, 0,
       {"My Pictures/beach day 1.dib", "My Pictures/beach day 2.dib"}, ""},
      {"the '*' rule is kept and said before the run", {"photo1.bmp", "photo2.bmp", "scan1.bmp"},
       {"/21", "*photo*.bmp", "x"}, 0, {"photo1.dib", "photo2.dib", "scan1.dib"},
       "tavir: *photo*.bmp: after '*' the rest of the name is ignored; the mask is *.bmp\n"},
      {"'*.bmp' matches what it always did", {"a.bmp", "B.BMP", "c.bmpx", "d.txt"}, {"/21", "*.bmp", "x"}, 0,
       {"a.dib", "B.dib", "c.dib"}, ""},
      {"a source of more than 127 characters", {deep + "/pic.bmp"}, {"/21", deep + "/pic.bmp", "small.bmp"}, 0,
       {"small.bmp"}, ""},
      {"a mask of more than 127 characters", {deep + "/pic.bmp", deep + "/pic2.bmp"}, {"/21", deep + "/*.bmp", "x"},
       0, {deep + "/pic.dib", deep + "/pic2.dib"}, ""},
      {"a name past the host's limit", {}, {"/21", too_long + ".bmp", "x"}, 1, {},
       "tavir: " + too_long + ".bmp: File name too long\n"},
      {"a source with a blank that names nothing is named as typed", {}, {"/21", "no such file.bmp", "x"}, 1, {},
       "tavir: no such file.bmp: Access error or file not found\n"},
      {"a missing long path is named as typed", {}, {"/21", deep + "/none.bmp", "x"}, 1, {},
       "tavir: " + deep + "/none.bmp: Access error or file not found\n"},
      {"a path from the root is named as typed", {"bad.bmp"}, {"/21", "$/bad.bmp", "x.bmp"}, 1, {},
       "tavir: $/bad.bmp: Bad file data or format\n"},
      {"a name with the byte 0x1F is that name, never one with a blank", {"us\x1fsep.bmp", "us sep.bmp"},
       {"/21", "us\x1fsep.bmp", "us\x1fsep.dib"}, 0, {"us\x1fsep.dib"}, ""},
      {"the same in a source with a blank", {"a b\x1f.bmp"}, {"/21", "a b\x1f.bmp", "x.bmp"}, 0, {"x.bmp"}, ""},
      {"a drive before a name is the DOS drive, named as typed", {"c:x.bmp"}, {"/21", "c:x.bmp", "o.bmp"}, 1, {},
       "tavir: c:x.bmp: Access error or file not found\n"},
      {"a Linux name with a colon from ./", {"c:x.bmp"}, {"/21", "./c:x.bmp", "o.bmp"}, 0, {"o.bmp"}, ""},
  };
  std::vector<std::unique_ptr<test::TempDir>> dirs;
  std::vector<test::RunSpec> specs;
  const auto in_dir = [](std::string text, const fs::path& dir) {
    for (std::size_t at; (at = text.find('$')) != std::string::npos;) text.replace(at, 1, dir.string());
    return text;
  };
  for (const Row& row : table) {
    dirs.push_back(std::make_unique<test::TempDir>());
    const fs::path& dir = dirs.back()->path();
    for (const std::string& name : row.files) {
      std::vector<std::uint8_t> bytes = image;
      if (name == "bad.bmp") bytes[28] = 16;  // 16 bits a pixel
      test::write_file(dir / name, bytes);
    }
    std::vector<std::string> args;
    for (const std::string& a : row.args) args.push_back(in_dir(a, dir));
    specs.push_back({TAVIR_BINARY, args, dir});
  }
  const std::vector<test::RunResult> results = test::run_binaries(specs);
  for (std::size_t i = 0; i < table.size(); ++i) {
    const Row& row = table[i];
    SCOPED_TRACE(row.what);
    const fs::path& dir = dirs[i]->path();
    EXPECT_EQ(results[i].status, row.status) << results[i].out;
    EXPECT_EQ(results[i].err, in_dir(row.err, dir));
    std::set<std::string> made;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      const std::string name = e.path().lexically_relative(dir).string();
      if (e.is_regular_file() && std::find(row.files.begin(), row.files.end(), name) == row.files.end())
        made.insert(name);
    }
    EXPECT_EQ(made, row.made);
  }
}

// A working directory deeper than the longest path the host takes: names
// in it work as they do for every other program (the host is given them
// relative to it), a new target, a replaced one and a mask run alike.
TEST(DosMasks, AWorkingDirectoryDeeperThanTheHostsPathLimit) {
  const test::TempDir top;
  const test::Image image = test::patterned(4, 6, 24, 3);
  test::write_file(top.path() / "src.bmp", test::encode(image));
  const std::string part(250, 'd');
  // 20 levels of 251 bytes: 5,000 bytes below the top, past PATH_MAX.
  // The shell takes the levels one by one, and removes them whatever happens.
  const std::string script = "top=$PWD; trap 'cd \"$top\"; rm -rf " + part + "' EXIT; set -e; "
                             "for i in $(seq 20); do mkdir " + part + "; cd " + part + "; done; "
                             "cp \"$top/src.bmp\" a.bmp; cp a.bmp b.bmp; \"$0\" /21 a.bmp o.bmp; "
                             "\"$0\" /21 b.bmp o.bmp; \"$0\" /21 '*.bmp' x; ls; cp o.bmp \"$top/o.bmp\"";
  const std::vector<test::RunResult> results =
      test::run_binaries({{"/bin/bash", {"-c", script, TAVIR_BINARY}, top.path()}});
  EXPECT_EQ(results[0].status, 0) << results[0].err;
  EXPECT_EQ(results[0].err, "");
  EXPECT_NE(results[0].out.find("a.bmp\na.dib\nb.bmp\nb.dib\no.bmp\no.dib\n"), std::string::npos) << results[0].out;
  ASSERT_TRUE(fs::exists(top.path() / "o.bmp"));
  EXPECT_EQ(test::decode(test::read_file(top.path() / "o.bmp")).rows, test::reduced(image, 2, true).rows);
}

}  // namespace
}  // namespace tavir
