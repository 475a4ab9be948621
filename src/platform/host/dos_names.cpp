#include "platform/host/dos_names.h"

#include <algorithm>

#include "platform/text/dos_chars.h"

namespace tavir::host {
namespace {

// The name characters of `text`, upper-cased, up to `limit` of them.
std::string valid_upper(std::string_view text, std::size_t limit) {
  std::string out;
  for (const char c : text) {
    // Only kept characters count towards the limit, so dropped ones do not shorten the result.
    if (out.size() == limit) break;
    if (is_dos_name_char(c)) out += ascii_upper(c);
  }
  return out;
}

}  // namespace

bool is_short_name(std::string_view name) {
  if (name == "." || name == "..") return true;
  const std::size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  // "A." and "A" spread into the same 11 characters, so a bare trailing dot does not count as a
  // short name.
  if (dot != std::string_view::npos && ext.empty()) return false;
  for (const char c : base)
    if (!is_dos_name_char(c)) return false;
  for (const char c : ext)
    if (!is_dos_name_char(c)) return false;
  return true;
}

// Duplicate host names collapse in the table, so the result can be shorter than the input.
std::vector<NamedEntry> assign_dos_names(std::vector<std::string> host_names) {
  const DirectoryNames table(std::move(host_names));
  std::vector<NamedEntry> out;
  out.reserve(table.size());
  for (const DirectoryNames::Entry& e : table.entries()) out.push_back({e.host_name, e.dos_name});
  return out;  // the table was made in byte order
}

namespace {

constexpr std::uint32_t kEmpty = DirectoryNames::kNone;
// Marks an erased slot: a probe walks past it, whereas kEmpty ends the probe. Entry numbers must
// stay below both values.
constexpr std::uint32_t kGone = DirectoryNames::kNone - 1;

// FNV-1a, optionally of the capitals' form (the case rule of host names,
// platform/text/dos_masks.h: Latin and Cyrillic letters), with its high
// bits mixed into the low ones that pick the slot.
std::uint64_t hash_of(std::string_view text, bool folded) {
  std::uint64_t h = 14695981039346656037ull;
  for (std::size_t i = 0; i < text.size(); ++i) {
    h ^= std::uint8_t(folded ? host_capital(text, i) : text[i]);
    h *= 1099511628211ull;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

bool equal_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (host_capital(a, i) != host_capital(b, i)) return false;
  return true;
}

bool is_dot_entry(std::string_view name) { return name == "." || name == ".."; }

}  // namespace

std::uint64_t DirectoryNames::key_hash(Key key, std::uint32_t at) const {
  const Entry& e = entries_[at];
  // DOS names are hashed and compared as they stand, so a lookup by DOS name has to pass upper
  // case.
  return key == Key::dos ? hash_of(e.dos_name, false) : hash_of(e.host_name, key == Key::upper);
}

bool DirectoryNames::key_equals(Key key, std::uint32_t at, std::string_view wanted) const {
  const Entry& e = entries_[at];
  switch (key) {
    case Key::host: return e.host_name == wanted;
    case Key::dos: return e.dos_name == wanted;
    case Key::upper: return equal_folded(e.host_name, wanted);
  }
  return false;
}

std::uint32_t DirectoryNames::lookup(const Index& index, Key key, std::string_view wanted) const {
  if (index.slots.empty()) return kNone;
  // The slot count is a power of two, so the mask replaces a modulo. The loop ends because insert
  // keeps at least half of the slots kEmpty.
  const std::size_t mask = index.slots.size() - 1;
  for (std::size_t i = std::size_t(hash_of(wanted, key == Key::upper)) & mask;; i = (i + 1) & mask) {
    const std::uint32_t at = index.slots[i];
    if (at == kEmpty) return kNone;
    if (at != kGone && key_equals(key, at, wanted)) return at;
  }
}

void DirectoryNames::insert(Index& index, Key key, std::uint32_t at) {
  // Tombstones count as filled, since they lengthen probes as much as entries do. The rebuild
  // drops them: a full 64-slot table with 10 live entries stays at 64 slots, one with 32 live
  // entries grows to 256.
  if ((index.filled + 1) * 2 > index.slots.size()) {
    std::vector<std::uint32_t> old = std::move(index.slots);
    // Starts at 1 for the entry about to go in. The new size is at least four times this count, so
    // the nested inserts below cannot set off another rebuild.
    std::size_t live = 1;
    for (std::uint32_t a : old) live += a != kEmpty && a != kGone;
    std::size_t size = 64;
    while (size < live * 4) size *= 2;
    index.slots.assign(size, kEmpty);
    index.filled = 0;
    for (std::uint32_t a : old)
      if (a != kEmpty && a != kGone) insert(index, key, a);
  }
  const std::size_t mask = index.slots.size() - 1;
  // The key is read from the entry, which must therefore already be in entries_ with its name set.
  std::size_t i = std::size_t(key_hash(key, at)) & mask;
  while (index.slots[i] != kEmpty) i = (i + 1) & mask;
  index.slots[i] = at;
  ++index.filled;
}

void DirectoryNames::erase(Index& index, Key key, std::uint32_t at) {
  if (index.slots.empty()) return;
  const std::size_t mask = index.slots.size() - 1;
  for (std::size_t i = std::size_t(key_hash(key, at)) & mask; index.slots[i] != kEmpty; i = (i + 1) & mask) {
    if (index.slots[i] == at) {
      // Writing kEmpty here would cut off entries that had probed past this slot. `filled` stays
      // as it is, because the slot is still not empty.
      index.slots[i] = kGone;
      return;
    }
  }
}

// Puts entry `at` into the chain of its upper-case form, in byte order.
void DirectoryNames::link_case(std::uint32_t at) {
  const std::uint32_t first = lookup(by_upper_, Key::upper, entries_[at].host_name);
  if (first == kNone) {
    insert(by_upper_, Key::upper, at);
    return;
  }
  // The index holds only the head of a chain, so a smaller name must replace it there. With
  // "readme" present, a new "README" becomes the head and points to "readme".
  if (entries_[at].host_name < entries_[first].host_name) {
    entries_[at].next_case = first;
    erase(by_upper_, Key::upper, first);
    insert(by_upper_, Key::upper, at);
    return;
  }
  std::uint32_t p = first;
  while (entries_[p].next_case != kNone && entries_[entries_[p].next_case].host_name < entries_[at].host_name)
    p = entries_[p].next_case;
  entries_[at].next_case = entries_[p].next_case;
  entries_[p].next_case = at;
}

bool DirectoryNames::taken(const std::string& dos_name) const {
  // by_dos_ also keeps the names of entries that went away, which is what makes a used alias stay
  // spent.
  return lookup(by_dos_, Key::dos, dos_name) != kNone || reserved_.count(dos_name) != 0;
}

namespace {

// The group of aliases a name takes its number in: up to 6 valid characters
// of the part before its last dot ("_" when none), and up to 3 of its last
// extension.
struct AliasGroup {
  std::string base, ext;
  std::string key() const { return base + "." + ext; }
};

AliasGroup alias_group(std::string_view name) {
  name.remove_prefix(std::min(name.find_first_not_of('.'), name.size()));
  const std::size_t dot = name.rfind('.');
  AliasGroup g{valid_upper(name.substr(0, dot), 6),
               dot == std::string_view::npos ? std::string() : valid_upper(name.substr(dot + 1), 3)};
  if (g.base.empty()) g.base = "_";
  return g;
}

// Number `number` of a group: the base shrinks so that base, "~" and the
// number stay within 8 characters.
std::string alias_of(const AliasGroup& g, int number) {
  const std::string tail = "~" + std::to_string(number);
  std::string alias = g.base.substr(0, std::min<std::size_t>(g.base.size(), 8 - tail.size())) + tail;
  if (!g.ext.empty()) alias += "." + g.ext;
  return alias;
}

// The number of an alias (the digits after its last "~"), 0 for none.
int alias_number(std::string_view dos_name) {
  const std::string_view name = dos_name.substr(0, dos_name.find('.'));
  const std::size_t tilde = name.rfind('~');
  if (tilde == std::string_view::npos || tilde + 1 == name.size()) return 0;
  int number = 0;
  for (const char c : name.substr(tilde + 1)) {
    if (c < '0' || c > '9') return 0;
    number = number * 10 + (c - '0');
  }
  return number;
}

}  // namespace

// A valid 8.3 host name that holds its own upper-case form as its DOS name.
bool DirectoryNames::own_name(const Entry& e) {
  return !is_dot_entry(e.host_name) && is_short_name(e.host_name) && e.dos_name == ascii_upper(e.host_name);
}

DirectoryNames::DirectoryNames(std::vector<std::string> host_names) {
  std::sort(host_names.begin(), host_names.end());
  host_names.erase(std::unique(host_names.begin(), host_names.end()), host_names.end());
  const auto count = std::uint32_t(host_names.size());
  for (std::string& h : host_names) entries_.push_back(Entry{std::move(h), {}, true, kNone});
  present_ = count;
  std::size_t slots = 64;
  while (slots < std::size_t(count) * 4) slots *= 2;
  for (Index* index : {&by_host_, &by_dos_, &by_upper_}) index->slots.assign(slots, kEmpty);
  for (std::uint32_t i = 0; i < count; ++i) {
    insert(by_host_, Key::host, i);
    link_case(i);  // in byte order, so each joins the end of its chain
  }
  // Every valid 8.3 host name reserves its upper-case form, even when it has
  // to take an alias itself because another name differs from it only in
  // case; all of them before any alias is handed out.
  for (std::uint32_t i = 0; i < count; ++i) {
    Entry& e = entries_[i];
    if (is_dot_entry(e.host_name)) {
      e.dos_name = e.host_name;
    } else if (is_short_name(e.host_name)) {
      const bool alone = e.next_case == kNone && lookup(by_upper_, Key::upper, e.host_name) == i;
      if (!alone) {
        reserved_.insert(ascii_upper(e.host_name));
        continue;
      }
      e.dos_name = ascii_upper(e.host_name);
    } else {
      continue;
    }
    insert(by_dos_, Key::dos, i);
  }
  // Aliases in byte order of the host names. Within a group the numbers
  // grow with the names, so each group goes on from its last number: every
  // number below it is taken (by the group or by a name before).
  for (std::uint32_t i = 0; i < count; ++i) {
    Entry& e = entries_[i];
    if (!e.dos_name.empty()) continue;
    const AliasGroup g = alias_group(e.host_name);
    Group& group = groups_[g.key()];
    int number = group.top + 1;
    while (taken(alias_of(g, number))) ++number;
    e.dos_name = alias_of(g, number);
    group = Group{i, number, group.members + 1};
    insert(by_dos_, Key::dos, i);
  }
}

std::string DirectoryNames::dos_name_of(std::string_view host_name) const {
  const std::uint32_t at = find_host(host_name);
  return at == kNone ? std::string() : entries_[at].dos_name;
}

const std::string* DirectoryNames::host_of_dos(std::string_view dos_name) const {
  const std::uint32_t at = lookup(by_dos_, Key::dos, dos_name);
  return at == kNone ? nullptr : &entries_[at].host_name;
}

const std::string* DirectoryNames::first_case_match(std::string_view name) const {
  const std::uint32_t at = lookup(by_upper_, Key::upper, name);
  return at == kNone ? nullptr : &entries_[at].host_name;
}

std::vector<std::string> DirectoryNames::present_names() const {
  std::vector<std::string> names;
  names.reserve(present_);
  for (const Entry& e : entries_)
    if (e.present) names.push_back(e.host_name);
  return names;
}

void DirectoryNames::rebuild(std::vector<std::string> host_names) {
  *this = DirectoryNames(std::move(host_names));
}

void DirectoryNames::append(Entry e) {
  const auto at = std::uint32_t(entries_.size());
  entries_.push_back(std::move(e));
  insert(by_dos_, Key::dos, at);
  insert(by_host_, Key::host, at);
  link_case(at);
  ++present_;
}

// The table a fresh reading of the directory would make, with one name more.
// Most additions change no other name, and are made in place:
//  - a valid 8.3 name with no case twin takes its own form, unless an alias
//    holds it (an alias never equals a host name's form);
//  - another name that sorts after every member of its alias group takes
//    the group's next number that is free, unless that number is held by a
//    name that sorts after it (its number would move).
// Anything else (a case twin, a name in the middle of its group) renames
// others: the table is made afresh.
void DirectoryNames::add(const std::string& host_name) {
  if (contains(host_name)) return;
  if (is_dot_entry(host_name)) {
    append(Entry{host_name, host_name, true, kNone});
    return;
  }
  const auto afresh = [&] {
    std::vector<std::string> names = present_names();
    names.push_back(host_name);
    rebuild(std::move(names));
  };
  if (is_short_name(host_name)) {
    std::string form = ascii_upper(host_name);
    if (first_case_match(host_name) != nullptr || lookup(by_dos_, Key::dos, form) != kNone) return afresh();
    append(Entry{host_name, std::move(form), true, kNone});
    return;
  }
  const AliasGroup g = alias_group(host_name);
  Group& group = groups_[g.key()];
  if (group.last != kNone && host_name < entries_[group.last].host_name) return afresh();
  for (int number = group.top + 1;; ++number) {
    std::string alias = alias_of(g, number);
    if (reserved_.count(alias) != 0) continue;
    const std::uint32_t holder = lookup(by_dos_, Key::dos, alias);
    if (holder != kNone) {
      const Entry& h = entries_[holder];
      if (own_name(h) || h.host_name < host_name) continue;  // taken before this name
      return afresh();
    }
    group = Group{std::uint32_t(entries_.size()), number, group.members + 1};
    append(Entry{host_name, std::move(alias), true, kNone});
    return;
  }
}

// The table a fresh reading would make without the name. In place when no
// other name changes: a dot entry, an own 8.3 name that no alias could take
// (it has no "~"), or the only member of an alias group when its number is
// a single digit (such an alias is no other group's to take); otherwise
// afresh.
void DirectoryNames::remove(std::string_view host_name) {
  const std::uint32_t at = find_host(host_name);
  if (at == kNone) return;
  Entry& e = entries_[at];
  bool in_place = is_dot_entry(e.host_name) || (own_name(e) && e.dos_name.find('~') == std::string::npos);
  if (!in_place && !is_short_name(e.host_name)) {
    const auto group = groups_.find(alias_group(e.host_name).key());
    const int number = alias_number(e.dos_name);
    if (group != groups_.end() && group->second.last == at && group->second.members == 1 && number < 10) {
      groups_.erase(group);
      in_place = true;
    }
  }
  if (!in_place) {
    std::vector<std::string> names;
    names.reserve(present_);
    for (const Entry& other : entries_)
      if (other.present && other.host_name != host_name) names.push_back(other.host_name);
    rebuild(std::move(names));
    return;
  }
  erase(by_host_, Key::host, at);
  erase(by_dos_, Key::dos, at);
  const std::uint32_t first = lookup(by_upper_, Key::upper, e.host_name);
  if (first == at) {
    erase(by_upper_, Key::upper, at);
    if (e.next_case != kNone) insert(by_upper_, Key::upper, e.next_case);
  } else {
    std::uint32_t p = first;
    while (p != kNone && entries_[p].next_case != at) p = entries_[p].next_case;
    if (p != kNone) entries_[p].next_case = e.next_case;
  }
  e.next_case = kNone;
  e.present = false;
  --present_;
}

void DirectoryNames::update_to(std::vector<std::string> host_names) { rebuild(std::move(host_names)); }

std::uint16_t dos_time_word(const CalendarTime& t) {
  if (t.year < 1980) return 0;
  if (t.year > 2107) return std::uint16_t(23 * 2048 + 59 * 32 + 29);
  // Seconds are halved to fit five bits, so odd ones round down: 13:45:31 gives 26624 + 1440 + 15
  // = 28079, read back as 13:45:30.
  return std::uint16_t(t.hour * 2048 + t.minute * 32 + t.second / 2);
}

std::uint16_t dos_date_word(const CalendarTime& t) {
  if (t.year < 1980) return std::uint16_t(1 * 32 + 1);
  // Seven bits of year end at 1980 + 127 = 2107. Both functions clamp on the year alone, so the
  // two words of one time agree.
  if (t.year > 2107) return std::uint16_t(127 * 512 + 12 * 32 + 31);
  return std::uint16_t((t.year - 1980) * 512 + t.month * 32 + t.day);
}

}  // namespace tavir::host
