// dos_path: path splitting, the current directory of a drive, and the DOS
// (8.3) name rules. Strings hold code-page-866 bytes; the name characters and
// the case rule (only a to z and A to Z change) are platform/text/dos_chars.h.
//
// split_path(pc, path, directory, name, extension, status)
//   Completes a file specification as the user types it into
//     directory  drive, ":", "\" and the directory names, each ending in "\",
//                upper case: "C:\" or "C:\IMG\NEW\";
//     name       the last component up to its first ".", lower case;
//     extension  "." and what follows it, cut to 4 characters, lower case;
//                "." alone when the component has no dot.
//   A path without a drive uses the current drive; a directory part that
//   does not begin with "\" is taken below the current directory of the
//   drive. The completed directory and the name are then checked with
//   check_name.
//
// current_directory(pc, drive, path, status)
//   drive 0 = the current drive, 1 = A, 2 = B, 3 = C, ...; path receives the
//   current directory of the drive as "C:\" or "C:\WORK\" (upper case).
//   On a failure path is left as it was.
//
// Status words of both:
//   -1  success
//    0  not run: not enough free memory (never on this machine)
//    1  path not found (DOS error 3)
//    2  access denied (DOS error 5), or a drive below 0 (a drive character
//       with a code below 64 in split_path)
//    3  invalid drive (DOS error 15)
//    4  not the same device (DOS error 17)
//    5  split_path only: the directory or the name fails check_name
//    6  any other DOS error
//
// name_start(path): where the last component (the name or mask) of a path
//   begins, counted from 0: after its last "\", else after a drive "X:",
//   else 0. "C:\IMG\A.BMP" 7, "C:A.BMP" 2, "A.BMP" 0, "C:\IMG\" 7 (an
//   empty name). The part before it is the path's directory as typed.
//
// check_name(mode, text): 0 = invalid, -1 = valid.
//   mode 0: text is a file name: no "\", at most 8 characters before the
//   first ".", at most 3 after it and no second "."; the wild cards "*" and
//   "?" are allowed. Any other mode: text is a directory path checked from
//   position `mode` (counted from 1) on, so mode 3 skips "C:" (a negative
//   mode checks from position 1). Neither may
//   contain "\\" or "..". Allowed characters: those of a DOS name
//   (is_dos_name_char: ! # $ % & ' ( ) - 0-9 @ A-Z ^ _ ` { } ~, letters in
//   either case), "." and "\".
//
// Example (current directory C:\WORK):
//   std::string dir, name, ext;
//   PathStatus status{};
//   split_path(pc, "IMG\\PIC.BMP", dir, name, ext, status);
//   // dir == "C:\\WORK\\IMG\\", name == "pic", ext == ".bmp", status == ok (-1)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace tavir {

// The status words above, by name; the values are the words themselves.
enum class PathStatus : std::int16_t {
  ok = -1,
  not_run = 0,
  not_found = 1,
  access_denied = 2,
  invalid_drive = 3,
  not_same_device = 4,
  bad_name = 5,
  other_error = 6,
};

void split_path(Platform& pc, const std::string& path, std::string& directory,
                std::string& name, std::string& extension, PathStatus& status);

void current_directory(Platform& pc, std::int16_t drive, std::string& path,
                       PathStatus& status);

std::size_t name_start(std::string_view path);

std::int16_t check_name(std::int16_t mode, const std::string& text);

}  // namespace tavir
