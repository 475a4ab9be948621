// The format change "-" run as a program: 24 -> 8 in each palette strategy,
// 8 -> 4, 4 -> 8. Every target is compared byte for byte, with its progress
// values, against the plain reference (support/convert_reference.h); small
// worked cases are also checked by direct formulas over the source pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <random>

#include "support/bmp_fixture.h"
#include "support/convert_reference.h"
#include "support/forwarding_files.h"
#include "support/run_operation.h"

namespace tavir::test {
namespace {

constexpr char kEsc[] = "\x1b";
const int kWidths[] = {1, 2, 3, 4, 5, 7};  // every padding remainder of every row format

// Junk in every padding byte (and behind the last pixel of an odd 4-bit
// row), so that a conversion reading or copying it shows.
Image with_dirty_padding(Image im) {
  const std::size_t used = im.bits == 24 ? 3 * std::size_t(im.width)
                           : im.bits == 8 ? std::size_t(im.width)
                                          : (std::size_t(im.width) + 1) / 2;
  for (auto& row : im.rows) {
    std::fill(row.begin() + std::ptrdiff_t(used), row.end(), std::uint8_t(0xa5));
    if (im.bits == 4 && im.width % 2 == 1) row[used - 1] |= 0x0c;
  }
  return im;
}

// Program and reference on the same source and keys: the same bytes behind
// the header, the same progress values. Returns the decoded target.
Image expect_as_reference(const Image& source, const std::string& keys = "", Strategy strategy = Strategy::none) {
  const Conversion want = reference_format_change(source, keys);
  const ProgramRun run = run_format_change(source, false, keys);
  EXPECT_EQ(run.status, keys.find('\x1b') == std::string::npos ? 0 : 1);
  if (strategy != Strategy::none) {
    EXPECT_EQ(want.strategy, strategy) << "the fixture misses its strategy";
  }
  EXPECT_EQ(run.percents, as_written(want.percents));
  if (run.target.size() < 54) {
    ADD_FAILURE() << "no target header";
    return {};
  }
  EXPECT_TRUE(std::equal(run.target.begin() + 54, run.target.end(), want.body.begin(), want.body.end()))
      << "target of " << run.target.size() << " bytes differs from the reference's 54 + " << want.body.size();
  Image target = decode(run.target, !keys.empty());
  EXPECT_EQ(target.bits, source.bits == 8 ? 4 : 8);
  return target;
}

std::vector<int> sort_percents(int steps) {
  std::vector<int> p;
  for (int i = 0; i < steps; ++i) p.push_back(i * 100 / (steps - 1));
  return p;
}

std::vector<int> concat(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::uint32_t centre_of(std::uint32_t c) {
  return rgb(red(c) / 16 * 16 + 8, green(c) / 16 * 16 + 8, blue(c) / 16 * 16 + 8);
}
int cell_number(std::uint32_t c) { return red(c) / 16 * 256 + green(c) / 16 * 16 + blue(c) / 16; }

// ---- 24 -> 8 -----------------------------------------------------------------

// `n` distinct colours, each channel different, spread over the image.
Image few_colours(int w, int h, int n, std::uint32_t seed = 3) {
  std::mt19937 random(seed);
  std::vector<std::uint32_t> colours;
  while (int(colours.size()) < n) {
    std::uint32_t c = random() & 0xffffff;
    if (std::find(colours.begin(), colours.end(), c) == colours.end()) colours.push_back(c);
  }
  Image im(w, h, 24);
  int k = 0;  // each colour once, then at random
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x, ++k) im.set(x, r, colours[k < n ? std::size_t(k) : random() % colours.size()]);
  return with_dirty_padding(im);
}

// 300 distinct colours in 40 cells, cells of unequal (and some equal) counts.
Image colours_in_40_cells() {
  Image im(31, 20, 24);
  std::mt19937 random(5);
  std::vector<std::uint32_t> colours;
  for (int i = 0; i < 300; ++i) {
    int cell = (i % 40) * 97 % 4096;
    int r4 = cell / 256, g4 = cell / 16 % 16, b4 = cell % 16;
    colours.push_back(rgb(16 * r4 + i / 40 * 2 + 1, 16 * g4 + i / 40, 16 * b4 + 15 - i / 40));
  }
  int k = 0;
  for (int r = 0; r < im.height; ++r)
    for (int x = 0; x < im.width; ++x, ++k)
      im.set(x, r, colours[std::size_t(k < 300 ? k : (k * 7 + int(random() % 3)) % 120)]);
  return with_dirty_padding(im);
}

// More than 256 occupied cells, one of them holding half the pixels.
Image peaked(int w, int h) {
  Image im(w, h, 24);
  std::mt19937 random(11);
  int k = 0;
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x, ++k)
      im.set(x, r, k % 2 == 0 ? rgb(100, 20 + int(random() % 8), 200) : random() & 0xffffff);
  return with_dirty_padding(im);
}

// Every pixel in a cell of its own: a flat histogram. The fixed table's
// special colours are among the pixels.
Image flat(int w, int h) {
  const std::uint32_t specials[] = {rgb(255, 0, 0), rgb(0, 0, 100),   rgb(15, 15, 15), rgb(16, 16, 16),
                                    rgb(250, 250, 255), rgb(170, 171, 170), rgb(0, 170, 0), rgb(171, 0, 170),
                                    rgb(0, 255, 255), rgb(255, 255, 0), rgb(254, 254, 254), rgb(0, 0, 0)};
  std::map<int, std::uint32_t> special_of_cell;
  for (std::uint32_t c : specials) special_of_cell[cell_number(c)] = c;
  Image im(w, h, 24);
  std::mt19937 random(13);
  int k = 0;
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x, ++k) {
      int cell = k * 1237 % 4096;
      auto it = special_of_cell.find(cell);
      std::uint32_t c = rgb(cell / 256 * 16 + int(random() % 16), cell / 16 % 16 * 16 + int(random() % 16),
                            cell % 16 * 16 + int(random() % 16));
      im.set(x, r, it != special_of_cell.end() ? it->second : c);
    }
  return with_dirty_padding(im);
}

// Cell k * 1237 mod 4096 holds counts[k] pixels, in scattered order; cells
// of one pixel each fill the last row.
Image histogram(std::vector<int> counts) {
  constexpr int kWidth = 11;
  int total = 0;
  for (int n : counts) total += n;
  for (; total % kWidth != 0; ++total) counts.push_back(1);
  std::vector<std::uint32_t> pixels;
  for (std::size_t k = 0; k < counts.size(); ++k) {
    const int cell = int(k) * 1237 % 4096;
    for (int n = 0; n < counts[k]; ++n)
      pixels.push_back(rgb(cell / 256 * 16 + n % 16, cell / 16 % 16 * 16 + 3, cell % 16 * 16 + 15 - n % 16));
  }
  std::shuffle(pixels.begin(), pixels.end(), std::mt19937(61));
  Image im(kWidth, total / kWidth, 24);
  for (int i = 0; i < total; ++i) im.set(i % kWidth, i / kWidth, pixels[std::size_t(i)]);
  return with_dirty_padding(im);
}

// The choice between the two palettes for more than 256 cells rests on
// count(rank 255) / count(rank 0) against 0.5.
TEST(Convert24, StrategyFollowsTheRatioOfRank255ToRank0) {
  auto counts = [](int first, int ranks_1_to_254, int rest) {
    std::vector<int> c{first};
    c.resize(255, ranks_1_to_254);
    c.resize(300, rest);
    return c;
  };
  const struct {
    std::vector<int> counts;
    Strategy strategy;
  } cases[] = {
      {counts(40, 20, 20), Strategy::fixed},    // exactly one half
      {counts(41, 20, 20), Strategy::popular},  // just below
      {counts(40, 20, 19), Strategy::popular},  // rank 255 decides, not rank 254
      {counts(20, 20, 20), Strategy::fixed},
  };
  for (const auto& c : cases) {
    const Image source = histogram(c.counts);
    expect_as_reference(source, "", c.strategy);
  }
}

TEST(Convert24, AtMost256ColoursAreKeptInOrderOfFirstAppearance) {
  for (int w : kWidths) {
    SCOPED_TRACE("width " + std::to_string(w));
    const Image source = few_colours(w, 1200 / w, w == 2 ? 5 : 256);
    const Image target = expect_as_reference(source, "", Strategy::exact);
    std::vector<std::uint32_t> order;
    for (int r = 0; r < source.height; ++r)
      for (int x = 0; x < source.width; ++x)
        if (std::find(order.begin(), order.end(), source.get(x, r)) == order.end()) order.push_back(source.get(x, r));
    order.resize(256, 0);
    EXPECT_EQ(target.palette, order);
    for (int r = 0; r < target.height; ++r)
      for (int x = 0; x < target.width; ++x) ASSERT_EQ(target.palette[target.get(x, r)], source.get(x, r));
  }
}

// Colours in runs of random length, each run a colour of `colours` taken at
// random, so that new colours turn up at every position of a group of eight.
Image runs_of(const std::vector<std::uint32_t>& colours, int w, int h, std::uint32_t seed) {
  std::mt19937 random(seed);
  Image im(w, h, 24);
  std::uint32_t c = colours[0];
  int left = 0;
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x) {
      if (left-- <= 0) {
        c = colours[random() % colours.size()];
        left = int(random() % 40);
      }
      im.set(x, r, c);
    }
  return with_dirty_padding(im);
}

// Up to `n` colours, one in each cell (distinct cells at random).
std::vector<std::uint32_t> one_per_cell(int n, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<int> cells(4096);
  for (int i = 0; i < 4096; ++i) cells[std::size_t(i)] = i;
  std::shuffle(cells.begin(), cells.end(), random);
  std::vector<std::uint32_t> colours;
  for (int i = 0; i < n; ++i) {
    const int cell = cells[std::size_t(i)];
    colours.push_back(rgb(16 * (cell >> 8) + int(random() % 16), 16 * ((cell >> 4) & 15) + int(random() % 16),
                          16 * (cell & 15) + int(random() % 16)));
  }
  return colours;
}

TEST(Convert24, RunsOfAtMost256ColoursOnePerCellOrSharingCells) {
  const int widths[] = {1, 7, 8, 9, 15, 16, 17, 63, 250};
  for (int n : {1, 2, 9, 255, 256, 257, 300}) {
    for (int shared : {0, 1}) {
      std::vector<std::uint32_t> colours = one_per_cell(n, std::uint32_t(n));
      // A second colour in the cell of the first (or of the last).
      if (shared != 0) colours[colours.size() - 1] = colours[0] ^ 0x010101u;
      for (int w : widths) {
        SCOPED_TRACE("colours " + std::to_string(n) + " shared " + std::to_string(shared) + " width " +
                     std::to_string(w));
        expect_as_reference(runs_of(colours, w, 3000 / w + 2, std::uint32_t(w)));
      }
    }
  }
}

// The 257th colour comes late, inside a row of colours seen before.
TEST(Convert24, The257thColourAfterManyRowsOfKnownColours) {
  std::vector<std::uint32_t> colours = one_per_cell(257, 7);
  const std::uint32_t late = colours.back();
  colours.pop_back();
  for (int w : {9, 33, 100}) {
    SCOPED_TRACE("width " + std::to_string(w));
    Image source = runs_of(colours, w, 40, 5);
    for (int x = 0; x < 256; ++x) source.set(x % w, x / w, colours[std::size_t(x)]);
    source.set(w / 2 + 1, 30, late);
    expect_as_reference(source);
  }
  // Far down a tall source, once with the known colours in few cells.
  for (int spread : {257, 20}) {
    SCOPED_TRACE("cells " + std::to_string(spread));
    std::vector<std::uint32_t> known(colours.begin(), colours.begin() + spread - 1);
    while (known.size() < 256) known.push_back(known[known.size() % std::size_t(spread - 1)] ^ 0x020202u);
    Image source = runs_of(known, 300, 500, 9);
    source.set(123, 401, late);
    expect_as_reference(source);
  }
}

TEST(Convert24, ThreeHundredColoursInFortyCellsGiveTheCellCentresByPopularity) {
  const Image source = colours_in_40_cells();
  const Image target = expect_as_reference(source, "", Strategy::cells);
  std::map<int, int> count;  // cell number -> pixels
  for (int r = 0; r < source.height; ++r)
    for (int x = 0; x < source.width; ++x) ++count[cell_number(source.get(x, r))];
  ASSERT_EQ(count.size(), 40u);
  std::vector<std::pair<int, int>> ranks;  // (-count, cell): most frequent first, then lower cell
  for (auto [cell, n] : count) ranks.push_back({-n, cell});
  std::sort(ranks.begin(), ranks.end());
  std::vector<std::uint32_t> want;
  for (auto [n, cell] : ranks) want.push_back(rgb(cell / 256 * 16 + 8, cell / 16 % 16 * 16 + 8, cell % 16 * 16 + 8));
  want.resize(256, 0);
  EXPECT_EQ(target.palette, want);
  for (int r = 0; r < target.height; ++r)
    for (int x = 0; x < target.width; ++x) ASSERT_EQ(target.palette[target.get(x, r)], centre_of(source.get(x, r)));
}

TEST(Convert24, PeakedHistogramTakesThePopularityPalette) {
  for (int w : kWidths) {
    SCOPED_TRACE("width " + std::to_string(w));
    const Image source = peaked(w, 700 / w);
    const Image target = expect_as_reference(source, "", Strategy::popular);
    // A pixel of the most popular cell has rank 0.
    EXPECT_EQ(target.get(0, 0), 0u);
  }
}

TEST(Convert24, FlatHistogramTakesTheFixedTable) {
  for (int w : kWidths) {
    SCOPED_TRACE("width " + std::to_string(w));
    const Image source = flat(w, 4000 / w);
    const Image target = expect_as_reference(source, "", Strategy::fixed);
    EXPECT_EQ(target.palette, reference_fixed_palette());
  }
}

TEST(Convert24, OnePixelReportsEveryPassOnce) {
  Image source(1, 1, 24);
  source.set(0, 0, rgb(1, 2, 3));
  expect_as_reference(source);
  const ProgramRun run = run_format_change(source, false);
  EXPECT_EQ(run.percents, as_written(concat(concat({100}, sort_percents(4096)), {100})));
  const Image target = decode(run.target);
  ASSERT_EQ(target.rows.size(), 1u);
  EXPECT_EQ(target.get(0, 0), 0u);
  EXPECT_EQ(target.palette[0], rgb(1, 2, 3));
}

// Not a row written: no target (an old one would stay).
TEST(Convert24, EscDuringTheCensusLeavesNoTarget) {
  const ProgramRun run = run_format_change(few_colours(5, 3, 20), false, kEsc);
  EXPECT_EQ(run.target.size(), 0u);
  EXPECT_EQ(run.percents, std::vector<int>{33});
  EXPECT_NE(run.status, 0);
}

// The sort does not stop: an Esc read there ends the mapping after its first row.
TEST(Convert24, EscDuringTheSortTakesEffectAfterTheFirstMappedRow) {
  for (const Image& source : {few_colours(5, 3, 20), peaked(7, 60), flat(5, 80)}) {
    const std::string keys = std::string(std::size_t(source.height) + 100, 'x') + kEsc;
    const Image target = expect_as_reference(source, keys);
    EXPECT_EQ(target.rows.size(), 1u);
  }
}

TEST(Convert24, ProgressOfEachPass) {
  const ProgramRun run = run_format_change(few_colours(4, 3, 7), false);
  EXPECT_EQ(run.percents, as_written(concat(concat({33, 66, 100}, sort_percents(4096)), {33, 66, 100})));
}

// ---- 8 -> 4 ------------------------------------------------------------------

Image indexed(int w, int h, const std::vector<std::uint32_t>& palette, int used, std::uint32_t seed = 17) {
  Image im(w, h, 8);
  std::copy(palette.begin(), palette.end(), im.palette.begin());
  std::mt19937 random(seed);
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x) im.set(x, r, std::uint32_t(random() % std::uint32_t(used)));
  return with_dirty_padding(im);
}

std::vector<std::uint32_t> random_palette(int n, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::uint32_t> p;
  for (int i = 0; i < n; ++i) p.push_back(random() & 0xffffff);
  return p;
}

TEST(Convert8To4, GrayRampTableMapsIndexBy16WithoutCensus) {
  for (int w : kWidths) {
    SCOPED_TRACE("width " + std::to_string(w));
    std::vector<std::uint32_t> ramp;
    for (int c = 0; c < 256; ++c) ramp.push_back(rgb(c, c, c));
    const Image source = indexed(w, 6, ramp, 256);
    const Image target = expect_as_reference(source);
    for (int q = 0; q < 16; ++q) EXPECT_EQ(target.palette[std::size_t(q)], rgb(16 * q + 8, 16 * q + 8, 16 * q + 8));
    for (int r = 0; r < 6; ++r)
      for (int x = 0; x < w; ++x) ASSERT_EQ(target.get(x, r), source.get(x, r) / 16);
    EXPECT_EQ(run_format_change(source, false).percents, row_percents(6));
  }
  // A fourth byte in one entry: not the gray ramp.
  std::vector<std::uint32_t> almost;
  for (int c = 0; c < 256; ++c) almost.push_back(rgb(c, c, c) | (c == 77 ? 0x01000000u : 0));
  const Image source = indexed(5, 6, almost, 256);
  expect_as_reference(source);
  EXPECT_GT(run_format_change(source, false).percents.size(), 12u);
}

TEST(Convert8To4, FortyIndicesOfTenColoursGiveTheColoursInOrderOfFirstUse) {
  std::vector<std::uint32_t> palette = random_palette(256, 19);
  for (int i = 0; i < 40; ++i) palette[std::size_t(i)] = palette[std::size_t(200 + i % 10)];
  Image source = indexed(13, 7, palette, 40);
  // The tenth colour first appears in the last row, long after the 17th index.
  for (int r = 0; r < 6; ++r)
    for (int x = 0; x < 13; ++x)
      if (source.get(x, r) % 10 == 9) source.set(x, r, source.get(x, r) - 1);
  source.set(5, 6, 39);
  const Image target = expect_as_reference(source);
  std::vector<std::uint32_t> order;
  for (int r = 0; r < source.height; ++r)
    for (int x = 0; x < source.width; ++x) {
      std::uint32_t c = palette[source.get(x, r)];
      if (std::find(order.begin(), order.end(), c) == order.end()) order.push_back(c);
    }
  ASSERT_EQ(order.size(), 10u);
  order.resize(16, 0);
  EXPECT_EQ(target.palette, order);
  for (int r = 0; r < target.height; ++r)
    for (int x = 0; x < target.width; ++x) ASSERT_EQ(target.palette[target.get(x, r)], palette[source.get(x, r)]);
}

TEST(Convert8To4, ManyColoursGiveTheSixteenMostUsed) {
  for (int w : kWidths) {
    SCOPED_TRACE("width " + std::to_string(w));
    Image source = indexed(w, 40, random_palette(256, 23), 256, 29);
    for (int r = 0; r < 40; r += 2)
      for (int x = 0; x < w; ++x) source.set(x, r, 7);  // index 7 the most used
    const Image target = expect_as_reference(source);
    EXPECT_EQ(target.palette[0], source.palette[7]);
  }
}

// At most 15 distinct colours in the table, at most 16 indices used: the
// 16-colour table is the first 16 entries, duplicates included. A pixel takes
// the first entry holding its colour; a used colour that the first 16 entries
// leave out takes the nearest.
TEST(Convert8To4, FewDistinctColoursMapToTheEntryHoldingTheColour) {
  const std::vector<std::uint32_t> ten = random_palette(10, 31);
  std::vector<std::uint32_t> palette;
  for (int i = 0; i < 256; ++i) palette.push_back(ten[std::size_t(i < 16 ? i % 9 : 9)]);
  Image source = indexed(9, 5, palette, 15);
  source.set(4, 2, 200);
  const Image target = expect_as_reference(source);
  EXPECT_EQ(target.palette, std::vector<std::uint32_t>(palette.begin(), palette.begin() + 16));
  for (int r = 0; r < source.height; ++r)
    for (int x = 0; x < source.width; ++x) {
      const std::uint32_t index = source.get(x, r);
      if (index != 200) {
        ASSERT_EQ(target.get(x, r), index % 9) << x << "," << r;
      }
    }
}

// A colour that is one of the 16 entries keeps it, also when another entry
// lies nearer to its cell centre (pure white's centre is (248, 248, 248)).
TEST(Convert8To4, ExactColoursKeepTheirEntries) {
  std::vector<std::uint32_t> sixteen = random_palette(16, 47);
  sixteen[0] = rgb(72, 136, 200);  // a cell centre
  sixteen[1] = rgb(79, 143, 207);  // the same cell, off its centre
  sixteen[2] = rgb(245, 245, 245);
  sixteen[3] = rgb(255, 255, 255);  // nearer to 245 than to itself by cell centre
  sixteen[4] = rgb(248, 8, 8);
  sixteen[5] = rgb(255, 0, 0);
  std::vector<std::uint32_t> palette;
  for (int i = 0; i < 256; ++i) palette.push_back(sixteen[std::size_t(i % 16)]);
  const Image source = indexed(7, 6, palette, 16);
  const Image target = expect_as_reference(source);
  EXPECT_EQ(target.palette, sixteen);
  for (int r = 0; r < source.height; ++r)
    for (int x = 0; x < source.width; ++x) ASSERT_EQ(target.get(x, r), source.get(x, r) % 16) << x << "," << r;
}

// More than 16 colours: the 16 most used keep their own entries; the rest
// take the nearest by cell centre.
TEST(Convert8To4, TheMostUsedColoursKeepTheirEntriesAmongMany) {
  std::vector<std::uint32_t> palette = random_palette(256, 53);
  palette[0] = rgb(255, 255, 255);
  palette[1] = rgb(255, 0, 0);
  palette[2] = rgb(250, 250, 250);
  palette[3] = rgb(250, 6, 6);
  Image source(16, 8, 8);
  std::copy(palette.begin(), palette.end(), source.palette.begin());
  // White and red fill most of the image, their near neighbours a row
  // (so they are among the 16 too), indices 4 to 19 a pixel each.
  for (int r = 0; r < 8; ++r)
    for (int x = 0; x < 16; ++x)
      source.set(x, r, r < 6 ? std::uint32_t(x % 2) : r == 6 ? std::uint32_t(2 + x % 2) : std::uint32_t(4 + x));
  const Image target = expect_as_reference(source);
  const auto entry = [&](std::uint32_t colour) {
    return std::uint32_t(std::find(target.palette.begin(), target.palette.end(), colour) - target.palette.begin());
  };
  ASSERT_LT(entry(rgb(255, 255, 255)), 16u);
  ASSERT_LT(entry(rgb(255, 0, 0)), 16u);
  EXPECT_EQ(target.get(0, 0), entry(rgb(255, 255, 255)));
  EXPECT_EQ(target.get(1, 0), entry(rgb(255, 0, 0)));
}

TEST(Convert8To4, EscDuringCensusOrSortLeavesNoTarget) {
  const Image source = indexed(6, 4, random_palette(256, 37), 200);
  for (std::size_t at : {std::size_t(0), std::size_t(3), std::size_t(4), std::size_t(4 + 255)}) {
    const ProgramRun run = run_format_change(source, false, std::string(at, 'x') + kEsc);
    EXPECT_EQ(run.target.size(), 0u) << "Esc at report " << at;
  }
  const Image target = expect_as_reference(source, std::string(4 + 256, 'x') + kEsc);
  EXPECT_EQ(target.rows.size(), 1u);
}

TEST(Convert8To4, ProgressOfEachPass) {
  const ProgramRun run = run_format_change(indexed(5, 3, random_palette(256, 41), 100), false);
  EXPECT_EQ(run.percents, as_written(concat(concat({33, 66, 100}, sort_percents(256)), {33, 66, 100})));
}

// An image of several runs of rows worked on alone, with CPUs to spare:
// helpers count the census while the rows are read. The target, the
// progress and the stops are those of the pass one thread makes (and of the
// plain reference), for every census outcome: the most used colours, the
// colours of first use, the first 16 entries; an odd width with junk in the
// padding; the last run short; Esc in a middle run and in the last.
TEST(Convert8To4, TheCensusCountedByHelpersGivesTheBytesOfOnePass) {
  std::vector<std::uint32_t> ten_colours = random_palette(256, 59);
  for (int i = 0; i < 40; ++i) ten_colours[std::size_t(i)] = ten_colours[std::size_t(200 + i % 10)];
  struct Case {
    const char* what;
    Image source;
  };
  Case cases[] = {
      {"many colours, 999 wide", indexed(999, 401, random_palette(256, 61), 256, 67)},
      {"forty indices of ten colours", indexed(1000, 300, ten_colours, 40, 71)},
      {"sixteen indices", indexed(1001, 270, random_palette(256, 73), 16, 79)},
  };
  // One colour the most used, far down in a later run.
  for (int r = 350; r < 401; ++r)
    for (int x = 0; x < 999; ++x) cases[0].source.set(x, r, 5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_GE(c.source.height * c.source.width, 2 * 128 * 1024) << "one run of rows only";
    const Conversion want = reference_format_change(c.source);
    const ProgramRun alone = run_format_change(c.source, false, "", 1);
    const ProgramRun helped = run_format_change(c.source, false, "", 4);
    EXPECT_EQ(helped.status, 0);
    EXPECT_EQ(helped.target, alone.target);
    EXPECT_EQ(helped.console, alone.console);
    ASSERT_GT(helped.target.size(), 54u);
    EXPECT_TRUE(std::equal(helped.target.begin() + 54, helped.target.end(), want.body.begin(), want.body.end()));
    EXPECT_EQ(helped.percents, as_written(want.percents));
    for (const std::size_t at : {std::size_t(200), std::size_t(c.source.height - 3)}) {
      const std::string keys = std::string(at, 'x') + kEsc;
      const ProgramRun stopped = run_format_change(c.source, false, keys, 4);
      EXPECT_EQ(stopped.status, 1);
      EXPECT_EQ(stopped.target.size(), 0u) << "Esc at row " << at;
      EXPECT_EQ(stopped.console, run_format_change(c.source, false, keys, 1).console);
    }
  }
}

// The helpers' reads (read_at) failing once at their `fail_at`th call: the
// caller reads that run again itself, and nothing shows.
class ReadsFailingOnce : public ForwardingFiles {
 public:
  ReadsFailingOnce(FileSystem& inner, int fail_at) : ForwardingFiles(inner), fail_at_(fail_at) {}
  int read_at(FileHandle h, std::uint64_t at, std::uint8_t* b, std::size_t n, std::size_t& got) override {
    if (++calls_ == fail_at_) {
      got = 0;
      return 75;
    }
    return ForwardingFiles::read_at(h, at, b, n, got);
  }
  int calls() const { return calls_; }

 private:
  const int fail_at_;
  std::atomic<int> calls_{0};
};

class ReadsFailingOncePc : public TestPlatform {
 public:
  explicit ReadsFailingOncePc(int fail_at) : failing(TestPlatform::files(), fail_at) { set_available_cpus(4); }
  FileSystem& files() override { return failing; }
  ReadsFailingOnce failing;
};

TEST(Convert8To4, ARunTheHelpersCannotReadIsReadByTheCallerAsOnePassReadsIt) {
  const Image source = indexed(1000, 600, random_palette(256, 83), 256, 89);  // five runs of 132 rows
  const ProgramRun alone = run_format_change(source, false, "", 1);
  // Reads 1 to 5 are the census's, 6 to 10 the mapping's.
  for (const int fail_at : {1, 3, 5, 6, 8, 10}) {
    SCOPED_TRACE(fail_at);
    ReadsFailingOncePc pc(fail_at);
    write_file(pc.host_path("A.BMP"), encode(source));
    EXPECT_EQ(run_line(pc, "- A.BMP B.BMP"), 0);
    EXPECT_GE(pc.failing.calls(), fail_at) << "the helpers read less than the test fails";
    EXPECT_EQ(read_file(pc.host_path("B.BMP")), alone.target);
    EXPECT_EQ(pc.console(), alone.console);
  }
}

// ---- 4 -> 8 ------------------------------------------------------------------

Image nibbles(int w, int h) {
  Image im = patterned(w, h, 4, 43);
  // Cell centres, so that each colour is its own nearest on the way back.
  for (int i = 0; i < 16; ++i) im.palette[std::size_t(i)] = rgb(16 * i + 8, 16 * ((i * 5) % 16) + 8, 16 * ((i * 11) % 16) + 8);
  return with_dirty_padding(im);
}

// Sources of several hundred rows of 0.9 to 3 KiB: the rows come from the
// file many at a time, the last group short.
TEST(ConvertFormat, TallSourcesReadInGroupsOfRows) {
  struct Case {
    int width, height, bits;
  };
  const Case cases[] = {{300, 500, 24}, {1001, 301, 24}, {1000, 300, 8}, {2001, 300, 4}, {999, 263, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " x " + std::to_string(c.bits));
    expect_as_reference(with_dirty_padding(patterned(c.width, c.height, c.bits, 11)));
  }
  expect_as_reference(few_colours(300, 500, 200));
}

TEST(Convert4To8, KeepsEveryIndexAndColour) {
  for (int w : kWidths) {
    SCOPED_TRACE("width " + std::to_string(w));
    const Image source = nibbles(w, 5);
    const Image target = expect_as_reference(source);
    std::vector<std::uint32_t> want = source.palette;
    want.resize(256, 0);
    EXPECT_EQ(target.palette, want);
    for (int r = 0; r < 5; ++r)
      for (int x = 0; x < w; ++x) ASSERT_EQ(target.get(x, r), source.get(x, r));
    EXPECT_EQ(run_format_change(source, false).percents, row_percents(5));
  }
}

TEST(Convert4To8, AndBackRestoresTheSixteenColourFile) {
  for (int w : {6, 7}) {
    const Image source = nibbles(w, 4);
    const ProgramRun wide = run_format_change(source, false);
    const ProgramRun back = run_format_change(decode(wide.target), false);
    const Image result = decode(back.target);
    EXPECT_EQ(result.palette, source.palette);
    for (int r = 0; r < 4; ++r)
      for (int x = 0; x < w; ++x) ASSERT_EQ(result.get(x, r), source.get(x, r));
    expect_as_reference(decode(wide.target));
  }
}

}  // namespace
}  // namespace tavir::test
