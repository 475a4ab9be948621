// list_select: a table of strings as a paged, lettered list; returns the
// chosen index.
//
// list_select(state, items, count, rows, top, left, after_choice,
//             after_cancel, save_background, level, index, screen, colours,
//             status)
//   items            items[1..count] are the list (slot 0 is not used),
//                    shown as they are
//   rows             rows per page; a list that fits on one page is exactly
//                    as tall as its entries
//   top, left        the list takes rows top + 1 .. and columns left + 1 to
//                    left + width + 4, width = the longest entry
//   after_choice,    what is done on leaving (after_cancel when cancelled):
//   after_cancel       1 restore the area saved in slot `level`, free it
//                      0 the chosen entry stays drawn in colour 5 on 2 (not
//                        for a cancel)
//                     -1 the interface colours become 7 on 8 (ui_fg, ui_bg)
//                        and the screen is cleared (graphics: colour 0)
//                      any other value: the list area is blanked, 0 on 0
//   save_background  non-zero: save the area under the list first, in slot
//                    `level` (0..9) of the save tables of ProgramState;
//                    nested lists stack their slots one after another
//   index            entry the cursor starts on, 1..count; 0 only performs
//                    after_cancel (remove a list left on screen) and gives 0
//   screen           -9..-1 graphics (cells of 8 x 14), 0..3 text page; it
//                    must fit the video mode
//   colours          "" or 5 bytes of codes 1..14 for the colour slots:
//                    1 background (3), 2 cursor, blanks and the background
//                    of a chosen entry (4), 3 entry text (10), 4 row letters
//                    (1), 5 a chosen entry left on screen (14)
//
// Row r of a page: a blank and the letter 64 + r at column left + 1, the
// wait_event cursor at left + 3, the entry from left + 4, the scroll column
// left + width + 4 blank.
//
// Keys: a row letter chooses that row (one beyond the page beeps), also when
// typed as the Cyrillic letter of its key on a Russian layout; Enter the
// cursor row; Esc cancels; Up and Down move and wrap within the page; PgUp
// goes to the previous page, row 1; PgDn to the next, on the row it leaves
// (which wraps to row 1 on a shorter last page); Home and End go to the
// first and the last entry of the list; other keys beep (999 Hz, one tick).
// Mouse: left click on a row chooses it, right click cancels; on the scroll
// column the left button pages up and the right one down, and while the
// pointer rests there it shows character 18 (a list of several pages).
// Buttons act when all are up again, on every button seen down since the
// press: both together do nothing. The wheel pages (up = PgUp). Without a
// mouse (state.mouse_present 0) the list works with the keyboard alone.
//
// status (the checks run in this order, before anything is drawn):
//   1..count the chosen entry
//      0     cancelled, or a call with index 0
//    -12     the save tables are not indexed as ProgramState declares them
//            (fixed-size tables make it impossible; kept for the callers)
//     -1     after_cancel is 0
//     -2     count < 1, or items without slots 1..count
//     -3     index < 0 or index > count
//     -4     rows < 1 or rows > 26 (no row letter past "Z"), top < 0, or
//            top + rows beyond the screen (25 text rows, 34 graphics rows)
//     -5     left < 0, width + left > 76, or width < 2
//     -6     screen outside -9..3, or not of the video mode
//     -7     colours neither empty nor 5 codes 1..14
//     -8     level outside 0..9 while a save or a restore is asked for
//     -9     a restore (exit action 1) without a save in this call, and slot
//            `level` holds nothing
//    -10     the save table has no room: its last index minus the slot's
//            start is below (width + 4) * rows words (text) or 28 times that
//            (graphics, four pixels a word): a graphics save never fits
//    -11     a save into a slot that holds one already
//   -100     the mouse set-up failed (the list stays drawn, a save made in
//            this call is restored and its slot freed first)
//
// Example (the files of a directory at rows 4.., column 2.., blanked after):
//   std::int16_t chosen = 0;
//   list_select(state, names, count, 10, 3, 1, -2, -2, 0, 0, 1, -1, "", chosen);
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tavir {

struct ProgramState;

inline constexpr std::int16_t kListMouseFailed = -100;

void list_select(ProgramState& state, std::span<const std::string> items, std::int16_t count,
                 std::int16_t rows, std::int16_t top, std::int16_t left, std::int16_t after_choice,
                 std::int16_t after_cancel, std::int16_t save_background, std::int16_t level,
                 std::int16_t index, std::int16_t screen, const std::string& colours,
                 std::int16_t& status);

}  // namespace tavir
