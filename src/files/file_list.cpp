#include "files/file_list.h"

#include <string_view>

#include "files/dos_path.h"
#include "platform/text/dos_chars.h"

namespace tavir {

namespace {

struct ErrorStatus {
  int dos_error;
  ListStatus status;
};
constexpr ErrorStatus kErrorStatus[] = {
    {2, ListStatus::no_match},        {3, ListStatus::path_not_found},
    {5, ListStatus::access_denied},   {15, ListStatus::invalid_drive},
    {17, ListStatus::not_same_device}, {18, ListStatus::no_match},
    {206, ListStatus::bad_mask}};  // longer than the host takes

ListStatus status_of_error(int dos_error) {
  for (const ErrorStatus& row : kErrorStatus) {
    if (row.dos_error == dos_error) return row.status;
  }
  return ListStatus::other_error;
}

// The attribute column, one letter per bit from bit 5 down to bit 0.
constexpr std::string_view kAttributeLetters = "APMSHR";

constexpr std::size_t kNameWidth = 12;
constexpr std::size_t kAttributeWidth = 6;
constexpr std::size_t kSizeWidth = 9;
constexpr std::size_t kTimeWidth = 8;
constexpr std::size_t kDateWidth = 10;

// Left-aligned in `width` characters: padded with blanks or cut.
std::string fit(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

std::string two_digits(unsigned value) {
  return (value < 10 ? "0" : "") + std::to_string(value);
}

std::string attribute_text(std::uint8_t attr) {
  std::string text(kAttributeWidth, '.');
  for (std::size_t i = 0; i < kAttributeWidth; ++i) {
    // The mask starts at 32 and moves down one bit per column, so attr 33 gives "A....R".
    if (attr & (32u >> i)) text[i] = kAttributeLetters[i];
  }
  return text;
}

// Hours sit in the top 5 bits, minutes in the next 6 and two-second units in the low 5: 27727
// gives 13, 34 and 15, so "13:34:30".
std::string time_text(std::uint16_t t) {
  const unsigned hours = t / 2048u;
  const unsigned minutes = (t - 2048u * hours) / 32u;
  const unsigned seconds = 2u * (t - 2048u * hours - 32u * minutes);
  return two_digits(hours) + ":" + two_digits(minutes) + ":" + two_digits(seconds);
}

// Years count from 1980 in the top 7 bits, then 4 bits of month and 5 of day: 22639 gives
// "15/03/2024".
std::string date_text(std::uint16_t d) {
  const unsigned year = d / 512u + 1980u;
  const unsigned month = (d - 512u * (d / 512u)) / 32u;
  const unsigned day = d & 31u;
  return two_digits(day) + "/" + two_digits(month) + "/" + std::to_string(year);
}

// The row grows from left to right and each format returns at its own point, giving 12, 21, 31 or
// 51 characters.
std::string entry_text(const FindEntry& entry, std::int16_t format) {
  const std::string name = fit(
      (entry.attr & kAttrDirectory) ? ascii_upper(entry.name) : ascii_lower(entry.name), kNameWidth);
  if (format == 1) return name;
  std::string text = kBoxBar + name + kBoxBar + attribute_text(entry.attr) + kBoxBar;
  if (format == 2) return text;
  text += fit(std::to_string(entry.size), kSizeWidth) + kBoxBar;
  if (format == 3) return text;
  return text + fit(time_text(entry.time), kTimeWidth) + kBoxBar +
         fit(date_text(entry.date), kDateWidth) + kBoxBar;
}

// Match modes outside 1 to 4 only get here with a negative `flags` (bit 15
// set, so the mode is not refused): nothing matches them.
bool attributes_match(int mode, int attr, int mask) {
  switch (mode) {
    case 1: return (attr & mask) != 0;
    // True when the entry has no bit outside the mask: with mask 33, attr 32 matches and attr 16
    // does not.
    case 2: return ((attr ^ 63) & (mask ^ 63)) == (mask ^ 63);
    case 3: return (attr & mask) == mask;
    case 4: return attr == mask;
    default: return false;
  }
}

// Whether a filter looks at the read-only bit: a search without details
// gives every other bit (the kind of an entry) but not that one. Modes 1
// and 3 look at the bits of the mask, mode 2 at the others, mode 4 at all.
bool filter_reads_read_only(int mode, int mask) {
  const bool in_mask = (mask & kAttrReadOnly) != 0;
  switch (mode) {
    case 1:
    case 3: return in_mask;
    case 2: return !in_mask;
    default: return true;
  }
}

}  // namespace

namespace {

// The search and its filter; store(k, entry) keeps entry k. The status words
// are those of build_file_list.
template <class Store>
void list_entries(FileSystem& files, std::int16_t& count, std::int16_t format, std::int16_t flags,
                  const std::string& mask, ListStatus& status, Store&& store) {
  status = ListStatus::not_run;
  const int mode = (flags & 3584) / 512;
  const bool keep_matching = (flags & 4096) != 0;
  const bool filter = (flags & 256) != 0;
  const int attribute_mask = flags & 255;

  if (count < 1) {
    status = ListStatus::bad_count;
    count = 0;
    return;
  }
  if (attribute_mask >= 64 || (flags >= 256 && (mode < 1 || mode > 4))) {
    status = ListStatus::bad_flags;
    count = 0;
    return;
  }
  // A mask may be as long as the host takes (the DOS limit of 127
  // characters is no limit of a Linux path): the search says when it is not.
  if (mask.empty()) {
    status = ListStatus::bad_mask;
    count = 0;
    return;
  }

  const auto search_attr = static_cast<std::uint8_t>(flags >= 256 ? 63 : attribute_mask);
  FindState search;  // our own search area: the caller's stays as it was
  // Names alone need neither sizes nor times nor the read-only bit, and a
  // filter on the kinds of entries (the directories of the file dialog) no
  // more than the names.
  search.details = format != 1 || (filter && filter_reads_read_only(mode, attribute_mask));
  FindEntry entry;
  const int error = files.find_first(mask, search_attr, search, entry);
  if (error != 0) {
    status = status_of_error(error);
    count = 0;
    return;
  }

  const std::int16_t wanted = count;
  int k = 1;
  bool filled = false;
  for (;;) {
    if (entry.name.empty()) {
      count = 0;
      return;
    }
    if (!filter || attributes_match(mode, entry.attr, attribute_mask) == keep_matching) {
      store(k, entry);
      ++k;
    }
    if (k > wanted) {
      filled = true;
      break;
    }
    if (files.find_next(search, entry) != 0) break;
  }
  status = filled && wanted > 1 ? ListStatus::filled : ListStatus::ok;
  count = static_cast<std::int16_t>(k - 1);
  if (count == 0) status = ListStatus::no_match;
}

}  // namespace

void build_file_list(Platform& pc, std::string* entries, std::int16_t& count,
                     std::int16_t format, std::int16_t flags, const std::string& mask,
                     ListStatus& status) {
  build_file_list(pc.files(), entries, count, format, flags, mask, status);
}

void build_file_list(FileSystem& files, std::string* entries, std::int16_t& count,
                     std::int16_t format, std::int16_t flags, const std::string& mask,
                     ListStatus& status) {
  list_entries(files, count, format, flags, mask, status,
               [&](int k, const FindEntry& entry) { entries[k] = entry_text(entry, format); });
}

void build_file_list(FileSystem& files, std::vector<std::string>& entries, std::vector<std::string>* host_names,
                     std::int16_t& count, std::int16_t format, std::int16_t flags, const std::string& mask,
                     ListStatus& status) {
  entries.assign(1, std::string());
  if (host_names != nullptr) host_names->assign(1, std::string());
  list_entries(files, count, format, flags, mask, status, [&](int, const FindEntry& entry) {
    entries.push_back(entry_text(entry, format));
    if (host_names != nullptr) host_names->push_back(entry.host_name);
  });
  if (count == 0) {  // no entry is stored
    entries.resize(1);
    if (host_names != nullptr) host_names->resize(1);
  }
}

}  // namespace tavir
