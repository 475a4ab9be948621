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
//  - Wild cards follow find first: the pattern and the name are spread into
//    the 11-character directory form (8 name and 3 extension characters,
//    padded with blanks); "*" fills the rest of its part with "?", "?"
//    matches any character, the padding blank included (so "A?" finds A and
//    AB, and "*" alone finds only names without an extension); characters
//    past 8 (or 3) are ignored; matching ignores case.
//  - Time and date words: h * 2048 + m * 32 + s / 2 and (y - 1980) * 512 +
//    m * 32 + d; a time before 1980 gives 1980-01-01 00:00:00, one after
//    2107 gives 2107-12-31 23:59:58 (the range the words can hold).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavir::host {

// The name characters and the case rule are those of platform/text/dos_chars.h.
bool is_short_name(std::string_view name);
bool wildcard_match(std::string_view pattern, std::string_view dos_name);

struct NamedEntry {
  std::string host_name;
  std::string dos_name;
};

// DOS names for the entries of one directory ("." and ".." keep theirs),
// sorted by host name.
std::vector<NamedEntry> assign_dos_names(std::vector<std::string> host_names);

// A moment of local time as the calendar shows it (month 1-12, day 1-31).
struct CalendarTime {
  int year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};
std::uint16_t dos_time_word(const CalendarTime& t);
std::uint16_t dos_date_word(const CalendarTime& t);

}  // namespace tavir::host
