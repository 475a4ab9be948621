// The shades-of-gray format change ("-" with the trailing "/") for 24-, 8-
// and 4-bit sources, against the plain reference and values worked out by hand.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/bmp_fixture.h"
#include "support/convert_reference.h"

namespace tavir::test {
namespace {

// Program and reference: the same bytes behind the header and progress values.
Image expect_gray_as_reference(const Image& source, const std::string& keys = "") {
  // The same keys go to the reference and the program, so a run stopped by a key is compared with
  // a reference stopped by the same key.
  const Conversion want = reference_gray(source, keys);
  const ProgramRun run = run_format_change(source, true, keys);
  EXPECT_EQ(run.percents, as_written(want.percents));
  // Checked first because begin() + 54 below would lie past the end of a shorter file.
  if (run.target.size() < 54) {
    ADD_FAILURE() << "no target header";
    return {};
  }
  // With both end iterators given, std::equal also fails on a missing or surplus byte.
  EXPECT_TRUE(std::equal(run.target.begin() + 54, run.target.end(), want.body.begin(), want.body.end()));
  Image target = decode(run.target, !keys.empty());
  EXPECT_EQ(target.bits, source.bits == 4 ? 4 : 8);
  return target;
}

// Entry q is gray q, so with this table a pixel's index is its gray value.
std::vector<std::uint32_t> gray_ramp() {
  std::vector<std::uint32_t> ramp;
  for (int q = 0; q < 256; ++q) ramp.push_back(rgb(q, q, q));
  return ramp;
}

int formula_gray(std::uint32_t c) { return reference_gray_value(red(c), green(c), blue(c)); }

TEST(ConvertGray, TwentyFourBitsBecomeTheGrayRamp) {
  // Widths 1 to 4 already give every row padding from 0 to 3 bytes, in the 24-bit source and in
  // the 8-bit target.
  for (int w : {1, 2, 3, 4, 5, 7}) {
    SCOPED_TRACE("width " + std::to_string(w));
    Image source = patterned(w, 6, 24, 51);
    // Column 0 is the only one that exists at width 1.
    source.set(0, 0, rgb(255, 0, 0));
    source.set(0, 1, rgb(0, 255, 0));
    source.set(0, 2, rgb(0, 0, 255));
    source.set(0, 3, rgb(255, 255, 255));
    const Image target = expect_gray_as_reference(source);
    EXPECT_EQ(target.palette, gray_ramp());
    for (int r = 0; r < 6; ++r)
      for (int x = 0; x < w; ++x) ASSERT_EQ(int(target.get(x, r)), formula_gray(source.get(x, r)));
    // The pure colours add up to 84 + 142 + 28 = 254 but white gives 255, so fractions must be
    // dropped from the sum, not per channel.
    EXPECT_EQ(target.get(0, 0), 84u);
    EXPECT_EQ(target.get(0, 1), 142u);
    EXPECT_EQ(target.get(0, 2), 28u);
    EXPECT_EQ(target.get(0, 3), 255u);
    EXPECT_EQ(run_format_change(source, true).percents, row_percents(6));
  }
}

TEST(ConvertGray, GrayImageKeepsEveryValue) {
  Image source(256, 2, 24);
  for (int v = 0; v < 256; ++v) {
    source.set(v, 0, rgb(v, v, v));
    // Row 1 runs backwards, so a value is also tried at the mirrored column.
    source.set(255 - v, 1, rgb(v, v, v));
  }
  const Image target = expect_gray_as_reference(source);
  for (int v = 0; v < 256; ++v) {
    EXPECT_EQ(target.get(v, 0), std::uint32_t(v));
    EXPECT_EQ(target.get(255 - v, 1), std::uint32_t(v));
  }
}

TEST(ConvertGray, EightBitsStayEightBitsAndASecondRunChangesNothing) {
  Image source = patterned(13, 5, 8, 53);
  source.palette[9] |= 0xff000000u;  // a fourth byte is not red
  // Makes sure that at least one pixel uses the altered entry.
  source.set(3, 2, 9);
  const Image once = expect_gray_as_reference(source);
  EXPECT_EQ(once.palette, gray_ramp());
  for (int r = 0; r < 5; ++r)
    for (int x = 0; x < 13; ++x) ASSERT_EQ(int(once.get(x, r)), formula_gray(source.palette[source.get(x, r)] & 0xffffff));
  const Image twice = expect_gray_as_reference(once);
  EXPECT_EQ(twice.palette, once.palette);
  EXPECT_EQ(twice.rows, once.rows);
}

TEST(ConvertGray, FourBitsTakeTheTopFourBitsOfTheGray) {
  for (int w : {1, 2, 7, 8, 9}) {
    SCOPED_TRACE("width " + std::to_string(w));
    Image source = patterned(w, 4, 4, 57);
    source.palette[2] = rgb(255, 255, 255);
    source.palette[5] = rgb(128, 128, 128);
    source.set(0, 0, 2);
    source.set(0, 1, 5);
    // At width 7, byte 3 holds pixel 6 in its high half; the low half belongs to no pixel.
    for (auto& row : source.rows)  // junk behind the last pixel
      if (w % 2 == 1) row[std::size_t(w / 2)] |= 0x0e;
    const Image target = expect_gray_as_reference(source);
    // Entry q is the middle of grays 16q to 16q + 15: white has 255 / 16 = 15, shown as 248, and
    // 128 has 8, shown as 136.
    for (int q = 0; q < 16; ++q) EXPECT_EQ(target.palette[std::size_t(q)], rgb(16 * q + 8, 16 * q + 8, 16 * q + 8));
    EXPECT_EQ(target.palette[target.get(0, 0)], rgb(248, 248, 248));
    EXPECT_EQ(target.palette[target.get(0, 1)], rgb(136, 136, 136));
    for (int r = 0; r < 4; ++r)
      for (int x = 0; x < w; ++x) ASSERT_EQ(int(target.get(x, r)), formula_gray(source.palette[source.get(x, r)]) / 16);
  }
}

TEST(ConvertGray, EscKeepsTheTableAndTheRowsSoFar) {
  // The x must not stop the run; Esc as second key leaves two of the four rows.
  const Image target = expect_gray_as_reference(patterned(5, 4, 24, 59), "x\x1b");
  EXPECT_EQ(target.rows.size(), 2u);
}

}  // namespace
}  // namespace tavir::test
