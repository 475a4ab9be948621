// read_palette16: the 16 colour-table entries of a 4-bit file as display
// entries, and its two refusals.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "core/program_state.h"
#include "display/read_palette16.h"
#include "support/bmp_fixture.h"
#include "support/counting_files.h"

namespace tavir {
namespace {

// One fixture file goes through a good read, two tables of the wrong size and then a cut-off copy;
// the open and close counts at the end cover all four calls.
TEST(ReadPalette16, TurnsEachEntryInto6BitComponents) {
  test::CountingPc pc;
  ProgramState state;
  state.pc = &pc;
  // 118 bytes: a header and a table whose every byte differs.
  std::vector<std::uint8_t> file(118, 0);
  // Runs from 255 down to 66 without wrapping, which keeps the 64 values distinct.
  for (std::size_t i = 54; i < 118; ++i) file[i] = std::uint8_t(255 - 3 * (i - 54));
  test::write_file(pc.host_path("P.BMP"), file);

  std::array<std::uint32_t, 16> table{};
  EXPECT_EQ(read_palette16(state, "P.BMP", table), 0);
  for (std::size_t i = 0; i < 16; ++i) {
    const std::uint32_t blue = file[54 + 4 * i], green = file[55 + 4 * i], red = file[56 + 4 * i];
    // Blue goes to bits 16 and up, red to the lowest; the entry's fourth byte plays no part.
    EXPECT_EQ(table[i], (blue >> 2) << 16 | (green >> 2) << 8 | red >> 2) << i;
  }
  EXPECT_EQ(table[0], (255u / 4) << 16 | (252u / 4) << 8 | 249u / 4);

  std::array<std::uint32_t, 15> short_table{};
  std::array<std::uint32_t, 17> long_table{};
  EXPECT_EQ(read_palette16(state, "P.BMP", short_table), -1);
  EXPECT_EQ(read_palette16(state, "P.BMP", long_table), -1);

  // One byte short of 54 + 16 * 4, so only the last entry is incomplete.
  file.resize(117);
  test::write_file(pc.host_path("P.BMP"), file);
  table.fill(7);
  EXPECT_EQ(read_palette16(state, "P.BMP", table), -3);
  EXPECT_EQ(table[15], 7u) << "left as it was";
  // The good read and the short file make the two opens; a wrong table size is refused before
  // opening.
  EXPECT_EQ(pc.counted.opens, 2);
  EXPECT_EQ(pc.counted.closes, 2);
}

}  // namespace
}  // namespace tavir
