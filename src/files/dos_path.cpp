/*
 * Completes a typed path into directory, name and extension and checks the result against the 8.3
 * rules. split_path cuts the text at name_start, has current_directory supply the drive and any
 * missing leading directories, then passes both halves through check_name. Nothing is kept between
 * calls; a failure travels in the status word, and the first one found is the one reported.
 */
#include "files/dos_path.h"

#include <cstddef>
#include <string_view>

#include "platform/text/dos_chars.h"

namespace tavir {

namespace {

constexpr std::string_view kWildCards = "*?";

struct ErrorStatus {
  int dos_error;
  PathStatus status;
};
constexpr ErrorStatus kErrorStatus[] = {
    {3, PathStatus::not_found},
    {5, PathStatus::access_denied},
    {15, PathStatus::invalid_drive},
    {17, PathStatus::not_same_device}};

// Expects a nonzero code: 0 is not in the table and would come back as other_error, so callers
// test for success first.
PathStatus status_of_error(int dos_error) {
  for (const ErrorStatus& row : kErrorStatus) {
    if (row.dos_error == dos_error) return row.status;
  }
  return PathStatus::other_error;
}

// Besides the name characters, a path holds the dots of extensions and the
// backslashes between its names.
bool is_path_char(char c) { return is_dos_name_char(c) || c == '.' || c == '\\'; }

}  // namespace

void current_directory(Platform& pc, std::int16_t drive, std::string& path, PathStatus& status) {
  status = PathStatus::not_run;
  if (drive < 0) {
    status = PathStatus::access_denied;
    return;
  }
  FileSystem& files = pc.files();
  std::string text;
  const int error = files.current_directory(drive, text);
  if (error != 0) {
    status = status_of_error(error);
    return;
  }
  const char letter =
      drive > 0 ? static_cast<char>(drive + 64) : static_cast<char>('A' + files.current_drive());
  path = std::string(1, letter) + ":\\" + text;
  // At the root the text is empty and "C:\" already ends in a backslash; "WORK" gives "C:\WORK",
  // which still needs one.
  if (path.size() > 3) path += '\\';
  path = ascii_upper(path);
  status = PathStatus::ok;
}

std::size_t name_start(std::string_view path) {
  const std::size_t slash = path.rfind('\\');
  if (slash != std::string_view::npos) return slash + 1;
  return path.size() >= 2 && path[1] == ':' ? 2 : 0;
}

// `path` is read again after `name` is written, so the two must not be the same string. For
// "c:img\pic.jpeg", start is 6 and first is 2, giving "IMG\", "pic" and ".jpe".
void split_path(Platform& pc, const std::string& path, std::string& directory,
                std::string& name, std::string& extension, PathStatus& status) {
  status = PathStatus::not_run;
  // Indices from 0: `start` is where the last component begins, `first` where
  // the directory part begins (after a drive "X:").
  const std::size_t start = name_start(path);
  std::size_t first = 0;
  std::int16_t drive = 0;
  if (path.size() >= 2 && path[1] == ':') {
    // A drive character below "@" gives a negative drive, refused as "access
    // denied" by current_directory; "@" itself means the current drive.
    drive = static_cast<std::int16_t>(static_cast<unsigned char>(ascii_upper(path[0])) - 64);
    first = 2;
  }
  name = ascii_lower(std::string_view(path).substr(start));
  directory = start > first ? ascii_upper(std::string_view(path).substr(first, start - first)) : "";

  std::string current;
  current_directory(pc, drive, current, status);
  // A rooted directory takes only the "C:" of the current one. If the lookup failed, `current` is
  // empty and the outputs hold just the typed parts.
  if (!directory.empty() && directory[0] == '\\') {
    directory = current.substr(0, 2) + directory;
  } else {
    directory = current + directory;
  }
  directory = ascii_upper(directory);

  extension = ".";
  const std::size_t dot = name.find('.');
  if (dot != std::string::npos) {
    // Cut before the name check, so PICTURE.JPEG passes as picture.jpe.
    extension = name.substr(dot, 4);
    name.resize(dot);
  }
  if (status != PathStatus::ok) return;
  if (check_name(3, directory) == 0) {
    status = PathStatus::bad_name;
    return;
  }
  // An empty name passes as ".", so a path ending in a backslash keeps status ok.
  if (check_name(0, name + extension) == 0) status = PathStatus::bad_name;
}

std::int16_t check_name(std::int16_t mode, const std::string& text) {
  if (text.find("\\\\") != std::string::npos || text.find("..") != std::string::npos) return 0;
  bool wild_cards = false;
  std::size_t first = 0;  // index of the first character checked
  if (mode == 0) {
    if (text.find('\\') != std::string::npos) return 0;
    const std::size_t dot = text.find('.');
    if (dot != std::string::npos) {
      if (dot > 8) return 0;
      if (text.size() - dot - 1 > 3) return 0;
      if (text.find('.', dot + 1) != std::string::npos) return 0;
    } else if (text.size() > 8) {
      return 0;
    }
    wild_cards = true;
  } else if (mode > 1) {
    // Mode 3 starts at index 2, past the drive's colon, which is_path_char would refuse. A text no
    // longer than that has nothing left to check and is valid.
    first = static_cast<std::size_t>(mode - 1);
  }
  for (std::size_t i = first; i < text.size(); ++i) {
    const char c = text[i];
    const bool allowed = is_path_char(c) || (wild_cards && kWildCards.find(c) != std::string_view::npos);
    if (!allowed) return 0;
  }
  return -1;
}

}  // namespace tavir
