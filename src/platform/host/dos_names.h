// DOS 8.3 names on a host file system with long, case-sensitive names: the
// one home of the rules that turn host names into the names the program
// sees. Pure functions on strings (no host calls).
//
//  - A host name that is a valid 8.3 name keeps it, upper-cased, when no
//    other name of the directory has the same upper-case form. Names that
//    differ only in case all get aliases (so the listed name of one of them
//    can never open another by the exact-match rule).
//  - Every other host name gets a short alias: up to 6 valid characters of
//    the part before its last dot (leading dots, blanks and characters
//    outside the DOS set dropped, upper case), "~", the smallest number not
//    yet taken in the directory, and up to 3 valid characters of its last
//    extension ("holiday photo.bmp" -> HOLIDA~1.BMP, ".profile" ->
//    PROFIL~1). The base shrinks so that base + "~" + number stays within 8
//    characters. Aliases are handed out in byte order of the host names,
//    after the upper-case form of every valid 8.3 host name is reserved, so
//    they never change between runs and never equal (in any case) a host
//    name of the same directory.
//  - Wild cards: platform/text/dos_masks.h.
//  - Time and date words: h * 2048 + m * 32 + s / 2 and (y - 1980) * 512 +
//    m * 32 + d; a time before 1980 gives 1980-01-01 00:00:00, one after
//    2107 gives 2107-12-31 23:59:58 (the range the words can hold).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/text/dos_masks.h"

namespace tavir::host {

// The name characters and the case rule are those of platform/text/dos_chars.h.
bool is_short_name(std::string_view name);
using ::tavir::wildcard_match;

struct NamedEntry {
  std::string host_name;
  std::string dos_name;
};

// DOS names for the entries of one directory ("." and ".." keep theirs),
// sorted by host name.
std::vector<NamedEntry> assign_dos_names(std::vector<std::string> host_names);

// The DOS names of one directory by the rules above, kept up to date as
// entries come and go: after every add and remove the table is exactly the
// one a fresh reading of the directory would make (names and aliases
// alike), so every look at a directory, by this process or another, shows
// the same names. A change can therefore rename others: a name that sorts
// before the members of its alias group takes their numbers (afresh,
// "abcdef 0.bmp" is ABCDEF~1.BMP and "abcdef 1.bmp" moves to ABCDEF~2.BMP),
// a case twin turns both names into aliases, a name that goes away frees its
// alias for the next one.
// Making the table costs O(n log n) for n entries: the names are sorted
// once, and each base-and-extension group hands out its numbers from where
// it last stopped. A change that renames nobody (a name that sorts last in
// its group, an 8.3 name of its own: what a run's targets are) is made in
// place at the cost of a lookup or two; any other makes the table afresh.
class DirectoryNames {
 public:
  explicit DirectoryNames(std::vector<std::string> host_names = {});

  // Every entry, in no particular order; `present` is false for entries
  // that went away.
  struct Entry {
    std::string host_name;
    std::string dos_name;
    bool present = true;
    std::uint32_t next_case = kNone;  // the next present entry of the same upper-case form
  };
  const std::deque<Entry>& entries() const { return entries_; }
  std::size_t size() const { return present_; }

  bool contains(std::string_view host_name) const { return find_host(host_name) != kNone; }
  // The DOS name of a present entry ("" when there is none).
  std::string dos_name_of(std::string_view host_name) const;
  // The host name of the present entry whose DOS name is `dos_name` (upper
  // case), or nullptr.
  const std::string* host_of_dos(std::string_view dos_name) const;
  // The first present host name in byte order equal to `name` without
  // regard to case (Latin and Cyrillic letters: host_capital,
  // platform/text/dos_masks.h), or nullptr.
  const std::string* first_case_match(std::string_view name) const;

  void add(const std::string& host_name);
  void remove(std::string_view host_name);
  // Makes the table hold exactly `host_names`.
  void update_to(std::vector<std::string> host_names);

  static constexpr std::uint32_t kNone = 0xffffffffu;

 private:
  // An open-addressing table of entry numbers; the key of a slot is read
  // from its entry, so a table costs four bytes a slot and no allocation
  // per name.
  struct Index {
    std::vector<std::uint32_t> slots;
    std::size_t filled = 0;  // entries and tombstones
  };
  enum class Key { host, dos, upper };
  std::uint64_t key_hash(Key key, std::uint32_t at) const;
  bool key_equals(Key key, std::uint32_t at, std::string_view wanted) const;
  std::uint32_t lookup(const Index& index, Key key, std::string_view wanted) const;
  void insert(Index& index, Key key, std::uint32_t at);
  void erase(Index& index, Key key, std::uint32_t at);

  std::uint32_t find_host(std::string_view host_name) const { return lookup(by_host_, Key::host, host_name); }
  bool taken(const std::string& dos_name) const;
  void link_case(std::uint32_t at);
  static bool own_name(const Entry& e);
  std::vector<std::string> present_names() const;
  void rebuild(std::vector<std::string> host_names);
  void append(Entry e);

  // Entries never move; those that went away stay until the table is made
  // afresh.
  std::deque<Entry> entries_;
  std::size_t present_ = 0;
  Index by_host_;   // present entries
  Index by_dos_;    // present entries by their DOS names
  Index by_upper_;  // upper-case form -> the first present entry of it in byte order
  // Upper-case forms of valid 8.3 host names that had to take aliases (two
  // names differing only in case): reserved against aliases all the same.
  std::unordered_set<std::string> reserved_;
  // An alias group (base "." extension): the member that sorts last, its
  // number (the group's highest), how many members it has.
  struct Group {
    std::uint32_t last = kNone;
    int top = 0;
    int members = 0;
  };
  std::unordered_map<std::string, Group> groups_;
};

// A moment of local time as the calendar shows it (month 1-12, day 1-31).
struct CalendarTime {
  int year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};
std::uint16_t dos_time_word(const CalendarTime& t);
std::uint16_t dos_date_word(const CalendarTime& t);

}  // namespace tavir::host
