#include "platform/host/dos_names.h"

#include <algorithm>

#include "platform/text/dos_chars.h"

namespace tavir::host {
namespace {

// The name characters of `text`, upper-cased, up to `limit` of them.
std::string valid_upper(std::string_view text, std::size_t limit) {
  std::string out;
  for (const char c : text) {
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
  if (dot != std::string_view::npos && ext.empty()) return false;
  for (const char c : base)
    if (!is_dos_name_char(c)) return false;
  for (const char c : ext)
    if (!is_dos_name_char(c)) return false;
  return true;
}

std::vector<NamedEntry> assign_dos_names(std::vector<std::string> host_names) {
  const DirectoryNames table(std::move(host_names));
  std::vector<NamedEntry> out;
  out.reserve(table.size());
  for (const DirectoryNames::Entry& e : table.entries()) out.push_back({e.host_name, e.dos_name});
  return out;  // the table was made in byte order
}

namespace {

constexpr std::uint32_t kEmpty = DirectoryNames::kNone;
constexpr std::uint32_t kGone = DirectoryNames::kNone - 1;

char fold(char c) { return ascii_upper(c); }

// FNV-1a, optionally of the upper-case form, with its high bits mixed into
// the low ones that pick the slot.
std::uint64_t hash_of(std::string_view text, bool folded) {
  std::uint64_t h = 14695981039346656037ull;
  for (char c : text) {
    h ^= std::uint8_t(folded ? fold(c) : c);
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
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

bool is_dot_entry(std::string_view name) { return name == "." || name == ".."; }

}  // namespace

std::uint64_t DirectoryNames::key_hash(Key key, std::uint32_t at) const {
  const Entry& e = entries_[at];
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
  const std::size_t mask = index.slots.size() - 1;
  for (std::size_t i = std::size_t(hash_of(wanted, key == Key::upper)) & mask;; i = (i + 1) & mask) {
    const std::uint32_t at = index.slots[i];
    if (at == kEmpty) return kNone;
    if (at != kGone && key_equals(key, at, wanted)) return at;
  }
}

void DirectoryNames::insert(Index& index, Key key, std::uint32_t at) {
  if ((index.filled + 1) * 2 > index.slots.size()) {
    std::vector<std::uint32_t> old = std::move(index.slots);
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
  return lookup(by_dos_, Key::dos, dos_name) != kNone || reserved_.count(dos_name) != 0;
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
  // Aliases in byte order of the host names.
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!entries_[i].dos_name.empty()) continue;
    entries_[i].dos_name = next_alias(entries_[i].host_name);
    insert(by_dos_, Key::dos, i);
  }
}

std::string DirectoryNames::next_alias(std::string_view name) {
  name.remove_prefix(std::min(name.find_first_not_of('.'), name.size()));
  const std::size_t dot = name.rfind('.');
  std::string base = valid_upper(name.substr(0, dot), 6);
  const std::string ext = dot == std::string_view::npos ? std::string() : valid_upper(name.substr(dot + 1), 3);
  if (base.empty()) base = "_";
  // Numbers below the group's next one are all taken, and stay taken.
  int& number = next_number_[base + "." + ext];
  if (number == 0) number = 1;
  for (;; ++number) {
    const std::string tail = "~" + std::to_string(number);
    std::string alias = base.substr(0, std::min<std::size_t>(base.size(), 8 - tail.size())) + tail;
    if (!ext.empty()) alias += "." + ext;
    if (!taken(alias)) {
      ++number;
      return alias;
    }
  }
}

std::string DirectoryNames::dos_name_of(std::string_view host_name) const {
  const std::uint32_t at = find_host(host_name);
  return at == kNone ? std::string() : entries_[at].dos_name;
}

const std::string* DirectoryNames::host_of_dos(std::string_view dos_name) const {
  const std::uint32_t at = lookup(by_dos_, Key::dos, dos_name);
  return at == kNone || !entries_[at].present ? nullptr : &entries_[at].host_name;
}

const std::string* DirectoryNames::first_case_match(std::string_view name) const {
  const std::uint32_t at = lookup(by_upper_, Key::upper, name);
  return at == kNone ? nullptr : &entries_[at].host_name;
}

void DirectoryNames::add(const std::string& host_name) {
  if (contains(host_name)) return;
  const auto at = std::uint32_t(entries_.size());
  Entry e{host_name, {}, true, kNone};
  if (is_dot_entry(host_name)) {
    e.dos_name = host_name;
  } else if (is_short_name(host_name) && first_case_match(host_name) == nullptr) {
    const std::string form = ascii_upper(host_name);
    const std::uint32_t holder = lookup(by_dos_, Key::dos, form);
    if (holder == kNone || !entries_[holder].present) {
      // A name of its own: it takes it back even from an entry that went away.
      if (holder != kNone) erase(by_dos_, Key::dos, holder);
      e.dos_name = form;
    }
  }
  if (e.dos_name.empty()) e.dos_name = next_alias(host_name);
  entries_.push_back(std::move(e));
  insert(by_dos_, Key::dos, at);
  insert(by_host_, Key::host, at);
  link_case(at);
  ++present_;
}

void DirectoryNames::remove(std::string_view host_name) {
  const std::uint32_t at = find_host(host_name);
  if (at == kNone) return;
  Entry& e = entries_[at];
  erase(by_host_, Key::host, at);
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
  e.present = false;  // its DOS name stays in by_dos_: spent
  --present_;
}

void DirectoryNames::update_to(std::vector<std::string> host_names) {
  std::sort(host_names.begin(), host_names.end());
  std::vector<std::string> gone;
  for (const Entry& e : entries_)
    if (e.present && !std::binary_search(host_names.begin(), host_names.end(), e.host_name)) gone.push_back(e.host_name);
  for (const std::string& h : gone) remove(h);
  for (const std::string& h : host_names) add(h);
}

std::uint16_t dos_time_word(const CalendarTime& t) {
  if (t.year < 1980) return 0;
  if (t.year > 2107) return std::uint16_t(23 * 2048 + 59 * 32 + 29);
  return std::uint16_t(t.hour * 2048 + t.minute * 32 + t.second / 2);
}

std::uint16_t dos_date_word(const CalendarTime& t) {
  if (t.year < 1980) return std::uint16_t(1 * 32 + 1);
  if (t.year > 2107) return std::uint16_t(127 * 512 + 12 * 32 + 31);
  return std::uint16_t((t.year - 1980) * 512 + t.month * 32 + t.day);
}

}  // namespace tavir::host
