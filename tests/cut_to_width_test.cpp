// cut_to_width: a text that fits stays whole, a longer one shows the mark
// in the cell at the cut, in its middle or at its start.
#include "screen/cut_to_width.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace tavir {
namespace {

TEST(CutToWidth, FitsWholeOrShowsTheMarkWhereItIsCut) {
  const std::string numbered = "holiday photo from the summer of twenty twenty-six number 00042.bmp";
  const struct {
    std::string text;
    std::size_t width;
    CutKeep keep;
    std::string shown;
  } rows[] = {
      {"holiday.bmp", 11, CutKeep::middle, "holiday.bmp"},  // exactly the width: no mark
      {"holiday.bmp", 11, CutKeep::end, "holiday.bmp"},
      {"holiday.bmp", 10, CutKeep::middle, "holi~y.bmp"},  // the end keeps half, the start the rest
      {"holiday.bmp", 9, CutKeep::middle, "holi~.bmp"},
      {numbered, 41, CutKeep::middle, "holiday photo from t~six number 00042.bmp"},
      {"holiday.bmp", 10, CutKeep::end, "~liday.bmp"},
      {"holiday.bmp", 2, CutKeep::middle, "~p"},
      {"holiday.bmp", 1, CutKeep::middle, "~"},
      {"holiday.bmp", 1, CutKeep::end, "~"},
      {"holiday.bmp", 0, CutKeep::middle, ""},
      {"", 0, CutKeep::end, ""},
  };
  for (const auto& row : rows) {
    std::string cells = row.text;
    cut_to_width(cells, row.width, row.keep);
    EXPECT_EQ(cells, row.shown) << row.text << " in " << row.width;
    EXPECT_EQ(cells.size(), std::min(row.width, row.text.size()));
  }
}

}  // namespace
}  // namespace tavir
