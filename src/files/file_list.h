// file_list: a table of text entries from a file name or wild-card mask, one per
// matching directory entry, optionally filtered by attributes and carrying
// attributes, size, time and date in fixed-width columns.
//
// build_file_list(pc, entries, count, format, flags, mask, status)
//   entries  out: entries[1..count] (slot 0 is not used); room for `count`
//   count    in: the largest number of entries wanted; out: the number stored
//   format   1 name; 2 "│" name "│" attributes "│"; 3 as 2 then size "│";
//            any other value as 3 then time "│" date "│"
//   flags    bits 0-7 attribute mask (below 64); bit 8 filter on; bits 9-11
//            match mode 1-4 (required when flags >= 256); bit 12 keep the
//            entries that match (else keep those that do not match)
//   mask     drive, directory and pattern ("*", "?" in the last component),
//            of 1 or more characters, as long as the host takes
//
// Fields are left-aligned, padded with blanks and cut to their width:
//   name (12)        as the search returns it: lower case for files, upper
//                    case for directories ("." and ".." too)
//   attributes (6)   "APMSHR" for archive 32, directory 16, volume 8,
//                    system 4, hidden 2, read-only 1; "." for a clear bit
//   size (9)         bytes, decimal
//   time (8)         hh:mm:ss from the DOS time word
//   date (10)        dd/mm/yyyy from the DOS date word
// "│" is the code-page-866 byte 179. Format 1 entries are padded too: users
// of the names drop the trailing blanks.
//
// The search asks for the attribute mask, or for all six attribute bits (63)
// when flags >= 256; ordinary files are always found. It runs in its own
// search area, so a search the caller has open is not disturbed.
//
// Match modes (a = entry attributes, m = attribute mask):
//   1 a AND m <> 0   2 ((a XOR 63) AND (m XOR 63)) = (m XOR 63)
//   3 a AND m = m    4 a = m
//
// Status words (count is 0 in every failure case):
//   -1  success: all matching entries are in the table
//   -2  success, but the table was filled (count > 1 entries): there may be more
//    0  not run (not enough memory; never on this machine; also an entry
//       with an empty name, which ends the list with count 0)
//    1  count below 1
//    2  bad flags (attribute mask of 64 or more, or a filter mode not 1 to 4)
//    3  path not found (DOS error 3)
//    4  access denied (DOS error 5)
//    5  invalid drive (DOS error 15)
//    6  not the same device (DOS error 17)
//    7  no matching entry (DOS error 2 or 18 at the first search, or nothing kept)
//    8  any other DOS error
//    9  mask empty, or longer than the host takes (DOS error 206: a name
//       past 255 bytes, a path past 4095)
//
// Example:
//   std::array<std::string, 128> names;
//   std::int16_t count = 127;
//   ListStatus status{};
//   build_file_list(pc, names.data(), count, 1, 0, "C:\\IMG\\*.BMP", status);
//   // status ListStatus::ok (-1), names[1] == "a.bmp       ", ... names[count]
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tavir {

// The status words above, by name; the values are the words themselves.
enum class ListStatus : std::int16_t {
  ok = -1,
  filled = -2,
  not_run = 0,
  bad_count = 1,
  bad_flags = 2,
  path_not_found = 3,
  access_denied = 4,
  invalid_drive = 5,
  not_same_device = 6,
  no_match = 7,
  other_error = 8,
  bad_mask = 9,
};

// True for -1 and -2: entries were found.
constexpr bool found_entries(ListStatus status) { return status == ListStatus::ok || status == ListStatus::filled; }

inline constexpr char kBoxBar = '\xb3';  // "│" in code page 866

void build_file_list(Platform& pc, std::string* entries, std::int16_t& count,
                     std::int16_t format, std::int16_t flags, const std::string& mask,
                     ListStatus& status);
// The same through a file service of the caller's (the dialog's one listing
// of a directory, file_dialog.h).
void build_file_list(FileSystem& files, std::string* entries, std::int16_t& count,
                     std::int16_t format, std::int16_t flags, const std::string& mask,
                     ListStatus& status);
// The same into tables that grow with what is found, so that a large
// `count` costs nothing until entries come: entries[1 .. count] (slot 0 not
// used, the table made afresh), and, when `host_names` is given,
// (*host_names)[k] the host name the search gave entry k
// (FindEntry::host_name), which opens exactly the file that was found
// (FileSystem::open_found) whatever its 8.3 name names later.
void build_file_list(FileSystem& files, std::vector<std::string>& entries, std::vector<std::string>* host_names,
                     std::int16_t& count, std::int16_t format, std::int16_t flags, const std::string& mask,
                     ListStatus& status);


}  // namespace tavir
