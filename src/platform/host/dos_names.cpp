#include "platform/host/dos_names.h"

#include <algorithm>
#include <set>

namespace tavir::host {
namespace {

// Characters a DOS name may hold (besides the one dot).
bool valid_char(unsigned char c) {
  static constexpr std::string_view kAllowed = "!#$%&'()-0123456789@ABCDEFGHIJKLMNOPQRSTUVWXYZ^_`{}~";
  if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
  return kAllowed.find(char(c)) != std::string_view::npos;
}

std::string valid_upper(std::string_view text, std::size_t limit) {
  std::string out;
  for (unsigned char c : text) {
    if (out.size() == limit) break;
    if (valid_char(c)) out += char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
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
  return upper(out);
}

}  // namespace

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return out;
}

bool is_short_name(std::string_view name) {
  if (name == "." || name == "..") return true;
  const std::size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (dot != std::string_view::npos && ext.empty()) return false;
  for (unsigned char c : base)
    if (!valid_char(c)) return false;
  for (unsigned char c : ext)
    if (!valid_char(c)) return false;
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
  std::vector<NamedEntry> out;
  out.reserve(host_names.size());
  std::set<std::string> taken;
  std::vector<std::size_t> need_alias;
  for (const std::string& h : host_names) {
    out.push_back({h, {}});
    const std::string u = upper(h);
    if (is_short_name(h) && taken.insert(u).second) {
      out.back().dos_name = u;
    } else {
      need_alias.push_back(out.size() - 1);
    }
  }
  for (std::size_t index : need_alias) {
    const std::string& h = out[index].host_name;
    const std::size_t dot = h.rfind('.');
    std::string base = valid_upper(dot == std::string::npos ? std::string_view(h) : std::string_view(h).substr(0, dot), 8);
    std::string ext = dot == std::string::npos ? std::string() : valid_upper(std::string_view(h).substr(dot + 1), 3);
    if (base.empty()) std::swap(base, ext);  // ".profile" -> PROFIL~1
    if (base.empty()) base = "_";
    for (int number = 1;; ++number) {
      const std::string tail = "~" + std::to_string(number);
      std::string alias = base.substr(0, std::min<std::size_t>(6, 8 - tail.size())) + tail;
      if (!ext.empty()) alias += "." + ext;
      if (taken.insert(alias).second) {
        out[index].dos_name = alias;
        break;
      }
    }
  }
  return out;
}

}  // namespace tavir::host
