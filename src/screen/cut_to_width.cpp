/*
 * Shortens an overlong text in place to exactly `width` cells, mark included.
 */
#include "screen/cut_to_width.h"

namespace tavir {

void cut_to_width(std::string& cells, std::size_t width, CutKeep keep) {
  if (cells.size() <= width) return;
  if (width == 0) {
    cells.clear();
    return;
  }
  if (keep == CutKeep::middle) {
    const std::size_t tail = width / 2;
    // Width 1 gives tail 0 and head 0, so only the mark remains.
    const std::size_t head = width - 1 - tail;
    cells.replace(head, cells.size() - tail - head, 1, kCutMark);
  } else {
    cells.erase(0, cells.size() - width);
    cells.front() = kCutMark;
  }
}

}  // namespace tavir
