// DirectoryListing: one search of a directory for everything the file
// dialog lists from it (the matching files, the subdirectories, the host
// names beside the short ones).
//
// A file service over the drive's own (`drive`): the first search of
// directory `dir` (the dialog's DOS directory, "C:\WORK\", as the searches
// name it) reads every entry of it with every attribute, once (its names and
// kinds; a search that wants details, FindState::details, reads them once
// too); that search and every later one of the same directory whose name
// holds a wild card is answered from what was read: the entries whose DOS
// names or host names the pattern matches (platform/text/dos_masks.h, the
// rules the drive's own search follows) and whose attributes the search
// allows (hidden, system, volume
// and directory entries only when asked for), in the drive's order (by DOS
// name), or the drive's error when the reading failed. These entries carry
// no host names (a listing shows none; entries() has them). A search of another
// directory, or of a name without wild cards (which finds the entry it
// opens), and every other call go to the drive as they are.
//
// Example (the files and the subdirectories of C:\WORK\ from one search):
//   DirectoryListing listing(pc.files(), "C:\\WORK\\");
//   build_file_list(listing, files, count, 1, 0, "C:\\WORK\\*.bmp", status);
//   build_file_list(listing, dirs, count, 1, 0x1310, "C:\\WORK\\*.*", status);
//   for (const FindEntry& e : listing.entries()) ...   // e.host_name
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/forwarding_files.h"

namespace tavir {

class DirectoryListing final : public ForwardingFiles {
 public:
  DirectoryListing(FileSystem& drive, std::string dir) : ForwardingFiles(drive), dir_(std::move(dir)) {}

  // Every entry of the directory, its names and kinds at least (read now
  // if no search has read it yet); empty when the reading failed.
  const std::vector<FindEntry>& entries();
  // The same, handed over: the listing has nothing to answer with after it.
  std::vector<FindEntry> take_entries() {
    return std::move(details_.done ? details_.entries : read_directory(false).entries);
  }

  int find_first(std::string_view pattern, std::uint8_t search_attr, FindState& state,
                 FindEntry& entry) override;
  // The next entry, moved out of the search area (nothing looks at an entry
  // again once it is handed out).
  int find_next(FindState& state, FindEntry& entry) override;

 private:
  struct Reading {
    bool done = false;
    int error = 0;  // the drive's answer
    std::vector<FindEntry> entries;
  };
  // The reading with or without details, made once.
  Reading& read_directory(bool details);

  std::string dir_;
  Reading names_, details_;
};

}  // namespace tavir
