#include "platform/host/dos_names.h"

#include <algorithm>
#include <map>
#include <set>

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

// The 11-character directory form: name padded to 8, extension to 3.
std::string field_form(std::string_view name, bool pattern) {
  std::string out(11, ' ');
  const std::size_t dot = (name == "." || name == "..") ? std::string_view::npos : name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  auto fill = [&](std::string_view part, std::size_t at, std::size_t width) {
    for (std::size_t i = 0; i < part.size() && i < width; ++i) {
      if (pattern && part[i] == '*') {
        for (std::size_t j = i; j < width; ++j) out[at + j] = '?';
        return;
      }
      out[at + i] = part[i];
    }
  };
  fill(base, 0, 8);
  fill(ext, 8, 3);
  return ascii_upper(out);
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

bool wildcard_match(std::string_view pattern, std::string_view dos_name) {
  const std::string t = field_form(pattern, true);
  const std::string n = field_form(dos_name, false);
  for (std::size_t i = 0; i < 11; ++i)
    if (t[i] != '?' && t[i] != n[i]) return false;
  return true;
}

std::vector<NamedEntry> assign_dos_names(std::vector<std::string> host_names) {
  std::sort(host_names.begin(), host_names.end());
  // Every valid 8.3 host name reserves its upper-case form, even when it has
  // to take an alias itself because another name differs from it only in case.
  std::map<std::string, int> short_forms;
  for (const std::string& h : host_names)
    if (is_short_name(h)) ++short_forms[ascii_upper(h)];
  std::set<std::string> taken;
  for (const auto& [form, count] : short_forms) taken.insert(form);

  std::vector<NamedEntry> out;
  out.reserve(host_names.size());
  for (std::string& h : host_names) {
    std::string dos;
    if (h == "." || h == "..") {
      dos = h;
    } else if (is_short_name(h) && short_forms[ascii_upper(h)] == 1) {
      dos = ascii_upper(h);
    }
    out.push_back({std::move(h), std::move(dos)});
  }
  for (NamedEntry& e : out) {
    if (!e.dos_name.empty()) continue;
    std::string_view name = e.host_name;
    name.remove_prefix(std::min(name.find_first_not_of('.'), name.size()));
    const std::size_t dot = name.rfind('.');
    std::string base = valid_upper(name.substr(0, dot), 6);
    const std::string ext = dot == std::string_view::npos ? std::string() : valid_upper(name.substr(dot + 1), 3);
    if (base.empty()) base = "_";
    for (int number = 1;; ++number) {
      const std::string tail = "~" + std::to_string(number);
      std::string alias = base.substr(0, std::min<std::size_t>(base.size(), 8 - tail.size())) + tail;
      if (!ext.empty()) alias += "." + ext;
      if (taken.insert(alias).second) {
        e.dos_name = std::move(alias);
        break;
      }
    }
  }
  return out;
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
