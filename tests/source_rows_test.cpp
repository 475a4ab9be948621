// The reader of runs of source rows against the one-row reader: the same
// bytes for every row, whatever the order and grouping of the requests,
// across run boundaries and past the end of a short file.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "bmp/open_and_check.h"
#include "bmp/source_rows.h"
#include "core/file_state.h"
#include "platform/test/test_platform.h"
#include "support/bmp_fixture.h"

namespace tavir {
namespace {

TEST(SourceRows, EveryRequestGivesTheBytesOfSingleRowReads) {
  // 3000-byte rows: a run of 44 rows, which neither 5-row groups nor the
  // image's height divide; the file ends 1500 bytes into row 150.
  const int width = 1000, height = 200;
  auto bytes = test::encode(test::patterned(width, height, 24));
  const std::size_t row_bytes = 3000;
  bytes.resize(54 + 150 * row_bytes + 1500);

  struct Pattern {
    const char* what;
    std::int64_t first, step, count, end;  // rows(first + k * step, count) while below end
  };
  const Pattern patterns[] = {
      {"every row in order", 0, 1, 1, height},
      {"blocks of five rows at once", 0, 5, 5, height},
      {"the last row of each block of five", 4, 5, 1, height},
      {"blocks of three from row 2, reading stops early", 2, 3, 3, 170},
      {"every row backwards", height - 1, -1, 1, height},
  };
  for (const Pattern& p : patterns) {
    SCOPED_TRACE(p.what);
    TestPlatform pc;
    test::write_file(pc.host_path("A.BMP"), bytes);
    // The source as open_and_check leaves it (which refuses a short file).
    FileState state;
    state.files = &pc.files();
    ASSERT_EQ(pc.files().open("A.BMP", OpenMode::read, state.src_file[1]), 0);
    std::copy_n(bytes.begin(), kBmpHeaderBytes, state.src_header.bytes.begin());
    state.src_row_bytes = std::int32_t(row_bytes);

    SourceRows rows(state, 1, state.row_buffers[1], p.end, p.count);
    std::vector<std::uint8_t> want(row_bytes * std::size_t(p.count));
    int checked = 0;
    for (std::int64_t r = p.first; r >= 0 && r + p.count <= p.end; r += p.step) {
      const std::uint8_t* got = rows.rows(r, p.count);
      std::vector<std::uint8_t> seen(got, got + want.size());
      for (std::int64_t i = 0; i < p.count; ++i) read_source_row(state, 1, r + i, want.data() + i * row_bytes);
      ASSERT_EQ(seen, want) << "rows from " << r;
      ++checked;
    }
    EXPECT_GE(checked, 40);
    close_file(state, state.src_file[1]);
  }
}

}  // namespace
}  // namespace tavir
