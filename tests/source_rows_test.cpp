// The reader of runs of source rows against the one-row reader: the same
// bytes for every row, whatever the order and grouping of the requests,
// across run boundaries and up to the missing padding of the last row; a
// file that ends before its last pixel stops both readers at the same row.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "bmp/open_and_check.h"
#include "bmp/source_rows.h"
#include "core/file_state.h"
#include "platform/test/test_platform.h"
#include "support/bmp_fixture.h"

namespace tavir {
namespace {

// `bytes` as A.BMP, open as open_and_check leaves a source (src_file[1],
// its header, its row length).
struct OpenSource {
  OpenSource(const std::vector<std::uint8_t>& bytes, std::size_t row_bytes) {
    test::write_file(pc.host_path("A.BMP"), bytes);
    state.files = &pc.files();
    opened = pc.files().open("A.BMP", OpenMode::read, state.src_file[1]);
    std::copy_n(bytes.begin(), kBmpHeaderBytes, state.src_header.bytes.begin());
    state.src_row_bytes = std::int32_t(row_bytes);
  }
  ~OpenSource() { close_file(state, state.src_file[1]); }
  TestPlatform pc;
  FileState state;
  int opened = -1;
};

TEST(SourceRows, EveryRequestGivesTheBytesOfSingleRowReads) {
  // 3000-byte rows of 999 pixels and 3 bytes of padding: a run of 44 rows,
  // which neither 5-row groups nor the image's height divide; the file lacks
  // the padding of its last row.
  const int width = 999, height = 200;
  auto bytes = test::encode(test::patterned(width, height, 24));
  const std::size_t row_bytes = 3000;
  bytes.resize(bytes.size() - 3);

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
    OpenSource source(bytes, row_bytes);
    ASSERT_EQ(source.opened, 0);
    FileState& state = source.state;

    SourceRows rows(state, 1, state.row_buffers[1], p.end, p.count);
    std::vector<std::uint8_t> want(row_bytes * std::size_t(p.count));
    int checked = 0;
    for (std::int64_t r = p.first; r >= 0 && r + p.count <= p.end; r += p.step) {
      const std::uint8_t* got = rows.rows(r, p.count);
      std::vector<std::uint8_t> seen(got, got + want.size());
      for (std::int64_t i = 0; i < p.count; ++i) read_source_row(state, 1, r + i, want.data() + std::size_t(i) * row_bytes);
      ASSERT_EQ(seen, want) << "rows from " << r;
      ++checked;
    }
    EXPECT_GE(checked, 40);
  }
}

TEST(SourceRows, AFileCutBeforeItsLastPixelThrowsAtTheFirstRowItLacks) {
  // 3000-byte rows; the file ends 1500 bytes into row 150 (a run holds 44
  // rows).
  const int width = 1000, height = 200;
  auto bytes = test::encode(test::patterned(width, height, 24));
  const std::size_t row_bytes = 3000;
  bytes.resize(54 + 150 * row_bytes + 1500);
  OpenSource source(bytes, row_bytes);
  ASSERT_EQ(source.opened, 0);
  FileState& state = source.state;

  struct Reader {
    const char* what;
    std::function<void(std::int64_t)> read;
    std::int64_t stops_at;  // the run that holds row 150 starts at row 132
  };
  SourceRows rows(state, 1, state.row_buffers[1], height);
  std::vector<std::uint8_t> one(row_bytes);
  const Reader readers[] = {
      {"runs", [&](std::int64_t r) { rows.row(r); }, 132},
      {"single rows", [&](std::int64_t r) { read_source_row(state, 1, r, one.data()); }, 150},
  };
  for (const Reader& reader : readers) {
    SCOPED_TRACE(reader.what);
    std::int64_t stopped = -1;
    for (std::int64_t r = 0; r < height && stopped < 0; ++r) {
      try {
        reader.read(r);
      } catch (const SourceCut& cut) {
        EXPECT_EQ(cut.slot, 1);
        stopped = r;
      }
    }
    EXPECT_EQ(stopped, reader.stops_at);
  }
}

}  // namespace
}  // namespace tavir
