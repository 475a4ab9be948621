// cut_to_width: a text of code-page-866 cells made to fit a width on the
// screen, visibly. A text longer than `width` cells is cut, and the cell at
// the cut shows kCutMark ("~"), so that two texts that differ only in what
// was cut away never look alike; a text that fits stays as it is.
//
// cut_to_width(cells, width, keep)
//   cells  in/out: the text, one byte a cell
//   width  the cells there are (0: nothing is left)
//   keep   CutKeep::middle: the first and the last cells, the mark between
//          them; the end keeps half the width (rounded down), the start the
//          rest but the mark (a name in a list, whose end tells it from its
//          neighbours: "holiday photo from t~six number 00042.bmp" in 41);
//          CutKeep::end: the last `width` cells, the first of them the mark
//          (a path, whose file name is at its end: "~\My Pictures\кот.bmp")
//
// Example (a path on row 3, columns 2 to 80):
//   std::string cells = utf8_to_cp866(path, '?');
//   cut_to_width(cells, 79, CutKeep::end);
#pragma once

#include <cstddef>
#include <string>

namespace tavir {

inline constexpr char kCutMark = '~';

enum class CutKeep { middle, end };

void cut_to_width(std::string& cells, std::size_t width, CutKeep keep);

}  // namespace tavir
