// file_dialog: the user edits a path or mask, picks a file from a list of
// the matching files and the subdirectories, moves through directories, and
// gets the chosen full path.
//
// file_dialog(state, kind, path, options, backup, is_new, status)
//   kind     negative (the source) or positive (the target): which
//            remembered list position is used; 0 is refused
//   path     in: the start path or mask; out, on success only: the chosen
//            full path, e.g. "C:\WORK\IMG\a.bmp". Host text: names as the
//            host holds them (UTF-8), "C:\WORK\кот.dib"
//   options  23 bytes, each a signed option (state.dialog_options), or 28:
//            bytes 24..28 are then the list colours (list_select)
//              1 screen (-1: graphics)     2, 3 input line bg, fg
//              4, 5 input line row, column
//              6 input width |w| (63); negative: the field starts with
//                `path`, positive: empty. The field scrolls over a path of
//                any length the host takes (edit_host_line: one cell a
//                character, in code page 866).
//              7..13 list rows, top, left, after_choice, after_cancel,
//                save_background, level (list_select)
//              14, 15 remembered list position for a negative / positive
//                kind (1..127; rewritten on success, 128 and up as 1)
//              16 entry format of the listings (1: the 12-character name)
//              17, 18 low and high byte of the file listing's flags
//              19 non-zero: choosing a file lists again instead of ending
//              20 subdirectories: negative before the files, positive
//                after them, 0 not listed
//              21, 22 most files and most subdirectories listed (at least
//                1 and 0); 127 means no limit (up to 32767 entries)
//              23 non-zero: a read-only file is refused
//   backup   non-zero (negative kind only): an existing chosen file is first
//            renamed to the same name with ".bak" (an old .bak is deleted);
//            set to 0 when that is not possible (the dialog still succeeds)
//   is_new   -1 when the chosen name does not exist yet, else 0
//   status   -1 success; 0 the user gave an empty path; 1 the directory
//            cannot be completed or listed (also a new name where a
//            positive kind cannot create it); 2 a volume label, or a
//            read-only file while option 23 is non-zero; 3 a mask
//            matched nothing, or no parent directory; 4 kind 0, options
//            shorter than 23 or with option 21 < 1 or 22 < 0, or an input
//            line the editor refuses; 5 the memory reserve ran out (a
//            path split or a listing not run) or the list widget failed
//
// The flow, one step after the other:
//  1. The input line, with the caller's `path` each time; an empty line
//     ends the dialog (0). "/" typed means "\"; "." and ".." components are
//     resolved.
//  2. The path splits into its directory and its last component. Every
//     directory is taken by its DOS name ("My Pictures" is MYPICT~1). A last
//     component that is a DOS name or mask is taken in the DOS case ("PIC.BMP"
//     is pic.bmp); any other (a long, blank-holding or Cyrillic host name,
//     a mask over such names) as typed, as the batch run takes it.
//  3. The list: the files the mask matches (a host name: the file it names),
//     merged with the subdirectories (hidden ones, names starting with "."
//     on the host, left out; "." and ".." kept), from one search of the
//     directory (directory_listing.h). A file whose host name is not its
//     8.3 name shows the host name behind its entry, in code page 866; one
//     too long for the list's edge is cut in its middle, keeping its end
//     (its last characters and the extension), the cut shown by "~".
//  4. A name without wild cards that matches no file is a new file, as
//     typed, unless it names a directory (also "C:\IMG\", "." and ".."): the
//     dialog then moves there and lists it with the last component of the
//     caller's `path`.
//  5. Choosing a directory moves into it ("." stays, ".." goes up with the
//     cursor on the directory just left) and lists it with the same mask;
//     choosing a file ends the dialog with its 8.3 name. Esc in the list goes
//     back to the input line (step 1), so every step answers Esc.
//
// Example (the source of an operation: every BMP of the current directory):
//   std::string path = "C:\\WORK\\*.bmp";
//   std::int16_t backup = 0, is_new = 0;
//   DialogStatus status{};
//   file_dialog(state, -1, path, state.dialog_options, backup, is_new, status);
//   // status DialogStatus::done: path == "C:\\WORK\\a.bmp"
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavir {

struct ProgramState;

// The options by name: each is its position (from 1) in the option string.
enum class DialogOption : std::size_t {
  screen = 1,
  input_bg = 2,
  input_fg = 3,
  input_row = 4,
  input_column = 5,
  input_width = 6,
  list_rows = 7,
  list_top = 8,
  list_left = 9,
  after_choice = 10,
  after_cancel = 11,
  save_background = 12,
  level = 13,
  source_position = 14,  // remembered for a negative kind
  target_position = 15,  // remembered for a positive kind
  entry_format = 16,
  flags_low = 17,
  flags_high = 18,
  list_again = 19,
  directories = 20,
  most_files = 21,
  most_directories = 22,
  refuse_read_only = 23,
};
inline constexpr std::size_t kDialogOptionCount = 23;

// The byte of an option in an option string (at least 23 bytes).
inline char& option_byte(std::string& options, DialogOption option) {
  return options[std::size_t(option) - 1];
}

// The status words above, by name; the values are the words themselves
// (the menu's messages go by them). Word 5 has two causes and one meaning
// for the caller ("Memory error"): `memory` where the memory reserve ran
// out (a path split or a directory listing not run), `list_failed` where
// the list widget refused to run.
enum class DialogStatus : std::int16_t {
  done = -1,
  cancelled = 0,
  bad_path = 1,
  bad_attributes = 2,
  bad_name = 3,
  bad_arguments = 4,
  memory = 5,
  list_failed = memory,
};

void file_dialog(ProgramState& state, std::int16_t kind, std::string& path, std::string& options,
                 std::int16_t& backup, std::int16_t& is_new, DialogStatus& status);

}  // namespace tavir
