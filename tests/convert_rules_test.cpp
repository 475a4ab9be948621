// The single colour rules of the format change against their plain
// statements: fixed-table index, gray value, nearest of 16, the rank sort.
#include <gtest/gtest.h>

#include <random>

#include "convert/colour.h"
#include "convert/convert_steps.h"
#include "support/convert_reference.h"

namespace tavir {
namespace {

using test::reference_fixed_index;
using test::reference_gray_value;
using test::rgb;

TEST(FixedTable, IndexOfCubeGrayAndBasicColours) {
  struct Case {
    int r, g, b, index;
  };
  const Case cases[] = {
      {255, 0, 0, 252},     {0, 0, 100, 3},     {15, 15, 15, 217},   {16, 16, 16, 218},   {254, 254, 254, 237},
      {250, 250, 255, 216}, {170, 171, 170, 248}, {0, 0, 0, 0},      {255, 255, 255, 255}, {1, 1, 1, 217},
      {0, 170, 171, 244},   {171, 0, 170, 246}, {170, 170, 0, 247},  {0, 255, 255, 251},  {0, 0, 170, 242},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fixed_index(std::uint32_t(c.r), std::uint32_t(c.g), std::uint32_t(c.b)), c.index)
        << c.r << "," << c.g << "," << c.b;
}

// Every channel value on and around the rule boundaries, in all combinations.
TEST(FixedTable, IndexMatchesTheRulesOnEveryBoundary) {
  std::vector<int> values;
  for (int v = 0; v < 256; ++v)
    if (v < 20 || v % 40 <= 16 || v % 40 >= 38 || (v >= 168 && v <= 173) || v >= 250) values.push_back(v);
  int mismatches = 0;
  for (int r : values)
    for (int g : values)
      for (int b : values)
        if (fixed_index(std::uint32_t(r), std::uint32_t(g), std::uint32_t(b)) != reference_fixed_index(r, g, b) &&
            ++mismatches < 10)
          ADD_FAILURE() << r << "," << g << "," << b;
  EXPECT_EQ(mismatches, 0);
}

TEST(FixedTable, PaletteHoldsTheCubeTheGraysAndTheBasicColours) {
  const auto table = fixed_palette();
  EXPECT_EQ(std::vector<std::uint32_t>(table.begin(), table.end()), test::reference_fixed_palette());
}

TEST(GrayValue, ChannelWeightsAndGraysKeepTheirValue) {
  EXPECT_EQ(gray_value(255, 0, 0), 84);
  EXPECT_EQ(gray_value(0, 255, 0), 142);
  EXPECT_EQ(gray_value(0, 0, 255), 28);
  EXPECT_EQ(gray_value(255, 255, 255), 255);
  EXPECT_EQ(gray_value(0, 0, 0), 0);
  for (std::uint32_t v = 0; v < 256; ++v) EXPECT_EQ(gray_value(v, v, v), int(v)) << v;
}

// The whole domain: the precomputed products give the direct formula's result.
TEST(GrayValue, EqualsTheDirectFormulaEverywhere) {
  int mismatches = 0;
  for (int r = 0; r < 256; ++r)
    for (int g = 0; g < 256; ++g)
      for (int b = 0; b < 256; ++b)
        if (gray_value(std::uint32_t(r), std::uint32_t(g), std::uint32_t(b)) != reference_gray_value(r, g, b) &&
            ++mismatches < 10)
          ADD_FAILURE() << r << "," << g << "," << b;
  EXPECT_EQ(mismatches, 0);
}

// The integer form used by the 24-bit gray rows, over the whole domain.
TEST(GrayValue, IntegerFormEqualsTheDirectFormulaEverywhere) {
  int mismatches = 0;
  for (int r = 0; r < 256; ++r)
    for (int g = 0; g < 256; ++g)
      for (int b = 0; b < 256; ++b)
        if (gray_value_scaled(std::uint32_t(r), std::uint32_t(g), std::uint32_t(b)) != reference_gray_value(r, g, b) &&
            ++mismatches < 10)
          ADD_FAILURE() << r << "," << g << "," << b;
  EXPECT_EQ(mismatches, 0);
}

TEST(NearestOf16, MeasuresFromTheCellCentreAndTiesToTheLowerIndex) {
  std::array<std::uint32_t, 16> palette{};
  palette.fill(rgb(255, 255, 255));
  palette[3] = rgb(40, 40, 40);  // (40, 40, 40): the centre of 33..47 is 40
  palette[5] = rgb(40, 40, 40);
  palette[9] = rgb(24, 24, 24);
  EXPECT_EQ(nearest_of_16(palette, rgb(47, 32, 33)), 3);
  EXPECT_EQ(nearest_of_16(palette, rgb(20, 31, 16)), 9);
  // The fourth byte of an entry is not part of its red.
  EXPECT_EQ(nearest_of_16(palette, rgb(40, 40, 40) | 0xff000000u), 3);
  palette[3] |= 0x7f000000u;
  EXPECT_EQ(nearest_of_16(palette, rgb(40, 40, 40)), 3);
}

// The rank sort against a bubble sort that swaps only strictly smaller
// counts, on counts with many ties.
TEST(SortRanks, SameOrderAsTheBubbleSort) {
  std::mt19937 random(7);
  for (int n : {1, 2, 17, 256, 4096}) {
    const auto size = static_cast<std::size_t>(n);
    std::vector<std::int32_t> count(size), number(size);
    std::vector<std::uint32_t> colour(size);
    for (int i = 0; i < n; ++i) {
      count[std::size_t(i)] = std::int32_t(random() % 5);
      colour[std::size_t(i)] = std::uint32_t(random());  // mt19937 draws 32 bits
      number[std::size_t(i)] = i;
    }
    auto bubble_count = count, bubble_number = number;
    auto bubble_colour = colour;
    if (n <= 256) {  // the whole bubble sort for the small tables
      for (int p = n - 1; p >= 0; --p)
        for (int q = 0; q < p; ++q)
          if (bubble_count[std::size_t(q)] < bubble_count[std::size_t(q + 1)]) {
            std::swap(bubble_count[std::size_t(q)], bubble_count[std::size_t(q + 1)]);
            std::swap(bubble_colour[std::size_t(q)], bubble_colour[std::size_t(q + 1)]);
            std::swap(bubble_number[std::size_t(q)], bubble_number[std::size_t(q + 1)]);
          }
    } else {  // the large table: the bubble sort's order stated directly
      std::vector<int> order;
      for (int c = 4; c >= 0; --c)
        for (int i = 0; i < n; ++i)
          if (count[std::size_t(i)] == c) order.push_back(i);
      for (int rank = 0; rank < n; ++rank) {
        auto from = std::size_t(order[std::size_t(rank)]);
        bubble_count[std::size_t(rank)] = count[from];
        bubble_colour[std::size_t(rank)] = colour[from];
        bubble_number[std::size_t(rank)] = number[from];
      }
    }
    sort_ranks(count.data(), colour.data(), number.data(), n);
    EXPECT_EQ(count, bubble_count) << n;
    EXPECT_EQ(colour, bubble_colour) << n;
    EXPECT_EQ(number, bubble_number) << n;
  }
}

}  // namespace
}  // namespace tavir
