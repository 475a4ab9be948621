// interactive_menu: the whole interactive mode (started with an empty command
// line). It never returns: the program ends through the exit screen, when the
// source dialog is cancelled or after Alt+X (enabled during the whole mode;
// during an operation it stops it as Esc does, and the exit screen follows
// once the target is finished).
//
// The screen (640 x 480, 16 colours; rows and columns of put_text, from 1):
//   row 2   "Введите имя исходного файла:"        ui_fg on ui_bg
//   row 3   the source path (the source dialog's input line; its list from
//           row 4), one cell a character in code page 866; a path longer
//           than 79 characters shows its rightmost 79
//   row 4   "Укажите тип операции:", the choice cursor at column 23
//   rows 5..11  the menu: "/" reduce, "*" enlarge, "-" format change,
//           "^" cut, "V" view, "S" scroll, "C" cancel; a click on columns
//           2..4 of a row (judged where the button went down) chooses it
//   column 40 of rows 5..8  the prompts of the chosen operation
//   row 13  "Введите имя конечного файла:" (the target dialog on row 14)
//   row 33  progress; row 34 messages
//
// One cycle: A clear the screen; B source dialog (kind -1, the current
// directory + "*.bmp", option 23 = 0: read-only sources are fine); C write
// the path and the menu; D choice and prompts (Enter = "V", Esc = "C";
// rejected answers go back to D silently); E, F target dialog (kind 1, the
// source's directory and name + ".dib", option 23 = 1; for a source whose
// host name is no 8.3 name, its host name with ".dib", as the batch run
// names targets), then process_file_list with the one file; back to A.
//
// Dialog statuses: 1 "Bad path or access error", 2 "Bad file attributes",
// 3 "Bad file name", 5 "Memory error" (each with show_message, then the
// dialog again). The source dialog ends the program through the exit screen
// on 0 (cancelled, or an empty line), 4 and 5; a name that does not exist
// shows "Bad file name" and asks again. The target dialog starts a new cycle
// on 0 and 4.
//
// With a Russian keyboard layout the same physical keys choose too: м = V,
// ы = S, с = C, and н = Y for the yes/no answers (either case).
#pragma once

namespace tavir {

struct ProgramState;

[[noreturn]] void interactive_menu(ProgramState& state);

}  // namespace tavir
