// cut_to_width: a text that fits stays whole, a longer one shows the mark
// in the cell at the cut, at either end.
#include "screen/cut_to_width.h"

#include <gtest/gtest.h>

#include <string>

namespace tavir {
namespace {

TEST(CutToWidth, FitsWholeOrShowsTheMarkWhereItIsCut) {
  const struct {
    std::string text;
    std::size_t width;
    CutKeep keep;
    std::string shown;
  } rows[] = {
      {"holiday.bmp", 11, CutKeep::start, "holiday.bmp"},  // exactly the width: no mark
      {"holiday.bmp", 11, CutKeep::end, "holiday.bmp"},
      {"holiday.bmp", 10, CutKeep::start, "holiday.b~"},
      {"holiday.bmp", 10, CutKeep::end, "~liday.bmp"},
      {"holiday.bmp", 1, CutKeep::end, "~"},
      {"holiday.bmp", 0, CutKeep::start, ""},
      {"", 0, CutKeep::end, ""},
  };
  for (const auto& row : rows) {
    std::string cells = row.text;
    cut_to_width(cells, row.width, row.keep);
    EXPECT_EQ(cells, row.shown) << row.text << " in " << row.width;
  }
}

}  // namespace
}  // namespace tavir
