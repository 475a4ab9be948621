// The source check and the target header: every refusal, the size
// derivations per operation, and what stays untouched.
#include <gtest/gtest.h>

#include "bmp/open_and_check.h"
#include "platform/test/test_platform.h"
#include "core/file_state.h"
#include "core/program_end.h"
#include "core/program_state.h"
#include "support/bmp_fixture.h"
#include "support/run_operation.h"

namespace tavir {
namespace {

using test::Encoding;
using test::Image;

// Stores `v` little-endian, the byte order of BMP header fields, so the bytes do not depend on the
// host. Nothing checks the range: `at + 3` must lie inside `b`.
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
}

// What one run leaves behind, copied out so that a test can compare it after the files are closed.
// `dst` holds a derived header only when `why` is empty.
struct Checked {
  std::string why;      // the status word: "" accepted, else the refusal
  std::string console;  // the BMP layer itself shows nothing
  bool target_exists = false;
  BmpHeader dst;
};

// Two ways in: `run` writes the source, calls `check` and closes both files; `check` alone leaves
// the files as open_and_check left them. Tests that need an open source, or their own A.BMP, call
// `check` directly.
class OpenAndCheck : public ::testing::Test {
 protected:
  // Runs open_and_check on A.BMP with `bytes` and the given operation.
  Checked run(const std::vector<std::uint8_t>& bytes, const std::string& op, double factor = 2) {
    test::write_file(pc.host_path("A.BMP"), bytes);
    state.operation = op;
    state.scale_factor = factor;
    Checked c;
    c.why = check("A.BMP", "OUT.BMP");
    c.console = pc.console();
    c.dst = file->dst_header;
    // Both files are closed before anyone looks at OUT.BMP on the host. `file` itself stays alive,
    // so tests can still inspect its row buffer and sizes.
    close_file(*file, file->src_file[1]);
    close_file(*file, file->dst_file);
    c.target_exists = std::filesystem::exists(pc.host_path("OUT.BMP"));
    return c;
  }
  // open_and_check on a fresh file of the run `state`.
  std::string check(const std::string& source, const std::string& target) {
    // Set on each call because the tests reset `state` to a fresh ProgramState between cases,
    // which drops the pointer.
    state.pc = &pc;
    file = std::make_unique<FileState>();
    show_at_once(*file, state);
    file->source_name = source;
    file->target_name = target;
    return std::string(open_and_check(*file, state));
  }
  TestPlatform pc;
  ProgramState state;
  // Replaced by each `check`. Declared last, so it is destroyed before `state` and `pc`.
  std::unique_ptr<FileState> file;
};

TEST_F(OpenAndCheck, RefusesWhatItCannotRead) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    const char* message;
  };
  // Encodes an image and optionally overwrites one 32-bit header field. A `patch_at` of 0 means no
  // patch, so the field at offset 0 cannot be reached this way. Only the field changes; the pixels
  // stay where they were.
  auto with = [](Image im, Encoding how, std::size_t patch_at = 0, std::uint32_t patch = 0) {
    auto b = test::encode(im, how);
    if (patch_at) put32(b, patch_at, patch);
    return b;
  };
  Image rgb(4, 3, 24), pal8(4, 3, 8), pal4(4, 3, 4);
  // One byte short of the 54 that the file header (14) and the plain info header (40) take
  // together.
  std::vector<std::uint8_t> short_file(53, 0);
  std::vector<std::uint8_t> bit16 = with(rgb, {});
  // Low byte of the bit count, at 14 + 14; the high byte is already 0, so the depth becomes 16.
  bit16[28] = 16;
  // Offset 40 lies inside the 54 header bytes, 1000 lies past the 90 bytes of the 4 by 3 picture,
  // and 1074 is one table entry less than 54 + 1024. In the last three cases only the header
  // claims the size while the file still holds 4 by 3 pixels, so the expected message also fixes
  // an order: the size limit is judged before the missing pixels.
  std::vector<Case> cases = {
      {"53 bytes", short_file, "Bad file data or format"},
      {"OS/2 header", with(rgb, {.bi_size = 12}), "Bad file data or format"},
      {"16 bits", bit16, "Bad file data or format"},
      {"RLE", with(pal8, {.compression = 1}), "Bad file data or format"},
      {"top-down", with(rgb, {.height_field = -3}), "Bad file data or format"},
      {"negative width", with(rgb, {.width_field = -4}), "Bad file data or format"},
      {"offset 40", with(rgb, {}, 10, 40), "Bad file data or format"},
      {"offset past the end", with(rgb, {}, 10, 1000), "Bad file data or format"},
      {"8-bit offset 1074", with(pal8, {}, 10, 1074), "Bad file data or format"},
      {"4-bit offset 122", with(pal4, {}, 10, 122), "Bad file data or format"},
      {"width 4097", with(rgb, {.width_field = 4097}), "Image width is too big"},
      {"height 4097", with(rgb, {.height_field = 4097}), "Image width is too big"},
      {"width 2^31-1", with(rgb, {.width_field = 0x7fffffff}), "Image width is too big"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pc.clear_console();
    state = ProgramState{};
    // Three marker bytes: had a refusal come after the target was created or truncated, they would
    // be gone.
    test::write_file(pc.host_path("OUT.BMP"), {1, 2, 3});
    const Checked r = run(c.bytes, "/");
    EXPECT_EQ(r.why, c.message);
    EXPECT_EQ(r.console, "");
    EXPECT_EQ(test::read_file(pc.host_path("OUT.BMP")), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(file->src_file[1], kNoFile);
  }
}

TEST_F(OpenAndCheck, AcceptsTheLimitsAndLongerHeaders) {
  // 4096 is the largest width accepted. In the next line a 24-bit source, which has no table, may
  // leave a gap between byte 54 and its pixels.
  EXPECT_EQ(run(test::encode(Image(4096, 1, 8)), "/").why, "");
  EXPECT_EQ(run(test::encode(Image(3, 2, 24), {.off_bits = 60}), "/").why, "");
  // V4 and V5 headers: the target gets the plain header and its own offset.
  struct Case {
    int bits;
    std::uint32_t bi_size, off_bits;
    // The first offset past the headers is 14 + 124 = 138 or 14 + 108 = 122, plus 1024 or 64 bytes
    // of table. In the refused rows 1078 - 1024 and 118 - 64 both give 54, which is still inside
    // the longer header.
    bool accepted;
  } cases[] = {
      {24, 124, 138, true},  {24, 108, 122, true},
      {8, 124, 138 + 1024, true}, {8, 108, 122 + 1024, true}, {4, 124, 138 + 64, true},
      {8, 124, 1078, false},  // the table would begin inside the header
      {4, 108, 118, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + " bits, biSize " + std::to_string(c.bi_size));
    state = ProgramState{};
    pc.clear_console();
    const Checked r = run(test::encode(Image(3, 2, c.bits), {.off_bits = c.off_bits, .bi_size = c.bi_size}), "/");
    ASSERT_EQ(r.why.empty(), c.accepted) << r.why;
    if (!c.accepted) continue;
    EXPECT_EQ(r.dst.bi_size(), 40u);
    EXPECT_EQ(r.dst.bf_off_bits(), c.bits == 24 ? 54u : c.bits == 8 ? 1078u : 118u);
  }
}

TEST_F(OpenAndCheck, AV5SourceKeepsItsColoursAndLosesItsProfile) {
  // An 8-bit V5 source whose table follows its 124-byte header, with an
  // embedded profile behind the pixels: the target holds the same table at
  // 54, the same rows, and nothing of the profile.
  Image im = test::patterned(4, 2, 8);
  auto bytes = test::encode(im, {.bi_size = 124});
  put32(bytes, 14 + 112, 0x4d424544);  // bV5ProfileData, pointing behind the pixels
  put32(bytes, 14 + 116, 16);          // bV5ProfileSize
  // The 16 bytes that the profile size above announces.
  bytes.insert(bytes.end(), 16, 0xcc);
  test::write_file(pc.host_path("A.BMP"), bytes);
  // The same picture with the plain header serves as reference. Both files go through the same
  // operation and the results must match byte for byte, so any trace of the longer header or the
  // profile would show.
  test::write_file(pc.host_path("PLAIN.BMP"), test::encode(im));
  for (const char* op : {"/20", "-", "^5"}) {
    SCOPED_TRACE(op);
    const std::string tail = op[0] == '^' ? " 3 1" : "";
    ASSERT_EQ(test::run_line(pc, std::string(op) + " A.BMP OUT.BMP" + tail), kExitDone);
    ASSERT_EQ(test::run_line(pc, std::string(op) + " PLAIN.BMP WANT.BMP" + tail), kExitDone);
    const auto out = test::read_file(pc.host_path("OUT.BMP"));
    test::decode(out);
    EXPECT_EQ(out, test::read_file(pc.host_path("WANT.BMP")));
  }
}

TEST_F(OpenAndCheck, DerivesTheTargetPerOperation) {
  struct Case {
    int w, h, bits;
    std::string op;
    double factor;
    std::int32_t dw, dh;
    std::uint32_t dbits, doff, drow;
  } cases[] = {
      {1001, 999, 24, "/", 2, 500, 499, 24, 54, 1500},
      {4, 4, 8, "/", 5, 0, 0, 8, 1078, 0},
      {1000, 4096, 8, "*", 2, 2000, 8192, 8, 1078, 2000},
      {1365, 1, 24, "*", 3, 4095, 3, 24, 54, 12288},
      {5, 2, 8, "-", 0, 5, 2, 4, 118, 4},
      {9, 2, 4, "-", 0, 9, 2, 8, 1078, 12},
      {1, 1, 24, "-", 0, 1, 1, 8, 1078, 4},
      {7, 3, 24, "&", 0, 7, 3, 24, 54, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op + std::to_string(c.w));
    state = ProgramState{};
    const Checked r = run(test::encode(Image(c.w, c.h, c.bits)), c.op, c.factor);
    ASSERT_EQ(r.why, "");
    EXPECT_EQ(r.dst.bi_width(), c.dw);
    EXPECT_EQ(r.dst.bi_height(), c.dh);
    EXPECT_EQ(r.dst.bi_bit_count(), c.dbits);
    EXPECT_EQ(r.dst.bf_off_bits(), c.doff);
    EXPECT_EQ(file->dst_row_bytes, std::int32_t(c.drow));
    // This field counts pixels, not bytes: the first case expects 500 * 499 = 249500 here, but
    // 1500 * 499 + 54 = 748554 as the file size.
    EXPECT_EQ(r.dst.bi_size_image(), std::uint32_t(c.dw) * std::uint32_t(c.dh));
    EXPECT_EQ(r.dst.bf_size(), c.drow * std::uint32_t(c.dh) + c.doff);
    // Only the headers are on disk at this point, even where the pixel offset is 1078; table and
    // rows are still to be written.
    EXPECT_EQ(test::read_file(pc.host_path("OUT.BMP")).size(), 54u);
    EXPECT_EQ(file->row_buffer, std::vector<std::uint8_t>(c.drow, 0));
  }
}

TEST_F(OpenAndCheck, EnlargementWidthLimits) {
  // The product decides: 2048 * 2 = 4096 and 1365 * 3 = 4095 pass, 2049 * 2 = 4098 and 820 * 5 =
  // 4100 do not.
  for (auto [w, n, ok] : {std::tuple{2048, 2, true}, {2049, 2, false}, {1365, 3, true}, {1366, 3, false},
                          {819, 5, true}, {820, 5, false}}) {
    state = ProgramState{};
    pc.clear_console();
    const Checked r = run(test::encode(Image(w, 1, 8)), "*", n);
    EXPECT_EQ(r.why, ok ? "" : "Image width is too big") << w << " by " << n;
  }
}

TEST_F(OpenAndCheck, TargetsHaveThePlainHeader) {
  // The source states 256 used colours; the 4-bit target must not inherit that count, and 0 stands
  // for the full table of its depth.
  const Checked r = run(test::encode(Image(3, 2, 8), {.bi_size = 124, .clr_used = 256}), "-");
  EXPECT_EQ(r.dst.bi_size(), 40u);
  EXPECT_EQ(r.dst.bi_clr_used(), 0u);
  EXPECT_EQ(r.dst.bi_bit_count(), 4u);
}

TEST_F(OpenAndCheck, EveryTargetStartsWithBM) {
  // bfType is not checked on a source; whatever it holds, the target is "BM".
  for (const std::string& type : std::vector<std::string>{"\x7f" "E", "BA", std::string(2, '\0')}) {
    for (const char* op : {"/", "-", "^", "&"}) {
      SCOPED_TRACE(std::string(op) + " from " + testing::PrintToString(type));
      state = ProgramState{};
      // Gives "^" a fragment to cut out of the 4 by 4 source.
      state.cut_dx = 2;
      state.cut_dy = 2;
      auto bytes = test::encode(Image(4, 4, 24));
      std::copy(type.begin(), type.end(), bytes.begin());
      const Checked r = run(bytes, op);
      ASSERT_EQ(r.why, "");
      EXPECT_EQ(r.dst.bf_type(), kBmpType);
      const auto written = test::read_file(pc.host_path("OUT.BMP"));
      EXPECT_EQ(std::string(written.begin(), written.begin() + 2), "BM");
    }
  }
}

TEST_F(OpenAndCheck, CutSizesRoundHalfToEven) {
  // The pair tells the rounding rules apart: half up would give 3 and 4, truncation 2 and 3; only
  // half to even gives 2 and 4.
  state.cut_dx = 2.5;
  state.cut_dy = 3.5;
  const Checked r = run(test::encode(Image(10, 10, 8)), "^");
  EXPECT_EQ(r.dst.bi_width(), 2);
  EXPECT_EQ(r.dst.bi_height(), 4);
}

TEST_F(OpenAndCheck, FragmentsUpTo4096InEitherDirection) {
  // No larger than a source may be; a larger one is refused before the
  // target is touched, with the message of the width limit.
  struct Case {
    double dx, dy;
    // The limit applies after rounding: 4096.5 becomes 4096 and passes. The source is only 16 by
    // 16, so a fragment may be larger than its source.
    bool accepted;
  } cases[] = {{4096, 4096, true}, {4097, 1, false}, {1, 4097, false}, {4096, 1000000, false}, {4096.5, 16, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dx) + " x " + std::to_string(c.dy));
    state = ProgramState{};
    pc.clear_console();
    test::write_file(pc.host_path("OUT.BMP"), {1, 2, 3});
    state.cut_dx = c.dx;
    state.cut_dy = c.dy;
    const Checked r = run(test::encode(Image(16, 16, 24)), "^");
    EXPECT_EQ(r.why, c.accepted ? "" : "Image width is too big");
    if (c.accepted) continue;
    EXPECT_EQ(test::read_file(pc.host_path("OUT.BMP")), (std::vector<std::uint8_t>{1, 2, 3}));
  }
}

TEST_F(OpenAndCheck, RefusesAFragmentTheHeaderCannotDescribe) {
  // 1e9 would fit a signed 32-bit width, but a row of 3e9 bytes would not. No marker file is
  // written here, so the target must not exist at all afterwards.
  state.cut_dx = 1e9;
  state.cut_dy = 1e9;
  const Checked r = run(test::encode(Image(10, 10, 24)), "^");
  EXPECT_EQ(r.why, "Image width is too big");
  EXPECT_FALSE(r.target_exists);
}

TEST_F(OpenAndCheck, RefusesATargetThatIsTheSourceItself) {
  const auto bytes = test::encode(test::patterned(5, 4, 24));
  test::write_file(pc.host_path("a.bmp"), bytes);
  // Differing case, a relative path, an absolute path and a detour through the parent all name one
  // file, so comparing the spelling would not be enough.
  for (const std::string target : {"A.BMP", "a.bmp", ".\\A.BMP", "C:\\WORK\\A.BMP", "..\\WORK\\A.BMP"}) {
    SCOPED_TRACE(target);
    state = ProgramState{};
    pc.clear_console();
    state.operation = "/";
    state.scale_factor = 2;
    EXPECT_EQ(check("A.BMP", target), "Source and target are the same file");
    // `check` was called without `run`, so it is open_and_check itself that has closed the source.
    EXPECT_EQ(file->src_file[1], kNoFile);
    EXPECT_EQ(pc.console(), "");
    EXPECT_EQ(test::read_file(pc.host_path("a.bmp")), bytes);
  }
}

TEST_F(OpenAndCheck, MissingSourceIsARuntimeError) {
  state.operation = "/";
  try {
    check("NONE.BMP", "OUT.BMP");
    // FAIL returns from the test, so the console is compared only after the expected throw.
    FAIL() << "no error";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status, kExitFailed);
  }
  EXPECT_EQ(pc.console(), "Access or Data error! 53 1\n");
}

TEST_F(OpenAndCheck, RefusesMissingPixelsAndEmptyImages) {
  // Every pixel byte must be in the file; the padding of the last row may
  // be missing. Widths that leave 0 to 3 bytes of padding, at each depth.
  for (int bits : {24, 8, 4}) {
    for (int w : {1, 2, 3, 5}) {
      SCOPED_TRACE(std::to_string(bits) + " bits, width " + std::to_string(w));
      const Image im = test::patterned(w, 3, bits);
      const auto whole = test::encode(im);
      // Stored row length less the bytes that carry pixels. At 4 bits an odd width rounds up: 5
      // pixels take 3 bytes and leave 1 of padding.
      const std::size_t padding = im.row_length() - (bits == 24 ? 3 * std::size_t(w) : bits == 8 ? std::size_t(w) : (std::size_t(w) + 1) / 2);
      struct Cut {
        std::size_t drop;
        bool accepted;
      };
      // Bytes are cut from the end: dropping exactly the padding passes, one more takes the last
      // pixel byte, and the final case loses more than a whole row.
      for (const Cut c : {Cut{0, true}, Cut{padding, true}, Cut{padding + 1, false}, Cut{im.row_length() + 1, false}}) {
        state = ProgramState{};
        pc.clear_console();
        test::write_file(pc.host_path("OUT.BMP"), {1, 2, 3});
        auto bytes = whole;
        bytes.resize(bytes.size() - c.drop);
        const Checked r = run(bytes, "/");
        EXPECT_EQ(r.why, c.accepted ? "" : "Bad file data or format") << "dropped " << c.drop;
        if (!c.accepted) {
          EXPECT_EQ(test::read_file(pc.host_path("OUT.BMP")), (std::vector<std::uint8_t>{1, 2, 3}));
        }
      }
    }
  }
  // An empty source is refused, even with only one side 0, unlike a target that reduction shrinks
  // to nothing.
  for (auto [w, h] : {std::pair{0, 0}, {0, 10}, {10, 0}}) {
    state = ProgramState{};
    pc.clear_console();
    const Checked r = run(test::encode(Image(w, h, 24)), "-");
    EXPECT_EQ(r.why, "Bad file data or format") << w << " x " << h;
  }
}

TEST_F(OpenAndCheck, AMissingPaddingOfTheLastRowReadsAsZero) {
  Image im = test::patterned(5, 2, 8);  // rows of 8 bytes: 5 pixels, 3 padding
  auto bytes = test::encode(im);
  bytes.resize(bytes.size() - 3);
  test::write_file(pc.host_path("A.BMP"), bytes);
  state.operation = "/";
  state.scale_factor = 2;
  // `check` rather than `run`, because the source must stay open for the row read below.
  ASSERT_EQ(check("A.BMP", "OUT.BMP"), "");
  // Filled with a value other than 0, so the zeros in the padding must come from the read.
  std::vector<std::uint8_t> row(8, 0xee);
  read_source_row(*file, 1, 1, row.data());
  std::vector<std::uint8_t> want(8, 0);
  std::copy_n(im.rows[1].begin(), 5, want.begin());
  EXPECT_EQ(row, want);
}

}  // namespace
}  // namespace tavir
