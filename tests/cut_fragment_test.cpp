// Cut fragment: the anchor geometry, and whole runs of "^" on the test drive
// with every target byte checked against the source by a direct formula.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/test/test_platform.h"
#include "cut/cut_fragment.h"
#include "core/program_state.h"
#include "shell/run_program.h"
#include "support/bmp_fixture.h"

namespace tavir {
namespace {

using test::Image;

// Both expected values are zero-based and signed, and the first counts bytes, not pixels: a 24-bit
// fragment 33 wide at the right of 100 pixels starts at (100 - 33) * 3 = 201. Stored row 0 is the
// bottom of the picture, so a top anchor gives the higher row, 10 - 3 = 7.
struct StartCase {
  const char* what;
  int anchor;
  std::uint32_t bits;
  std::int64_t src_w, src_h, cut_w, cut_h;
  CutStart expected;  // {first byte (0-based), first stored row}
};

TEST(CutStart, AnchorsRoundingAndOversizedFragments) {
  // Ties fit rounding to even on the one-based position, which looks uneven once zero-based. A
  // centre offset of 3.5 is position 4.5, which rounds to 4 and gives 3; 4.5 is position 5.5,
  // which rounds to 6 and gives 5. At 4 bits the offset is halved into bytes first: X0 = 1 and X0
  // = 3 are positions 1.5 and 2.5, both round to 2, and both start at byte 1.
  const StartCase cases[] = {
      {"left bottom", 1, 8, 10, 10, 4, 3, {0, 0}},
      {"left top", 7, 8, 10, 10, 4, 3, {0, 7}},
      {"right top", 9, 8, 10, 10, 4, 3, {6, 7}},
      {"right bottom", 3, 8, 10, 10, 4, 3, {6, 0}},
      {"centre, even differences", 5, 8, 10, 10, 4, 4, {3, 3}},
      {"8-bit centre, 3.5 and 2.5", 5, 8, 10, 10, 3, 5, {3, 3}},
      {"8-bit centre, 4.5 and 2.5", 5, 8, 12, 9, 3, 4, {5, 3}},
      {"24-bit right bottom", 3, 24, 100, 1, 33, 1, {201, 0}},
      {"24-bit centre, 3.5 and 2.5", 5, 24, 10, 10, 3, 5, {9, 3}},
      {"24-bit centre, 4.5", 5, 24, 12, 9, 3, 4, {15, 3}},
      {"4-bit X0 = 1 starts at pixel 2", 3, 4, 9, 1, 8, 1, {1, 0}},
      {"4-bit X0 = 3 starts at pixel 2", 3, 4, 9, 1, 6, 1, {1, 0}},
      {"4-bit X0 = 5 starts at pixel 6", 3, 4, 9, 1, 4, 1, {3, 0}},
      {"4-bit X0 = 7 starts at pixel 6", 3, 4, 9, 1, 2, 1, {3, 0}},
      {"4-bit X0 = 4", 3, 4, 8, 1, 4, 1, {2, 0}},
      {"4-bit centre, 3.5", 5, 4, 10, 10, 3, 5, {2, 3}},
      {"4-bit centre, 5.5", 5, 4, 13, 10, 2, 5, {3, 3}},
      {"oversized centre", 5, 8, 6, 5, 10, 8, {-2, -1}},
      {"oversized right top", 9, 8, 6, 5, 10, 8, {-4, -3}},
      {"oversized 24-bit right top", 9, 24, 6, 5, 10, 8, {-12, -3}},
      {"oversized 4-bit right bottom", 3, 4, 6, 5, 9, 8, {-1, 0}},
      {"oversized 4-bit centre", 5, 4, 5, 5, 10, 5, {-1, 0}},
  };
  for (const StartCase& c : cases) {
    const CutStart got = cut_start(c.anchor, c.bits, c.src_w, c.src_h, c.cut_w, c.cut_h);
    EXPECT_EQ(got.first_byte, c.expected.first_byte) << c.what;
    EXPECT_EQ(got.first_row, c.expected.first_row) << c.what;
  }
}

// Googletest builds a new fixture for each test, but the cases looped over inside one test share
// `pc`, so files and console text of an earlier case can still be there for the next.
class CutRun : public ::testing::Test {
 protected:
  // Writes `source` as A.BMP and runs "^<anchor> A.BMP B.BMP dx dy".
  int cut(const Image& source, int anchor, int dx, int dy) {
    test::write_file(pc.host_path("A.BMP"), test::encode(source));
    std::string line = "^";
    line += std::to_string(anchor);
    line += " A.BMP B.BMP ";
    line += std::to_string(dx);
    line += ' ';
    line += std::to_string(dy);
    pc.set_command_line(line);
    // A new state per run keeps what one case set in it from reaching the next.
    auto state = std::make_unique<ProgramState>();
    return run_program(*state, pc);
  }
  // Only the Esc test passes true, because its file ends before the number of rows asked for.
  Image target(bool allow_short = false) {
    return test::decode(test::read_file(pc.host_path("B.BMP")), allow_short);
  }

  TestPlatform pc;
};

// Source byte `b` of stored row `r`, or 0 outside the stored rows.
std::uint8_t source_byte(const Image& im, std::int64_t r, std::int64_t b) {
  // Starts can be negative, so both ends are tested, and before the casts below, which would turn
  // -1 into a huge index. With first_byte -2, target bytes 0 and 1 must be 0 and byte 2 is source
  // byte 0.
  if (r < 0 || r >= im.height || b < 0 || b >= std::int64_t(im.row_length())) return 0;
  return im.rows[std::size_t(r)][std::size_t(b)];
}

struct FileCase {
  const char* what;
  int bits, w, h, anchor, dx, dy;
  std::int64_t first_byte, first_row;  // worked out by hand from the anchor table
};

TEST_F(CutRun, TargetRowsAreSlicesOfTheSourceRows) {
  const FileCase cases[] = {
      {"8-bit left bottom, rows 0-2, bytes 1-4", 8, 10, 10, 1, 4, 3, 0, 0},
      {"8-bit left top, rows 7-9, bytes 1-4", 8, 10, 10, 7, 4, 3, 0, 7},
      {"8-bit right top, rows 7-9, bytes 7-10", 8, 10, 10, 9, 4, 3, 6, 7},
      {"8-bit right bottom, rows 0-2, bytes 7-10", 8, 10, 10, 3, 4, 3, 6, 0},
      {"8-bit centre", 8, 10, 10, 5, 4, 4, 3, 3},
      {"8-bit centre, odd differences", 8, 10, 10, 5, 3, 5, 3, 3},
      {"24-bit right bottom, one padding byte", 24, 100, 2, 3, 33, 2, 201, 0},
      {"24-bit centre, odd differences", 24, 10, 9, 5, 3, 4, 9, 3},
      {"4-bit X0 = 5, last pixel is source padding", 4, 9, 3, 3, 4, 3, 3, 0},
      {"4-bit X0 = 1", 4, 9, 3, 3, 8, 3, 1, 0},
      {"4-bit centre, odd differences", 4, 10, 6, 5, 3, 3, 2, 1},
      {"wider and taller than the source, centre", 8, 6, 5, 5, 10, 8, -2, -1},
      {"wider and taller, right top", 24, 6, 5, 9, 10, 8, -12, -3},
      {"wider only, left bottom", 4, 5, 4, 1, 11, 2, 0, 0},
      {"taller only, left top", 8, 7, 3, 7, 5, 6, 0, -3},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Image source = test::patterned(c.w, c.h, c.bits, 7);
    // Stop on a failed run, or target() could read the B.BMP of the case before.
    ASSERT_EQ(cut(source, c.anchor, c.dx, c.dy), 0);
    const Image got = target();
    // The size is settled before the loops below index rows up to dy.
    ASSERT_EQ(got.width, c.dx);
    ASSERT_EQ(got.height, c.dy);
    ASSERT_EQ(got.bits, c.bits);
    EXPECT_EQ(got.palette, source.palette);
    for (int y = 0; y < c.dy; ++y)
      for (std::size_t i = 0; i < got.row_length(); ++i)
        ASSERT_EQ(got.rows[std::size_t(y)][i], source_byte(source, c.first_row + y, c.first_byte + std::int64_t(i)))
            << "target row " << y << " byte " << i;
  }
}

TEST_F(CutRun, WholeImageIsACopy) {
  // With equal sizes the differences are 0, so left bottom, centre and right top must all start at
  // byte 0 of row 0.
  for (int bits : {24, 8, 4}) {
    for (int anchor : {1, 5, 9}) {
      SCOPED_TRACE(testing::Message() << bits << "-bit, anchor " << anchor);
      const Image source = test::patterned(7, 5, bits, 3);
      ASSERT_EQ(cut(source, anchor, 7, 5), 0);
      const Image got = target();
      EXPECT_EQ(got.rows, source.rows);
      EXPECT_EQ(got.palette, source.palette);
    }
  }
}

// The console line of a run: " <v>%   " and three blanks per row, in place.
std::string progress_line(std::initializer_list<int> values) {
  std::string line;
  for (int v : values) line += "\r " + std::to_string(v) + "%      ";
  return line;
}

TEST_F(CutRun, ProgressCountsSourceRowsCappedAt100) {
  // The percentage is of the source height, not of the rows cut: 10 rows of 100 end at 9. With 3
  // source rows the steps are 0, 33 and 66, then 100. An empty source has nothing to divide by and
  // shows 100 from the first row.
  struct Case {
    int src_h, dy;
    std::string line;
  } cases[] = {
      {100, 10, progress_line({0, 1, 2, 3, 4, 5, 6, 7, 8, 9})},
      // 100 for each row past the source's end, written once: a repeat of
      // the text on the line is not written again.
      {3, 5, progress_line({0, 33, 66, 100})},
      {0, 2, progress_line({100})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src_h);
    // Without this the search below could match the line of an earlier case.
    pc.clear_console();
    ASSERT_EQ(cut(test::patterned(4, c.src_h, 8), 1, 2, c.dy), 0);
    EXPECT_NE(pc.console().find(c.line + "\n"), std::string::npos) << pc.console();
    EXPECT_EQ(target().rows.size(), std::size_t(c.dy));
  }
}

TEST_F(CutRun, EscStopsAfterTheCurrentRow) {
  const Image source = test::patterned(6, 6, 24);
  // One key is used up per row: "x" is ignored after the first, and Esc ends the run after the
  // second, so exactly two rows are written.
  pc.push_keys("x\x1b");
  EXPECT_NE(cut(source, 7, 4, 4), 0);
  const Image got = target(/*allow_short=*/true);
  ASSERT_EQ(got.rows.size(), 2u);
  // Left top starts at stored row 6 - 4 = 2, and 4 pixels of 3 bytes fill 12 bytes with no
  // padding.
  for (int y = 0; y < 2; ++y)
    for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(got.rows[std::size_t(y)][i], source.rows[std::size_t(2 + y)][i]);
}

}  // namespace
}  // namespace tavir
