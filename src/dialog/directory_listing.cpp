/*
 * Answers wildcard searches of one directory from memory. read_directory fills a reading on first
 * need, find_first filters it into the caller's FindState, and find_next hands the matches out
 * from there. Progress lives in that FindState, so searches can share a reading.
 */
#include "dialog/directory_listing.h"

#include "platform/text/dos_masks.h"

namespace tavir {
namespace {

constexpr std::uint8_t kEveryAttribute = 0x3f;
// Read-only is not among these, so such files are listed unasked.
constexpr std::uint8_t kSpecialAttributes = kAttrHidden | kAttrSystem | kAttrVolume | kAttrDirectory;

// Where the name part of a search pattern begins: after its last "\" or
// "/" (name_start of files/ counts "\" alone), else after a drive "X:".
std::size_t pattern_name_start(std::string_view pattern) {
  const std::size_t cut = pattern.find_last_of("\\/");
  // "C:\WORK\*.BMP" gives 8; "C:*.BMP" has no separator and gives 2 below.
  if (cut != std::string_view::npos) return cut + 1;
  return pattern.size() >= 2 && pattern[1] == ':' ? 2 : 0;
}

}  // namespace

DirectoryListing::Reading& DirectoryListing::read_directory(bool details) {
  Reading& reading = details ? details_ : names_;
  if (reading.done) return reading;
  // Set before the search, so a failure is remembered too and not tried again.
  reading.done = true;
  FindState search;
  search.details = details;
  FindEntry entry;
  reading.error = inner_.find_first(dir_ + "*.*", kEveryAttribute, search, entry);
  if (reading.error == 0) reading.entries = std::move(search.matches);
  return reading;
}

const std::vector<FindEntry>& DirectoryListing::entries() {
  return details_.done ? details_.entries : read_directory(false).entries;
}

int DirectoryListing::find_first(std::string_view pattern, std::uint8_t search_attr, FindState& state,
                                 FindEntry& entry) {
  const std::size_t start = pattern_name_start(pattern);
  const std::string_view name = pattern.substr(start);
  // The directory must equal dir_ byte for byte; another case or "/" sends the search to the
  // drive.
  if (pattern.substr(0, start) != dir_ || name.find_first_of("*?") == std::string_view::npos)
    return inner_.find_first(pattern, search_attr, state, entry);
  const bool details = state.details;
  const Reading& reading = read_directory(details);
  // Drops matches of an earlier search and sets `next` back; `details` was saved above because
  // this clears it.
  state = FindState{};
  state.details = details;
  if (reading.error != 0) return reading.error;
  const WildcardPattern wanted(name);
  const bool every_name = wanted.matches_every_name();
  state.matches.reserve(reading.entries.size());  // at most every entry, without moving them on the way
  for (const FindEntry& e : reading.entries) {
    // A hidden directory needs both bits in search_attr; asking for directories alone skips it.
    if ((e.attr & kSpecialAttributes & ~search_attr) != 0) continue;
    if (!every_name && !wanted.matches(e.name) &&
        (e.host_name == e.name || !host_name_match(name, e.host_name)))
      continue;
    FindEntry found{e.name, e.attr, e.size, e.time, e.date, {}};  // a listing shows no host name
    state.matches.push_back(std::move(found));
  }
  if (state.matches.empty()) return kFindNoMoreFiles;
  return find_next(state, entry);
}

int DirectoryListing::find_next(FindState& state, FindEntry& entry) {
  if (state.next >= state.matches.size()) return kFindNoMoreFiles;
  // This also continues searches that find_first passed to the drive, so their matches must be in
  // `state` as well.
  entry = std::move(state.matches[state.next++]);
  return 0;
}

}  // namespace tavir
