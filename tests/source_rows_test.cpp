// The reader of runs of source rows against the one-row reader: the same
// bytes for every row, whatever the order and grouping of the requests,
// across run boundaries and up to the missing padding of the last row; a
// file that ends before its last pixel stops both readers at the same row.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <vector>

#include "bmp/open_and_check.h"
#include "bmp/source_rows.h"
#include "core/file_state.h"
#include "core/program_state.h"
#include "platform/test/test_platform.h"
#include "support/forwarding_files.h"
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

// Fails the first read at `offset` (once), as a disk may fail a read and
// then give the same bytes; every other call passes on. Called from the
// helpers of HelperRuns (read_at).
class OneFailedRead : public test::ForwardingFiles {
 public:
  OneFailedRead(FileSystem& inner, std::uint64_t offset) : ForwardingFiles(inner), offset_(offset) {}
  int read_at(FileHandle h, std::uint64_t at, std::uint8_t* b, std::size_t n, std::size_t& got) override {
    if (at == offset_ && !failed.exchange(true)) {
      got = 0;
      return 75;
    }
    return ForwardingFiles::read_at(h, at, b, n, got);
  }
  std::atomic<bool> failed{false};

 private:
  const std::uint64_t offset_;
};

// Runs read and worked on by helpers (a file worked on alone, four CPUs)
// are the runs of the file, and what each helper's work saw is the run the
// caller takes; where the helpers give up (a read that fails once, the
// missing padding of the last row, a file cut before its last pixel) the
// caller reads from that run on as SourceRows does, and a cut throws at the
// row SourceRows throws at.
TEST(SourceRows, RunsReadByHelpersAreTheRunsOfTheFile) {
  const int width = 999, height = 200;  // 3000-byte rows, runs of 44
  const std::size_t row_bytes = 3000;
  const std::vector<std::uint8_t> whole = test::encode(test::patterned(width, height, 24));
  struct Case {
    const char* what;
    std::size_t keep;            // bytes of the file kept
    std::uint64_t failing_read;  // where a read fails once (0: none)
    std::int64_t taken;          // runs the helpers give the caller
    std::int64_t stops_at;       // the row that throws SourceCut (-1: none)
  };
  const Case cases[] = {
      {"the padding of the last row missing", whole.size() - 3, 0, 4, -1},
      {"the read of the third run fails once", whole.size(), 54 + 88 * row_bytes, 2, -1},
      {"cut 1500 bytes into row 150", 54 + 150 * row_bytes + 1500, 0, 3, 132},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::uint8_t> bytes(whole.begin(), whole.begin() + std::ptrdiff_t(c.keep));
    const auto row_of_file = [&](std::int64_t r) {
      std::vector<std::uint8_t> row(row_bytes, 0);
      const std::size_t at = 54 + std::size_t(r) * row_bytes;
      if (at < bytes.size())
        std::copy(bytes.begin() + std::ptrdiff_t(at),
                  bytes.begin() + std::ptrdiff_t(std::min(bytes.size(), at + row_bytes)), row.begin());
      return row;
    };
    OpenSource source(bytes, row_bytes);
    ASSERT_EQ(source.opened, 0);
    source.pc.set_available_cpus(4);
    ProgramState run;
    run.pc = &source.pc;
    FileState& state = source.state;
    state.shown_on = &run;  // worked on alone
    OneFailedRead files(source.pc.files(), c.failing_read);
    state.files = &files;
    ASSERT_EQ(HelperRuns::helpers_for(state, height, 3), 3);
    std::vector<std::vector<std::uint8_t>> seen(6);  // what the work of each slot saw: the run's first row
    std::int64_t taken = 0, stopped = -1;
    {
      HelperRuns runs(state, height, 3, [&](int slot, const std::uint8_t* rows, std::int64_t) {
        seen[std::size_t(slot)].assign(rows, rows + row_bytes);
      });
      ASSERT_EQ(runs.slots(), 6);
      for (std::int64_t k = 0; k < runs.runs() && stopped < 0; ++k) {
        int slot = 0;
        const std::uint8_t* rows = runs.take(k, slot);
        const std::int64_t first = k * runs.per_run();
        if (rows == nullptr) {
          SourceRows rest(state, 1, state.row_buffers[1], height);
          for (std::int64_t r = first; r < height && stopped < 0; ++r) {
            try {
              const std::uint8_t* got = rest.row(r);
              ASSERT_EQ(std::vector<std::uint8_t>(got, got + row_bytes), row_of_file(r)) << "row " << r;
            } catch (const SourceCut&) {
              stopped = r;
            }
          }
          break;
        }
        ++taken;
        EXPECT_EQ(seen[std::size_t(slot)], row_of_file(first)) << "run " << k;
        for (std::int64_t r = first; r < std::min<std::int64_t>(first + runs.per_run(), height); ++r)
          ASSERT_EQ(std::vector<std::uint8_t>(rows + std::size_t(r - first) * row_bytes,
                                              rows + std::size_t(r - first + 1) * row_bytes),
                    row_of_file(r))
              << "row " << r;
        runs.done_with(k);
      }
    }
    state.files = &source.pc.files();  // for the closing, after `files` has gone
    EXPECT_EQ(taken, c.taken);
    EXPECT_EQ(stopped, c.stops_at);
    if (c.failing_read != 0) {
      EXPECT_TRUE(files.failed) << "the read meant to fail never came";
    }
  }
}

}  // namespace
}  // namespace tavir
