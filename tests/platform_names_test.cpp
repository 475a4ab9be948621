// DOS names of host names: 8.3 validity, aliases, wild cards, time words.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/host/dos_names.h"
#include "platform/text/dos_chars.h"
#include "platform/text/dos_masks.h"

namespace tavir::host {
namespace {

// Checks the mapping between host file names and DOS 8.3 names. Fixed tables pin single rules,
// while a property test and a simple reference model cover crowded lists. The batch tests go
// through names_of, whose map is keyed by host name, so results compare without regard to the
// order of the returned entries. A kept table is then taken through adds, removals and a bulk
// update, where names given out earlier influence later ones.
std::map<std::string, std::string> names_of(const std::vector<std::string>& host_names) {
  std::map<std::string, std::string> out;
  for (const NamedEntry& e : assign_dos_names(host_names)) out[e.host_name] = e.dos_name;
  return out;
}

TEST(DosNames, ShortNameRule) {
  for (const char* name : {"A.BMP", "a.bmp", "README", "X~1.TXT", "12345678.123", "!#$%&'().()-",
                           "@^_`{}~", "Mixed.Bm"})
    EXPECT_TRUE(is_short_name(name)) << name;
  // One step past a limit fails: nine characters in the base, four in the extension, or a second
  // dot. A dot with nothing before or after it fails as well, although README without a dot
  // passes.
  for (const char* name : {"", "123456789", "A.BMPX", "A.B.C", "A.", ".A", "MY PIC.BMP", "A+B",
                           "A,B", "A[1]", "\xd1\x84.bmp", "A\\B", "A/B", "*.BMP"})
    EXPECT_FALSE(is_short_name(name)) << name;
}

struct AliasCase {
  std::vector<std::string> host;
  std::map<std::string, std::string> dos;
};

TEST(DosNames, AliasesOfNamesThatAreNot83) {
  // An alias takes up to six valid characters, a tilde and a number: holiday photo.bmp loses its
  // blank and becomes HOLIDA~1.BMP. The last dot splits a.b.c into AB and C, a leading dot starts
  // no extension, and a base with no valid character becomes an underscore. In the last case AB~1
  // and ab~1 block the form AB~1 though neither gets it, so a b moves on to AB~2.
  const AliasCase cases[] = {
      {{"holiday photo.bmp"}, {{"holiday photo.bmp", "HOLIDA~1.BMP"}}},
      {{"My Pictures"}, {{"My Pictures", "MYPICT~1"}}},
      {{".profile"}, {{".profile", "PROFIL~1"}}},
      {{"photo.jpeg"}, {{"photo.jpeg", "PHOTO~1.JPE"}}},
      {{"a.b.c"}, {{"a.b.c", "AB~1.C"}}},
      {{"\xd1\x84\xd0\xbe\xd1\x82\xd0\xbe.bmp"}, {{"\xd1\x84\xd0\xbe\xd1\x82\xd0\xbe.bmp", "_~1.BMP"}}},
      {{"x+y.bmp", "a.bmp"}, {{"x+y.bmp", "XY~1.BMP"}, {"a.bmp", "A.BMP"}}},
      {{".", "..", "b.txt"}, {{".", "."}, {"..", ".."}, {"b.txt", "B.TXT"}}},
      // Names that differ only in case all take aliases, numbered in byte order.
      {{"a.bmp", "A.bmp"}, {{"A.bmp", "A~1.BMP"}, {"a.bmp", "A~2.BMP"}}},
      // A real 8.3 name keeps its place; the alias moves on, in any case.
      {{"holiday photo.bmp", "HOLIDA~1.BMP"}, {{"HOLIDA~1.BMP", "HOLIDA~1.BMP"}, {"holiday photo.bmp", "HOLIDA~2.BMP"}}},
      {{"holiday photo.bmp", "holida~1.bmp"}, {{"holida~1.bmp", "HOLIDA~1.BMP"}, {"holiday photo.bmp", "HOLIDA~2.BMP"}}},
      // Colliding names still reserve their form against aliases.
      {{"AB~1", "ab~1", "a b"}, {{"AB~1", "AB~1~1"}, {"a b", "AB~2"}, {"ab~1", "AB~1~2"}}},
  };
  for (const AliasCase& c : cases) EXPECT_EQ(names_of(c.host), c.dos) << c.host.front();
}

TEST(DosNames, AliasNumbersPastNineShortenTheBase) {
  std::vector<std::string> host;
  // The zero padding makes byte order equal to counting order. Without it longname10 would sort
  // before longname2 and the numbers expected below would shift.
  for (int i = 1; i <= 11; ++i) host.push_back("longname" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".txt");
  const std::map<std::string, std::string> dos = names_of(host);
  EXPECT_EQ(dos.at("longname01.txt"), "LONGNA~1.TXT");
  EXPECT_EQ(dos.at("longname09.txt"), "LONGNA~9.TXT");
  EXPECT_EQ(dos.at("longname10.txt"), "LONGN~10.TXT");
  EXPECT_EQ(dos.at("longname11.txt"), "LONGN~11.TXT");
}

TEST(DosNames, AliasesAreUniqueValidAndIndependentOfListingOrder) {
  std::vector<std::string> host = {"A.bmp",  "a.bmp",       "a.BMP",  "holiday photo.bmp", "holiday photo.BMP",
                                   "HOLIDA~1.BMP", "x.jpeg", "X.JPEG", ".hidden", "My Pictures",
                                   "my pictures", "MYPICT~2", "A B",   "AB~1",   "ab~2"};
  const std::map<std::string, std::string> first = names_of(host);
  std::set<std::string> seen;
  for (const auto& [h, dos] : first) {
    EXPECT_TRUE(is_short_name(dos)) << h << " -> " << dos;
    EXPECT_TRUE(seen.insert(dos).second) << "twice: " << dos;
    // No alias equals, in any case, the name of another host entry.
    for (const std::string& other : host) {
      if (other != h) {
        EXPECT_NE(ascii_upper(other), dos) << h;
      }
    }
  }
  // Each round shuffles the already shuffled list further, and the names have to stay equal to
  // those from the original order.
  std::mt19937 shuffle_seed(7);
  for (int round = 0; round < 5; ++round) {
    std::shuffle(host.begin(), host.end(), shuffle_seed);
    EXPECT_EQ(names_of(host), first);
  }
}

// The numbering as first written: every alias tries 1, 2, ... against all
// names taken so far (quadratic in a group). The table must give the same.
std::map<std::string, std::string> reference_names(std::vector<std::string> host) {
  std::sort(host.begin(), host.end());
  // Counts how many host names share each upper-case form. A form with a count of 1 goes to its
  // owner; with 2 or more nobody gets it, yet it still enters taken, so no alias can use it.
  std::map<std::string, int> short_forms;
  for (const std::string& h : host)
    if (is_short_name(h)) ++short_forms[ascii_upper(h)];
  std::set<std::string> taken;
  for (const auto& [form, count] : short_forms) taken.insert(form);
  std::map<std::string, std::string> out;
  // Kept names are settled before aliases are handed out; the next loop skips whatever is already
  // in out.
  for (const std::string& h : host)
    if (h == "." || h == "..") out[h] = h;
    else if (is_short_name(h) && short_forms[ascii_upper(h)] == 1) out[h] = ascii_upper(h);
  for (const std::string& h : host) {
    if (out.count(h)) continue;
    std::string_view name = h;
    // For a name made of dots alone find_first_not_of gives npos. The min cuts that to the length,
    // so the view becomes empty instead of remove_prefix running past its end.
    name.remove_prefix(std::min(name.find_first_not_of('.'), name.size()));
    const std::size_t dot = name.rfind('.');
    // The limit counts accepted characters, not those read: My Pictures with a limit of 6 gives
    // MYPICT, since the blank takes no place.
    auto valid = [](std::string_view t, std::size_t limit) {
      std::string v;
      for (char c : t)
        if (v.size() < limit && is_dos_name_char(c)) v += ascii_upper(c);
      return v;
    };
    std::string base = valid(name.substr(0, dot), 6);
    const std::string ext = dot == std::string_view::npos ? "" : valid(name.substr(dot + 1), 3);
    if (base.empty()) base = "_";
    for (int n = 1;; ++n) {
      const std::string tail = "~" + std::to_string(n);
      // Base and tail share eight characters: ~1 leaves room for six, ~10 for five and ~100 for
      // four. A shorter base isn't padded, so AB with 10 gives AB~10.
      std::string alias = base.substr(0, std::min<std::size_t>(base.size(), 8 - tail.size())) + tail;
      if (!ext.empty()) alias += "." + ext;
      if (taken.insert(alias).second) {
        out[h] = alias;
        break;
      }
    }
  }
  return out;
}

TEST(DosNames, NumberingEqualsTheOneByOneRuleOnCrowdedDirectories) {
  // Names crowding a few bases, with real 8.3 names that take alias numbers
  // (X~12.BMP, X~1.DIB), case collisions and bases that shrink past 9, 99.
  // Cyrillic case twins (кот, Кот, КОТ) take aliases of their own as every
  // long name does: the case rule that matches them leaves the numbers alone.
  const std::vector<std::string> parts = {"x",  "X",   "x~1",    "x~12", "xy", "x y", "xylophone", "ab~1", "a b", "ab",
                                          "\xd0\xba\xd0\xbe\xd1\x82", "\xd0\x9a\xd0\xbe\xd1\x82",
                                          "\xd0\x9a\xd0\x9e\xd0\xa2"};
  const std::vector<std::string> exts = {".bmp", ".BMP", ".dib", "", ".jpeg", ".b.mp"};
  std::mt19937 random(11);
  for (int round = 0; round < 20; ++round) {
    std::set<std::string> host;
    const std::size_t n = round < 10 ? 40 : 1200;
    while (host.size() < n) {
      std::string name = parts[random() % parts.size()];
      if (random() % 3 != 0) name += std::to_string(random() % (n * 2));
      host.insert(name + exts[random() % exts.size()]);
    }
    const std::vector<std::string> list(host.begin(), host.end());
    EXPECT_EQ(names_of(list), reference_names(list)) << "round " << round;
  }
}

// What a kept table must equal after every change: the table a fresh
// reading of the same names makes, every name and every lookup alike.
::testing::AssertionResult same_as_fresh(const DirectoryNames& kept) {
  std::vector<std::string> present;
  for (const DirectoryNames::Entry& e : kept.entries())
    if (e.present) present.push_back(e.host_name);
  const DirectoryNames fresh(present);
  if (kept.size() != fresh.size()) return ::testing::AssertionFailure() << kept.size() << " names, fresh " << fresh.size();
  for (const std::string& h : present) {
    const std::string dos = fresh.dos_name_of(h);
    if (kept.dos_name_of(h) != dos)
      return ::testing::AssertionFailure() << h << " is " << kept.dos_name_of(h) << ", fresh " << dos;
    const std::string* back = kept.host_of_dos(dos);
    if (back == nullptr || *back != h) return ::testing::AssertionFailure() << dos << " does not lead back to " << h;
    const std::string* twin = kept.first_case_match(ascii_upper(h));
    if (twin == nullptr || *twin != *fresh.first_case_match(ascii_upper(h)))
      return ::testing::AssertionFailure() << "first case match of " << h;
  }
  return ::testing::AssertionSuccess();
}

// Changes that rename others: a name before its group's members, a case
// twin, a name that frees an alias or a form.
TEST(DosNames, KeptTableIsTheFreshTableAfterEveryChange) {
  DirectoryNames table({"abcdef 1.bmp", "abcdef 2.bmp", "pic.bmp", "x.dib"});
  ASSERT_EQ(table.dos_name_of("abcdef 1.bmp"), "ABCDEF~1.BMP");
  ASSERT_EQ(table.dos_name_of("abcdef 2.bmp"), "ABCDEF~2.BMP");
  table.add("ABCDEF 0.BMP");  // sorts first in its group: takes ~1
  EXPECT_EQ(table.dos_name_of("ABCDEF 0.BMP"), "ABCDEF~1.BMP");
  EXPECT_EQ(table.dos_name_of("abcdef 1.bmp"), "ABCDEF~2.BMP");
  EXPECT_EQ(table.dos_name_of("abcdef 2.bmp"), "ABCDEF~3.BMP");
  table.add("PIC.BMP");  // a case twin: both take aliases
  EXPECT_EQ(table.dos_name_of("PIC.BMP"), "PIC~1.BMP");
  EXPECT_EQ(table.dos_name_of("pic.bmp"), "PIC~2.BMP");
  EXPECT_EQ(table.host_of_dos("PIC.BMP"), nullptr);
  EXPECT_EQ(*table.first_case_match("Pic.Bmp"), "PIC.BMP");  // byte order: "PIC.BMP" < "pic.bmp"
  EXPECT_TRUE(same_as_fresh(table));
  table.remove("ABCDEF 0.BMP");  // frees ~1 for the next name
  EXPECT_EQ(table.dos_name_of("abcdef 1.bmp"), "ABCDEF~1.BMP");
  table.remove("PIC.BMP");  // the twin left takes its own name back
  EXPECT_EQ(table.dos_name_of("pic.bmp"), "PIC.BMP");
  table.add("abcdef 3.bmp");  // last in its group: the next number
  EXPECT_EQ(table.dos_name_of("abcdef 3.bmp"), "ABCDEF~3.BMP");
  table.add("ABCDEF~4.BMP");  // a real 8.3 name: the alias moves on
  table.add("abcdef 4.bmp");
  EXPECT_EQ(table.dos_name_of("abcdef 4.bmp"), "ABCDEF~5.BMP");
  EXPECT_TRUE(same_as_fresh(table));
  table.update_to({"abcdef 2.bmp", "new file.bmp", "X.DIB"});
  EXPECT_EQ(table.size(), 3u);
  EXPECT_EQ(table.dos_name_of("abcdef 2.bmp"), "ABCDEF~1.BMP");
  EXPECT_EQ(table.dos_name_of("X.DIB"), "X.DIB");
  EXPECT_FALSE(table.contains("pic.bmp"));
  EXPECT_EQ(table.first_case_match("pic.bmp"), nullptr);
}

// Past 9 an alias's base shrinks, and two groups can meet: LONGN~10.TXT is
// the tenth alias of "longn+.txt" and its like (base LONGN: "+" is no name
// character) and of "longname*.txt" (base LONGNA) alike, and goes to the
// name that sorts first.
TEST(DosNames, GroupsWhoseShrunkAliasesMeetStayFresh) {
  auto two = [](int i) { return (i < 10 ? "0" : "") + std::to_string(i); };
  std::vector<std::string> names;
  for (int i = 1; i <= 10; ++i) names.push_back("longname" + two(i) + ".txt");
  for (int i = 2; i <= 10; ++i) names.push_back("longn" + std::string(std::size_t(i), '+') + ".txt");
  DirectoryNames table(names);
  ASSERT_EQ(table.dos_name_of("longname10.txt"), "LONGN~10.TXT");
  table.add("longn+.txt");  // last of its group, yet before "longname10.txt"
  EXPECT_EQ(table.dos_name_of("longn+.txt"), "LONGN~10.TXT");
  EXPECT_EQ(table.dos_name_of("longname10.txt"), "LONGN~11.TXT");
  EXPECT_TRUE(same_as_fresh(table));
  table.remove("longn+.txt");
  EXPECT_EQ(table.dos_name_of("longname10.txt"), "LONGN~10.TXT");

  // The only member of its group, numbered 10 because real 8.3 names hold
  // 1 to 9: going away, it gives LONGN~10.TXT to the other group.
  std::vector<std::string> crowded = {"longn+.txt"};
  for (int i = 1; i <= 9; ++i) crowded.push_back("LONGN~" + std::to_string(i) + ".TXT");
  for (int i = 1; i <= 10; ++i) crowded.push_back("longname" + two(i) + ".txt");
  DirectoryNames other(crowded);
  ASSERT_EQ(other.dos_name_of("longn+.txt"), "LONGN~10.TXT");
  ASSERT_EQ(other.dos_name_of("longname10.txt"), "LONGN~11.TXT");
  other.remove("longn+.txt");
  EXPECT_EQ(other.dos_name_of("longname10.txt"), "LONGN~10.TXT");
  EXPECT_TRUE(same_as_fresh(other));
}

// Random additions and removals over names that crowd a few groups: case
// twins, real 8.3 names that look like aliases, groups past 9 whose shrunk
// aliases meet other groups' (as above), names before and after a group's
// members.
TEST(DosNames, RandomChangesKeepTheFreshTable) {
  std::vector<std::string> pool = {"a", "A", "ab.c", "AB.C", "Ab.C", "a b", "A B", "x~1", "X~1", "holida~1.bmp",
                                   "holiday photo.bmp", "HOLIDAY PHOTO.BMP", ".hidden", ".", "..", "LONGN~1.TXT",
                                   "LONGN~10.TXT", "longn.txt", "ABCDEF~2.BMP", "_~1", "\xd1\x84.bmp"};
  for (int i = 0; i <= 13; ++i) {
    const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
    pool.push_back("longname" + n + ".txt");
    pool.push_back("longn" + std::string(std::size_t(i + 1), '+') + ".txt");  // base LONGN
    pool.push_back("abcdef " + n + ".bmp");
  }
  std::mt19937 random(20);
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> start;
    for (const std::string& n : pool)
      if (random() % 3 == 0) start.push_back(n);
    DirectoryNames table(start);
    for (int step = 0; step < 40; ++step) {
      const std::string& name = pool[random() % pool.size()];
      const bool adding = random() % 2 == 0;
      if (adding) {
        table.add(name);
      } else {
        table.remove(name);
      }
      ASSERT_TRUE(same_as_fresh(table)) << "round " << round << ", step " << step << ": " << (adding ? "add " : "remove ")
                                        << name;
    }
  }
}

struct WildCase {
  const char* pattern;
  const char* name;
  bool match;
};

TEST(DosNames, WildCardsFollowTheDirectoryEntryForm) {
  // The results fit a comparison of blank-padded fields, eight characters and three. A? matches A
  // because ? accepts a padding blank, * without a dot asks for a blank extension and so misses
  // A.BMP, and the rest of a field after * is ignored, as in A*B.TXT. Overlong parts are cut:
  // LONGNAME1 compares as LONGNAME.
  const WildCase cases[] = {
      {"*.*", "A.BMP", true},        {"*.*", "README", true},          {"*", "README", true},
      {"*", "A.BMP", false},         {"*.bmp", "A.BMP", true},         {"*.BMP", "A.DIB", false},
      {"A?", "A", true},             {"A?", "AB", true},               {"A?", "ABC", false},
      {"?.BMP", "AB.BMP", false},    {"??.BMP", "A.BMP", true},        {"A*B.TXT", "AXYZ.TXT", true},
      {"*.B?", "X.B", true},         {"*.B?", "X.BMP", false},         {"*.", "README", true},
      {"*.", "A.BMP", false},        {"LONGNAME1.BMP", "LONGNAME.BMP", true},
      {"PICTURE.JPEG", "PICTURE.JPE", true}, {"A.BMP", "B.BMP", false}, {"holida~1.bmp", "HOLIDA~1.BMP", true},
      {".", ".", true},              {".", "A", false},                {"..", "..", true},
      {"*.*", ".", true},            {"*.*", "..", true},              {"?", ".", true},
  };
  for (const WildCase& c : cases)
    EXPECT_EQ(wildcard_match(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}

struct WordCase {
  CalendarTime when;
  std::uint16_t time;
  std::uint16_t date;
};

TEST(DosNames, TimeAndDateWords) {
  // The time word is hour * 2048 + minute * 32 + second / 2, so 11 seconds give 5. The date word
  // is (year - 1980) * 512 + month * 32 + day, so 2021 gives 41 and the first day 1 * 32 + 1 = 33.
  const WordCase cases[] = {
      {{1980, 1, 1, 0, 0, 0}, 0, 33},                       // the first day words can hold
      {{2021, 6, 7, 8, 9, 11}, 8 * 2048 + 9 * 32 + 5, 41 * 512 + 6 * 32 + 7},
      {{2107, 12, 31, 23, 59, 59}, 23 * 2048 + 59 * 32 + 29, 127 * 512 + 12 * 32 + 31},
      {{1979, 12, 31, 23, 59, 59}, 0, 33},                  // before 1980: the first moment
      {{1970, 6, 15, 12, 30, 0}, 0, 33},
      {{2108, 1, 1, 0, 0, 0}, 23 * 2048 + 59 * 32 + 29, 127 * 512 + 12 * 32 + 31},  // the last
  };
  for (const WordCase& c : cases) {
    EXPECT_EQ(dos_time_word(c.when), c.time) << c.when.year;
    EXPECT_EQ(dos_date_word(c.when), c.date) << c.when.year;
  }
}

}  // namespace
}  // namespace tavir::host
