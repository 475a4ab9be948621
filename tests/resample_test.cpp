// Reduction and enlargement: the row kernels against the plain per-pixel
// formulas, the whole operation through the per-file driver on the test
// machine, and end-to-end runs of tavir and tavir-single.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/test/test_platform.h"
#include "resample/resample_rows.h"
#include "driver/process_file.h"
#include "core/program_state.h"
#include "support/bmp_fixture.h"
#include "support/resample_reference.h"
#include "support/run_binary.h"

namespace tavir {
namespace {

using test::Image;
using test::enlarged;
using test::reduced;

constexpr int kDepths[] = {24, 8, 4};
constexpr int kFactors[] = {2, 3, 5};

// Rows compare with their padding: test::Image keeps padding and the nibble
// after an odd last 4-bit pixel at zero.
void expect_same(const Image& got, const Image& want) {
  EXPECT_EQ(got.width, want.width);
  EXPECT_EQ(got.height, want.height);
  EXPECT_EQ(got.bits, want.bits);
  EXPECT_EQ(got.palette, want.palette);
  EXPECT_EQ(got.rows, want.rows);
}

// Junk in the padding of every source row (and in the nibble after an odd
// last 4-bit pixel): a kernel that reads it gives a wrong pixel.
Image with_junk_padding(Image im) {
  const std::size_t used = std::size_t(im.bits == 24 ? im.width * 3 : im.bits == 8 ? im.width : im.width / 2);
  for (auto& row : im.rows) {
    for (std::size_t b = used; b < row.size(); ++b) row[b] = 0xff;
    if (im.bits == 4 && im.width % 2 != 0) row[used] |= 0x0f;
  }
  return im;
}

std::vector<const std::uint8_t*> row_pointers(const Image& im) {
  std::vector<const std::uint8_t*> rows;
  for (const auto& row : im.rows) rows.push_back(row.data());
  return rows;
}

// ---- Row kernels. Source rows have exactly their stored length (a read past
// a row shows in the sanitizer build); the output row starts as junk, so
// padding that is not cleared shows. Widths 1..41 hit every padding
// remainder of source and target and both parities of 4-bit rows.

constexpr int kMaxKernelWidth = 41;

// `src_height` 0 stands for one block of n rows.
template <typename Kernel>
void sweep_kernel(int src_height, Image (*reference)(const Image&, int), Kernel kernel) {
  for (int bits : kDepths)
    for (int n : kFactors)
      for (int w = 1; w <= kMaxKernelWidth; ++w) {
        SCOPED_TRACE(testing::Message() << bits << " bits, n = " << n << ", width " << w);
        const Image src =
            with_junk_padding(test::patterned(w, src_height ? src_height : n, bits, std::uint32_t(7 * w + n)));
        const Image want = reference(src, n);
        std::vector<std::uint8_t> out(want.row_length(), 0xa5);
        kernel(src, n, out);
        EXPECT_EQ(out, want.rows[0]);
      }
}

TEST(ResampleRows, SummaryIsTheTruncatedBlockMean) {
  sweep_kernel(
      0, [](const Image& src, int n) { return reduced(src, n, true); },
      [](const Image& src, int n, std::vector<std::uint8_t>& out) {
        reduce_rows_sum(src.bits, n, row_pointers(src).data(), src.width / n, out.data(),
                        std::int64_t(out.size()));
      });
}

TEST(ResampleRows, AcrossLineKeepsColumnJTimesN) {
  sweep_kernel(
      0, [](const Image& src, int n) { return reduced(src, n, false); },
      [](const Image& src, int n, std::vector<std::uint8_t>& out) {
        const auto& kept = src.rows[src.bits == 4 ? 0 : std::size_t(n - 1)];
        reduce_row_pick(src.bits, n, kept.data(), src.width / n, out.data(), std::int64_t(out.size()));
      });
}

TEST(ResampleRows, EnlargementRepeatsEveryPixelNTimes) {
  sweep_kernel(
      1, [](const Image& src, int n) { return enlarged(src, n); },
      [](const Image& src, int n, std::vector<std::uint8_t>& out) {
        enlarge_row(src.bits, n, src.rows[0].data(), src.width, out.data(), std::int64_t(out.size()));
      });
}

// The largest block sums (n² · 255, n² · 15) and a sum one below them still
// divide exactly: the division by n² is no approximation.
TEST(ResampleRows, SummaryTruncatesAtTheLargestSums) {
  for (int bits : kDepths)
    for (int n : kFactors) {
      SCOPED_TRACE(testing::Message() << bits << " bits, n = " << n);
      const std::uint32_t top = bits == 24 ? 0xffffff : bits == 8 ? 255 : 15;
      Image src(2 * n, n, bits);
      for (int r = 0; r < n; ++r)
        for (int x = 0; x < 2 * n; ++x) src.set(x, r, top);
      src.set(n, 0, bits == 24 ? 0xfefefe : top - 1);  // block 1: n² · top − 1 in each channel
      Image want(2, 1, bits);
      want.set(0, 0, top);
      want.set(1, 0, bits == 24 ? 0xfefefe : top - 1);
      std::vector<std::uint8_t> out(want.row_length(), 0xa5);
      reduce_rows_sum(bits, n, row_pointers(src).data(), 2, out.data(), std::int64_t(out.size()));
      EXPECT_EQ(out, want.rows[0]);
    }
}

// The kernels run parts of a row in SIMD registers; they must give the plain
// loops' bytes for every width (every SIMD remainder and padding remainder,
// and long rows), factor, depth and mode, in each instruction set the
// processor runs. Source rows hold exactly their pixel bytes, each in its own
// allocation, so that a load past them shows in the sanitizer build; the
// bytes are random, or near the top of their range for the largest sums.
std::vector<int> fast_kernel_widths() {
  std::vector<int> widths;
  for (int w = 1; w <= 330; ++w) widths.push_back(w);
  for (int w : {511, 512, 513, 819, 820, 1365, 1366, 2047, 2048, 2049, 4095, 4096}) widths.push_back(w);
  return widths;
}

std::int64_t stored_bytes(int bits, std::int64_t width) {
  return ((width * bits + 31) / 32) * 4;
}

std::int64_t used_bytes(int bits, std::int64_t width) {
  return bits == 24 ? 3 * width : bits == 8 ? width : (width + 1) / 2;
}

TEST(ResampleRows, FastKernelsGiveThePlainLoopsBytes) {
  std::mt19937 random(20240611);
  for (simd::Level level : {simd::Level::kPlain, simd::Level::kSse2, simd::Level::kSsse3, simd::Level::kAvx2}) {
    if (!simd::supported(level)) continue;
    for (int near_top = 0; near_top < 2; ++near_top)
      for (int bits : kDepths)
        for (int n : kFactors)
          for (int w : fast_kernel_widths()) {
            SCOPED_TRACE(testing::Message() << "level " << int(level) << ", " << bits << " bits, n = " << n
                                            << ", width " << w << (near_top ? ", large values" : ""));
            std::vector<std::vector<std::uint8_t>> rows(static_cast<std::size_t>(n));
            std::vector<const std::uint8_t*> pointers;
            for (auto& row : rows) {
              row.resize(std::size_t(used_bytes(bits, w)));
              for (auto& b : row) b = std::uint8_t(near_top ? 255 - random() % 6 : random());
              pointers.push_back(row.data());
            }
            const std::int64_t reduced_width = w / n;
            const std::int64_t reduced_bytes = stored_bytes(bits, reduced_width);
            std::vector<std::uint8_t> fast(std::size_t(reduced_bytes), 0xa5);
            std::vector<std::uint8_t> plain_out = fast;
            reduce_rows_sum(level, bits, n, pointers.data(), reduced_width, fast.data(), reduced_bytes);
            plain::reduce_rows_sum(bits, n, pointers.data(), reduced_width, plain_out.data(), reduced_bytes);
            EXPECT_EQ(fast, plain_out) << "summary";

            std::fill(fast.begin(), fast.end(), 0x5a);
            std::fill(plain_out.begin(), plain_out.end(), 0xa5);
            reduce_row_pick(level, bits, n, pointers[0], reduced_width, fast.data(), reduced_bytes);
            plain::reduce_row_pick(bits, n, pointers[0], reduced_width, plain_out.data(), reduced_bytes);
            EXPECT_EQ(fast, plain_out) << "across line";

            if (w > 4096 / n) continue;  // beyond the enlargement's width limit
            const std::int64_t enlarged_bytes = stored_bytes(bits, std::int64_t(w) * n);
            std::vector<std::uint8_t> fast_big(std::size_t(enlarged_bytes), 0x5a);
            std::vector<std::uint8_t> plain_big(std::size_t(enlarged_bytes), 0xa5);
            enlarge_row(level, bits, n, pointers[0], w, fast_big.data(), enlarged_bytes);
            plain::enlarge_row(bits, n, pointers[0], w, plain_big.data(), enlarged_bytes);
            EXPECT_EQ(fast_big, plain_big) << "enlargement";
          }
  }
}

// ---- The whole operation through the per-file driver on the test machine,
// as the interactive menu runs one file: a file list of one, then
// process_file_list.

class Session {
 public:
  Session() { state.pc = &pc; }

  void put(const std::string& name, const Image& im) { test::write_file(pc.host_path(name), test::encode(im)); }
  Image get(const std::string& name, bool allow_short = false) const {
    return test::decode(test::read_file(pc.host_path(name)), allow_short);
  }
  bool exists(const std::string& name) const { return std::filesystem::exists(pc.host_path(name)); }

  void run(const std::string& op, int n, bool summary, const std::string& source = "A.BMP",
           const std::string& target = "OUT.BMP") {
    state.operation = op;
    state.scale_factor = n;
    state.sum_mode = summary ? -1 : 0;
    state.file_names[1] = source;
    state.file_count = 1;
    state.target_name = target;
    done = process_file_list(state);
  }
  Image reduce(const Image& src, int n, bool summary) {
    put("A.BMP", src);
    run("/", n, summary);
    return get("OUT.BMP", !done);
  }
  Image enlarge(const Image& src, int n) {
    put("A.BMP", src);
    run("*", n, false);
    return get("OUT.BMP", !done);
  }

  // The values of the progress calls in the console transcript; each call
  // writes "\r", the text " N%   " and three blanks.
  std::vector<int> progress() const { return progress_values(pc.console()); }
  static std::vector<int> progress_values(const std::string& console) {
    std::vector<int> values;
    for (std::size_t at = console.find('\r'); at != std::string::npos; at = console.find('\r', at + 1)) {
      const std::size_t digits = console.find_first_not_of("0123456789", at + 2);
      if (console.compare(at, 2, "\r ") != 0 || digits == at + 2 || digits == std::string::npos ||
          console.compare(digits, 7, "%      ") != 0) {
        ADD_FAILURE() << "not a progress call at " << at << ": " << console.substr(at, 12);
        continue;
      }
      values.push_back(std::stoi(console.substr(at + 2, digits - at - 2)));
    }
    return values;
  }

  TestPlatform pc;
  ProgramState state;
  bool done = false;  // what process_file_list returned: every file done
};

struct Size {
  int w;
  int h;
};

// Odd sizes in both directions, exact multiples, and a source lower or
// narrower than one block (no rows, or rows without pixels).
std::vector<Size> reduction_sizes(int n) { return {{17, 13}, {4 * n, 3 * n}, {n + 1, n - 1}, {n - 1, n + 2}}; }

TEST(Reduce, EveryDepthFactorModeAndSize) {
  for (int bits : kDepths)
    for (int n : kFactors)
      for (bool summary : {true, false})
        for (Size s : reduction_sizes(n)) {
          SCOPED_TRACE(testing::Message() << bits << " bits, n = " << n << (summary ? " summary " : " across ")
                                          << s.w << " x " << s.h);
          const Image src = test::patterned(s.w, s.h, bits, std::uint32_t(bits + 10 * n + s.w));
          Session session;
          expect_same(session.reduce(src, n, summary), reduced(src, n, summary));
          EXPECT_EQ(session.progress().size(), std::size_t(s.h / n));
          EXPECT_TRUE(session.done);
        }
}

// Which stored rows across line keeps: row r of the source holds the value
// r + 1 in every pixel, so target row b names the source row it came from.
TEST(Reduce, AcrossLineKeepsTheHistoricRowOfEachBlock) {
  struct Case {
    int bits;
    int h;
    int n;
    std::vector<int> kept;
  };
  const Case cases[] = {
      {8, 7, 2, {2, 4, 6}},   // bottom row 0 dropped, top row of each block kept
      {24, 7, 2, {2, 4, 6}},
      {4, 7, 2, {0, 2, 4}},   // top row 6 dropped, bottom row of each block kept
      {8, 11, 5, {5, 10}},
      {4, 11, 5, {0, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, H = " << c.h << ", n = " << c.n);
    Image src(6, c.h, c.bits);
    for (int r = 0; r < c.h; ++r)
      for (int x = 0; x < src.width; ++x) src.set(x, r, std::uint32_t(r + 1));
    Session session;
    const Image got = session.reduce(src, c.n, false);
    ASSERT_EQ(got.height, int(c.kept.size()));
    for (int b = 0; b < got.height; ++b) EXPECT_EQ(got.get(0, b), std::uint32_t(c.kept[std::size_t(b)] + 1));
  }
}

// Small blocks whose means are known by hand: the division truncates and 8-bit
// means are means of palette indices.
TEST(Reduce, SummaryTruncatesTheBlockMean) {
  Image blue(2, 2, 24);
  blue.set(0, 0, 10);
  blue.set(1, 0, 11);
  blue.set(0, 1, 12);
  blue.set(1, 1, test::rgb(200, 100, 13));
  Image index(2, 2, 8);
  index.palette[255] = test::rgb(255, 255, 255);
  index.set(0, 1, 255);
  index.set(1, 1, 255);
  Session first;
  EXPECT_EQ(first.reduce(blue, 2, true).get(0, 0), test::rgb(50, 25, 11));
  Session second;
  EXPECT_EQ(second.reduce(index, 2, true).get(0, 0), 127u);
}

TEST(Reduce, ConstantImageStaysConstant) {
  for (int bits : kDepths)
    for (int n : kFactors) {
      SCOPED_TRACE(testing::Message() << bits << " bits, n = " << n);
      const std::uint32_t value = bits == 24 ? test::rgb(201, 77, 3) : bits == 8 ? 173 : 11;
      Image src(5 * n + n - 1, 3 * n + 1, bits);  // 5 x 3 blocks and spare columns and rows
      for (int r = 0; r < src.height; ++r)
        for (int x = 0; x < src.width; ++x) src.set(x, r, value);
      Session session;
      const Image got = session.reduce(src, n, true);
      Image want(5, 3, bits);
      want.palette = src.palette;
      for (int r = 0; r < 3; ++r)
        for (int x = 0; x < 5; ++x) want.set(x, r, value);
      expect_same(got, want);
    }
}

// A 24-bit row of 4095 pixels is 12288 bytes, more than the 8192 of a work
// buffer: whole rows still go through.
TEST(Reduce, RowsLongerThanTheWorkBuffers) {
  const Image src = test::patterned(4095, 5, 24, 3);
  for (int n : kFactors)
    for (bool summary : {true, false}) {
      SCOPED_TRACE(testing::Message() << "n = " << n << (summary ? " summary" : " across"));
      Session session;
      expect_same(session.reduce(src, n, summary), reduced(src, n, summary));
    }
}

TEST(Reduce, ProgressValues) {
  struct Case {
    int bits;
    int h;
    int n;
    std::vector<int> values;
  };
  std::vector<int> odd_percent;  // 4-bit, 100 rows by 2: (r + 1) for r = 0, 2, ... 98
  for (int r = 0; r < 100; r += 2) odd_percent.push_back(r + 1);
  const Case cases[] = {
      {24, 6, 2, {0, 33, 66}},   // floor(r * 100 / H), r the block's first row
      {8, 7, 2, {14, 42, 71}},   // blocks start at 1, 3, 5
      {8, 3, 5, {}},             // H < n: no rows, no progress
      {4, 7, 3, {14, 57}},       // floor((r + 1) * 100 / H), blocks at 0 and 3
      {4, 100, 2, odd_percent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, H = " << c.h << ", n = " << c.n);
    Session session;
    session.reduce(test::patterned(4, c.h, c.bits), c.n, true);
    EXPECT_EQ(session.progress(), c.values);
  }
}

TEST(Reduce, HeightBelowTheFactorWritesHeaderAndPaletteOnly) {
  const Image src = test::patterned(9, 4, 8, 5);
  Session session;
  const Image got = session.reduce(src, 5, true);
  EXPECT_EQ(got.height, 0);
  EXPECT_EQ(got.width, 1);
  EXPECT_EQ(got.palette, src.palette);
  EXPECT_EQ(test::read_file(session.pc.host_path("OUT.BMP")).size(), 1078u);
}

// Esc (or a key before it: each progress call consumes one) stops after the
// row whose progress call read it; the rows before are complete.
TEST(Reduce, EscStopsAfterTheRowThatReadIt) {
  struct Case {
    int bits;
    std::string keys;
    int rows;
  };
  const Case cases[] = {{24, "\x1b", 1}, {8, "ab\x1b", 3}, {4, "q\x1b", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.rows << " rows");
    const Image src = test::patterned(11, 12, c.bits, 9);
    Session session;
    session.pc.push_keys(c.keys);
    Image got = session.reduce(src, 2, true);
    EXPECT_FALSE(session.done);
    EXPECT_EQ(session.progress().size(), std::size_t(c.rows));
    Image want = reduced(src, 2, true);
    want.rows.resize(std::size_t(c.rows));
    EXPECT_EQ(got.rows, want.rows);
  }
}

TEST(Enlarge, EveryDepthFactorAndSize) {
  for (int bits : kDepths)
    for (int n : kFactors)
      for (Size s : {Size{1, 1}, Size{3, 2}, Size{7, 3}, Size{8, 1}}) {
        SCOPED_TRACE(testing::Message() << bits << " bits, n = " << n << ", " << s.w << " x " << s.h);
        const Image src = test::patterned(s.w, s.h, bits, std::uint32_t(bits + n + 3 * s.w));
        Session session;
        expect_same(session.enlarge(src, n), enlarged(src, n));
        EXPECT_TRUE(session.done);
      }
}

TEST(Enlarge, ProgressCountsSourceRows) {
  Session session;
  session.enlarge(test::patterned(3, 4, 8), 3);
  EXPECT_EQ(session.progress(), (std::vector<int>{25, 50, 75, 100}));
}

TEST(Enlarge, EscLeavesWholeGroupsOfNRows) {
  struct Case {
    int n;
    std::string keys;
    int groups;
  };
  for (const Case& c : {Case{2, "\x1b", 1}, Case{3, "x\x1b", 2}, Case{5, "xy\x1b", 3}}) {
    SCOPED_TRACE(testing::Message() << "n = " << c.n);
    const Image src = test::patterned(5, 6, 4, 2);
    Session session;
    session.pc.push_keys(c.keys);
    const Image got = session.enlarge(src, c.n);
    EXPECT_FALSE(session.done);
    Image want = enlarged(src, c.n);
    want.rows.resize(std::size_t(c.groups * c.n));
    EXPECT_EQ(got.rows, want.rows);
  }
}

// The widest sources each factor takes (targets of 4095 or 4096 pixels, rows
// beyond the work buffers) and the first width refused.
TEST(Enlarge, WidthLimits) {
  struct Case {
    int n;
    int widest;
  };
  for (Case c : {Case{2, 2048}, Case{3, 1365}, Case{5, 819}}) {
    SCOPED_TRACE(testing::Message() << "n = " << c.n);
    const Image src = test::patterned(c.widest, 1, 24, std::uint32_t(c.n));
    Session taken;
    expect_same(taken.enlarge(src, c.n), enlarged(src, c.n));

    Session refused;
    refused.put("A.BMP", test::patterned(c.widest + 1, 1, 24));
    refused.run("*", c.n, false);
    EXPECT_FALSE(refused.done);
    EXPECT_NE(refused.pc.console().find("Image width is too big"), std::string::npos);
    EXPECT_FALSE(refused.exists("OUT.BMP"));
  }
}

// Enlarging by n and reducing by n gives the source back, in both modes:
// every block holds n² copies of one source pixel.
TEST(Enlarge, ReductionByTheSameFactorGivesTheSourceBack) {
  for (int bits : kDepths)
    for (int n : kFactors)
      for (bool summary : {true, false}) {
        SCOPED_TRACE(testing::Message() << bits << " bits, n = " << n << (summary ? " summary" : " across"));
        const Image src = test::patterned(7, 5, bits, std::uint32_t(n * bits));
        Session session;
        session.put("A.BMP", src);
        session.run("*", n, false, "A.BMP", "BIG.BMP");
        session.run("/", n, summary, "BIG.BMP", "BACK.BMP");
        expect_same(session.get("BACK.BMP"), src);
      }
}

// ---- End to end through the real binaries, in a temp directory.

using test::RunOptions;
using test::run_binary;
using test::TempDir;

// Runs a program of the build in `dir`; `keys` are typed on its terminal.
test::RunResult run_in(const TempDir& dir, const std::string& program, const std::vector<std::string>& args,
                       const std::string& keys = "") {
  RunOptions options;
  options.input = keys;
  options.terminal = !keys.empty();
  return run_binary(program, args, dir.path(), options);
}

std::string progress_line(const std::vector<int>& values) {
  std::string line;
  for (int v : values) line += "\r " + std::to_string(v) + "%      ";
  return line;
}

// floor(r * 100 / H) after every block of a 24-bit reduction.
std::vector<int> reduction_percents(int h, int n) {
  std::vector<int> values;
  for (int r = h - h / n * n; r + n <= h; r += n) values.push_back(r * 100 / h);
  return values;
}

TEST(ResampleEndToEnd, TavirReducesEveryMatchingFile) {
  TempDir dir;
  const std::vector<std::string> names = {"a", "b", "pic"};  // directory order
  std::vector<Image> sources;
  for (std::size_t i = 0; i < names.size(); ++i) {
    sources.push_back(test::patterned(9 + int(i), 5 + 2 * int(i), 24, std::uint32_t(i + 1)));
    test::write_file(dir.path() / (names[i] + ".bmp"), test::encode(sources.back()));
  }
  const test::RunResult run = run_in(dir, TAVIR_BINARY, {"/21", "*.bmp", "x"});
  EXPECT_EQ(run.status, 0);
  std::string want = "\n";  // the start-up line
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    expect_same(test::decode(test::read_file(dir.path() / (names[i] + ".dib"))), reduced(sources[i], 2, true));
    want += progress_line(reduction_percents(sources[i].height, 2)) + "\n";
  }
  EXPECT_EQ(run.out, want);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "X"));
}

TEST(ResampleEndToEnd, TavirSingleEnlargesAndStopsOnEsc) {
  TempDir dir;
  const Image src = test::patterned(7, 3, 4, 4);
  test::write_file(dir.path() / "a.bmp", test::encode(src));
  const std::string single = TAVIR_SINGLE_BINARY;

  const test::RunResult big = run_in(dir, single, {"*", "3", "a.bmp", "big.bmp"});
  EXPECT_EQ(big.status, 0);
  expect_same(test::decode(test::read_file(dir.path() / "big.bmp")), enlarged(src, 3));
  EXPECT_EQ(big.out, progress_line({33, 66, 100}) + "\n");  // no start-up line

  const test::RunResult stopped = run_in(dir, single, {"/", "3", "big.bmp", "small.bmp", "1"}, "\x1b");
  EXPECT_EQ(stopped.status, 1);
  Image want = reduced(enlarged(src, 3), 3, true);
  want.rows.resize(1);
  EXPECT_EQ(test::decode(test::read_file(dir.path() / "small.bmp"), true).rows, want.rows);
  EXPECT_EQ(stopped.out, progress_line({11}) + "\n");  // 4-bit: floor((0 + 1) * 100 / 9)

  EXPECT_EQ(run_in(dir, single, {"/", "4", "a.bmp", "c.bmp"}).status, 2);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "c.bmp"));
}

}  // namespace
}  // namespace tavir
