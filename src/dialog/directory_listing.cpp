#include "dialog/directory_listing.h"

#include "platform/text/dos_masks.h"

namespace tavir {
namespace {

constexpr std::uint8_t kEveryAttribute = 0x3f;
constexpr std::uint8_t kSpecialAttributes = kAttrHidden | kAttrSystem | kAttrVolume | kAttrDirectory;

// Where the name part of a search pattern begins: after its last "\" or
// "/", else after a drive "X:".
std::size_t name_start(std::string_view pattern) {
  const std::size_t cut = pattern.find_last_of("\\/");
  if (cut != std::string_view::npos) return cut + 1;
  return pattern.size() >= 2 && pattern[1] == ':' ? 2 : 0;
}

}  // namespace

void DirectoryListing::read_once() {
  if (read_) return;
  read_ = true;
  FindState search;
  FindEntry entry;
  error_ = inner_.find_first(dir_ + "*.*", kEveryAttribute, search, entry);
  if (error_ == 0) entries_ = std::move(search.matches);
}

const std::vector<FindEntry>& DirectoryListing::entries() {
  read_once();
  return entries_;
}

int DirectoryListing::find_first(std::string_view pattern, std::uint8_t search_attr, FindState& state,
                                 FindEntry& entry) {
  const std::size_t start = name_start(pattern);
  const std::string_view name = pattern.substr(start);
  if (pattern.substr(0, start) != dir_ || name.find_first_of("*?") == std::string_view::npos)
    return inner_.find_first(pattern, search_attr, state, entry);
  read_once();
  state = FindState{};
  if (error_ != 0) return error_;
  for (const FindEntry& e : entries_)
    if ((e.attr & kSpecialAttributes & ~search_attr) == 0 &&
        (wildcard_match(name, e.name) || (e.host_name != e.name && host_name_match(name, e.host_name))))
      state.matches.push_back(e);
  if (state.matches.empty()) return kFindNoMoreFiles;
  return find_next(state, entry);
}

}  // namespace tavir
