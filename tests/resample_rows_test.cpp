// The row kernels against the plain per-pixel formulas, over every factor,
// depth and mode and over widths that hit every padding remainder of source
// and target (and both parities of 4-bit rows).
#include "resample/resample_rows.h"

#include <gtest/gtest.h>

#include <vector>

#include "bmp/bmp_header.h"
#include "support/bmp_fixture.h"

namespace tavir {
namespace {

using test::Image;

constexpr int kDepths[] = {24, 8, 4};
constexpr int kFactors[] = {2, 3, 5};
constexpr int kMaxWidth = 41;

// The value of one channel of a pixel: blue, green, red for 24-bit, the
// index (or nibble) itself otherwise.
unsigned channel(const Image& im, int x, int r, int c) {
  const std::uint32_t v = im.get(x, r);
  return im.bits == 24 ? (v >> (8 * c)) & 255 : v;
}

std::uint32_t from_channels(int bits, const unsigned* c) {
  return bits == 24 ? test::rgb(int(c[2]), int(c[1]), int(c[0])) : c[0];
}

// Junk in the padding of every source row: a kernel that reads it (or an odd
// row's padding nibble) gives a wrong pixel.
Image with_junk_padding(Image im) {
  const std::size_t used = im.bits == 24 ? std::size_t(im.width) * 3
                           : im.bits == 8 ? std::size_t(im.width)
                                          : std::size_t(im.width) / 2;
  for (auto& row : im.rows) {
    for (std::size_t b = used; b < row.size(); ++b) row[b] = 0xff;
    if (im.bits == 4 && im.width % 2 != 0) row[used] |= 0x0f;
  }
  return im;
}

// Source rows of exactly their stored length (so a read past a row is
// caught by the sanitizer build), the output row pre-filled with junk.
struct KernelRun {
  std::vector<std::uint8_t> out;
  explicit KernelRun(const Image& target) : out(target.row_length(), 0xa5) {}
};

TEST(ResampleRows, SummaryIsTheTruncatedBlockMean) {
  for (int bits : kDepths)
    for (int n : kFactors)
      for (int w = 1; w <= kMaxWidth; ++w) {
        SCOPED_TRACE(testing::Message() << bits << " bits, n = " << n << ", width " << w);
        const Image src = with_junk_padding(test::patterned(w, n, bits, std::uint32_t(w * 7 + n)));
        Image expected(w / n, 1, bits);
        for (int j = 0; j < expected.width; ++j) {
          unsigned mean[3] = {};
          for (int c = 0; c < (bits == 24 ? 3 : 1); ++c) {
            unsigned s = 0;
            for (int i = 0; i < n; ++i)
              for (int k = 0; k < n; ++k) s += channel(src, j * n + k, i, c);
            mean[c] = s / unsigned(n * n);
          }
          expected.set(j, 0, from_channels(bits, mean));
        }
        std::vector<const std::uint8_t*> rows;
        for (const auto& row : src.rows) rows.push_back(row.data());
        KernelRun run(expected);
        reduce_rows_sum(bits, n, rows.data(), expected.width, run.out.data(),
                        std::int64_t(run.out.size()));
        EXPECT_EQ(run.out, expected.rows[0]);
      }
}

TEST(ResampleRows, AcrossLineKeepsColumnJTimesN) {
  for (int bits : kDepths)
    for (int n : kFactors)
      for (int w = 1; w <= kMaxWidth; ++w) {
        SCOPED_TRACE(testing::Message() << bits << " bits, n = " << n << ", width " << w);
        const Image src = with_junk_padding(test::patterned(w, 1, bits, std::uint32_t(w + 3 * n)));
        Image expected(w / n, 1, bits);
        for (int j = 0; j < expected.width; ++j) expected.set(j, 0, src.get(j * n, 0));
        KernelRun run(expected);
        reduce_row_pick(bits, n, src.rows[0].data(), expected.width, run.out.data(),
                        std::int64_t(run.out.size()));
        EXPECT_EQ(run.out, expected.rows[0]);
      }
}

TEST(ResampleRows, EnlargementRepeatsEveryPixelNTimes) {
  for (int bits : kDepths)
    for (int n : kFactors)
      for (int w = 1; w <= kMaxWidth; ++w) {
        SCOPED_TRACE(testing::Message() << bits << " bits, n = " << n << ", width " << w);
        const Image src = with_junk_padding(test::patterned(w, 1, bits, std::uint32_t(5 * w + n)));
        Image expected(w * n, 1, bits);
        for (int x = 0; x < expected.width; ++x) expected.set(x, 0, src.get(x / n, 0));
        KernelRun run(expected);
        enlarge_row(bits, n, src.rows[0].data(), w, run.out.data(), std::int64_t(run.out.size()));
        EXPECT_EQ(run.out, expected.rows[0]);
      }
}

// Extreme values: the largest block sums (25 × 255, 25 × 15) still divide
// exactly, and sums one below a multiple of n² truncate.
TEST(ResampleRows, SummaryTruncatesAtTheExtremes) {
  for (int bits : kDepths)
    for (int n : kFactors) {
      SCOPED_TRACE(testing::Message() << bits << " bits, n = " << n);
      const unsigned top = bits == 4 ? 15 : 255;
      Image src(2 * n, n, bits);
      for (int i = 0; i < n; ++i)
        for (int x = 0; x < 2 * n; ++x) {
          // Block 0 all at the top value; block 1 at the top value except one
          // pixel one lower, so its sum is n² · top − 1.
          const unsigned v = x >= n && i == 0 && x == n ? top - 1 : top;
          src.set(x, i, bits == 24 ? test::rgb(int(v), int(v), int(v)) : v);
        }
      std::vector<const std::uint8_t*> rows;
      for (const auto& row : src.rows) rows.push_back(row.data());
      Image expected(2, 1, bits);
      const unsigned second = (unsigned(n * n) * top - 1) / unsigned(n * n);
      expected.set(0, 0, bits == 24 ? test::rgb(int(top), int(top), int(top)) : top);
      expected.set(1, 0, bits == 24 ? test::rgb(int(second), int(second), int(second)) : second);
      KernelRun run(expected);
      reduce_rows_sum(bits, n, rows.data(), 2, run.out.data(), std::int64_t(run.out.size()));
      EXPECT_EQ(run.out, expected.rows[0]);
    }
}

}  // namespace
}  // namespace tavir
