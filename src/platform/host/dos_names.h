// DOS 8.3 names on a host file system with long, case-sensitive names.
//
//  - A host name that is a valid 8.3 name keeps it (upper-cased), unless an
//    earlier name (in byte order) already took the same upper-case form.
//  - Every other host name gets a short alias: up to 6 valid characters of
//    the part before its last dot, "~", a number unique within the
//    directory, and up to 3 characters of its last extension
//    ("holiday photo.bmp" -> HOLIDA~1.BMP). Numbers are handed out in byte
//    order of the host names, so the aliases never change between runs.
//  - Wild cards follow find first: "*" fills the rest of the name or of the
//    extension with "?", "?" matches one character or none at the end;
//    matching ignores case.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavir::host {

bool is_short_name(std::string_view name);
std::string upper(std::string_view text);
bool wildcard_match(std::string_view pattern, std::string_view dos_name);

struct NamedEntry {
  std::string host_name;
  std::string dos_name;
};

// DOS names for the entries of one directory ("." and ".." keep theirs).
std::vector<NamedEntry> assign_dos_names(std::vector<std::string> host_names);

}  // namespace tavir::host
