// Mixing: the row kernel against a plain mean, and whole runs of "&" on the
// test drive with the result checked pixel by pixel against the members.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/test/test_platform.h"
#include "mix/mix_files.h"
#include "support/counting_files.h"
#include "core/program_state.h"
#include "shell/run_program.h"
#include "support/bmp_fixture.h"

namespace tavir {
namespace {

using test::Image;

// ---- the kernel -----------------------------------------------------------

// The plain mean of byte i over the rows, as the format defines it.
std::uint8_t plain_mean(std::uint32_t bits, const std::vector<std::vector<std::uint8_t>>& rows, std::size_t i) {
  const unsigned m = unsigned(rows.size());
  unsigned high = 0, low = 0, whole = 0;
  for (const auto& row : rows) {
    const unsigned byte = row[i];
    high += byte >> 4;
    low += byte & 15;
    whole += byte;
  }
  return bits == 4 ? std::uint8_t((high / m) * 16 + low / m) : std::uint8_t(whole / m);
}

// The fused kernel that mix_rows uses gives the bytes of the row of sums for
// every length (every remainder of its 64-byte steps, with and without a
// whole step before it, and long rows), group size and depth, in each
// instruction set the processor runs. Each row holds exactly its bytes in an
// allocation of its own, so a load past it shows in the sanitizer build.
TEST(MixKernel, FusedMeanGivesTheBytesOfTheRowOfSums) {
  std::uint32_t seed = 7;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return std::uint8_t(seed >> 16);
  };
  std::vector<std::size_t> lengths;
  for (std::size_t b = 1; b <= 140; ++b) lengths.push_back(b);
  for (std::size_t b : {1023u, 6144u, 6147u, 12288u}) lengths.push_back(b);
  for (simd::Level level : {simd::Level::kPlain, simd::Level::kSse2, simd::Level::kAvx2}) {
    if (!simd::supported(level)) continue;
    for (std::uint32_t bits : {24u, 8u, 4u})
      for (int m = 1; m <= kMaxMixFiles; ++m)
        for (std::size_t bytes : lengths)
          for (int top = 0; top < 2; ++top) {
            SCOPED_TRACE(testing::Message() << "level " << int(level) << ", " << bits << "-bit, " << m
                                            << " members, " << bytes << " bytes" << (top ? ", large values" : ""));
            std::vector<std::vector<std::uint8_t>> rows(static_cast<std::size_t>(m), std::vector<std::uint8_t>(bytes));
            std::vector<const std::uint8_t*> pointers;
            std::vector<std::uint16_t> sums(bytes, 0);
            for (auto& row : rows) {
              for (auto& b : row) b = top ? std::uint8_t(0xff - (next() & 0x11)) : next();
              add_member_row(bits, row.data(), bytes, sums.data());
              pointers.push_back(row.data());
            }
            std::vector<std::uint8_t> want(bytes, 0xaa);
            mean_row(bits, sums.data(), m, bytes, want.data());
            std::vector<std::uint8_t> got(bytes, 0x55);
            mean_of_rows_at(level, bits, pointers.data(), m, bytes, got.data());
            ASSERT_EQ(got, want);
          }
  }
}

TEST(MixKernel, MatchesThePlainMeanForEveryGroupSize) {
  constexpr std::size_t kBytes = 37;  // not a multiple of any vector width
  std::uint32_t seed = 99;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return std::uint8_t(seed >> 16);
  };
  for (std::uint32_t bits : {24u, 8u, 4u}) {
    for (int m = 1; m <= kMaxMixFiles; ++m) {
      SCOPED_TRACE(testing::Message() << bits << "-bit, " << m << " members");
      std::vector<std::uint16_t> sums(kBytes, 0);
      // Two rows through the same sums: the second shows whether they were cleared.
      for (int pass = 0; pass < 2; ++pass) {
        std::vector<std::vector<std::uint8_t>> rows(static_cast<std::size_t>(m), std::vector<std::uint8_t>(kBytes));
        for (auto& row : rows) {
          for (auto& b : row) b = next();
          row[0] = 255;  // the largest sums
          row[1] = 0;
          row[2] = 0xf0;
          row[3] = 0x0f;
        }
        for (const auto& row : rows) add_member_row(bits, row.data(), kBytes, sums.data());
        std::vector<std::uint8_t> out(kBytes, 0xaa);
        mean_row(bits, sums.data(), m, kBytes, out.data());
        for (std::size_t i = 0; i < kBytes; ++i) ASSERT_EQ(out[i], plain_mean(bits, rows, i)) << "byte " << i;
      }
    }
  }
}

// ---- whole runs -----------------------------------------------------------

std::string member_name(int k) {
  std::string name = "M";
  name += std::to_string(100 + k).substr(1);
  return name += ".BMP";
}

// The mean of the members' pixels, each channel of a 24-bit pixel on its own;
// padding 0.
Image expected_mix(const std::vector<Image>& members) {
  const Image& first = members.front();
  Image mean(first.width, first.height, first.bits);
  mean.palette = first.palette;
  const std::uint32_t m = std::uint32_t(members.size());
  for (int r = 0; r < first.height; ++r) {
    for (int x = 0; x < first.width; ++x) {
      std::uint32_t value = 0;
      for (int shift : {0, 8, 16}) {
        std::uint32_t sum = 0;
        for (const Image& im : members) sum += (im.get(x, r) >> shift) & 255;
        value |= (sum / m) << shift;
        if (first.bits != 24) break;
      }
      mean.set(x, r, value);
    }
  }
  return mean;
}

// Fills the row padding (and the unused nibble of an odd 4-bit row) with
// bytes that must not reach the result.
void dirty_padding(Image& im) {
  const std::size_t used = im.bits == 24 ? std::size_t(im.width) * 3
                           : im.bits == 8 ? std::size_t(im.width)
                                          : std::size_t(im.width + 1) / 2;
  for (auto& row : im.rows) {
    for (std::size_t i = used; i < row.size(); ++i) row[i] = 0xa5;
    if (im.bits == 4 && im.width % 2 != 0) row[used - 1] |= 0x0f;
  }
}

// A test drive of its own with the members and the run.
struct Drive {
  void put(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    test::write_file(pc.host_path(name), bytes);
  }
  // Writes the members as M01.BMP, M02.BMP, ... with the first one's palette.
  void put_members(std::vector<Image>& members) {
    for (std::size_t k = 0; k < members.size(); ++k) {
      members[k].palette = members[0].palette;
      put(member_name(int(k) + 1), test::encode(members[k]));
    }
  }
  int run(const std::string& line) {
    pc.set_command_line(line);
    state = std::make_unique<ProgramState>();
    return run_program(*state, pc);
  }
  // Every file the run opened was closed again (a refused mix creates none).
  bool all_files_closed() const { return pc.counted.opens == pc.counted.closes; }
  Image result(bool allow_short = false) {
    return test::decode(test::read_file(pc.host_path("MIX.BMP")), allow_short);
  }

  test::CountingPc pc;
  std::unique_ptr<ProgramState> state;
};

TEST(MixFiles, ResultIsThePixelMeanOfTheGroup) {
  struct Case {
    int members, bits, w, h;
  } cases[] = {
      {1, 24, 5, 3}, {2, 8, 7, 4}, {3, 24, 3, 2}, {9, 4, 9, 3}, {16, 8, 6, 2}, {16, 24, 3, 2}, {16, 4, 5, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.members << " members, " << c.bits << "-bit " << c.w << " x " << c.h);
    Drive t;  // a fresh drive: MIX.BMP must not join the next group
    std::vector<Image> members;
    for (int k = 1; k <= c.members; ++k) members.push_back(test::patterned(c.w, c.h, c.bits, std::uint32_t(k)));
    const Image want = expected_mix(members);
    for (Image& im : members) dirty_padding(im);
    t.put_members(members);
    ASSERT_EQ(t.run("& *.BMP MIX.BMP"), 0) << t.pc.console();
    const Image got = t.result();
    EXPECT_EQ(got.width, c.w);
    EXPECT_EQ(got.bits, c.bits);
    EXPECT_EQ(got.palette, want.palette);
    EXPECT_EQ(got.rows, want.rows);
  }
}

TEST(MixFiles, KnownMeans) {
  struct Case {
    const char* what;
    int bits;
    std::vector<std::uint8_t> first_bytes;  // byte 0 of row 0, one per member
    std::uint8_t expected;
  } cases[] = {
      {"8-bit indices 10 and 13", 8, {10, 13}, 11},
      {"24-bit blue bytes 0, 0 and 255", 24, {0, 0, 255}, 85},
      {"4-bit pairs (3, 5) and (4, 6)", 4, {0x35, 0x46}, 53},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Drive d;
    std::vector<Image> members;
    for (std::uint8_t b : c.first_bytes) {
      members.emplace_back(2, 1, c.bits);
      members.back().rows[0][0] = b;
    }
    d.put_members(members);
    ASSERT_EQ(d.run("& *.BMP MIX.BMP"), 0) << d.pc.console();
    EXPECT_EQ(d.result().rows.at(0).at(0), c.expected);
  }
}

TEST(MixFiles, RefusedMemberCreatesNoTarget) {
  const Image good = test::patterned(5, 3, 8);
  const std::vector<std::uint8_t> good_bytes = test::encode(good);
  const std::vector<std::uint8_t> good24 = test::encode(test::patterned(5, 3, 24));
  struct Case {
    const char* what;
    std::vector<std::uint8_t> second;  // written as M02.BMP between two good members
    const char* target;
    const char* message;
    const std::vector<std::uint8_t>* others = nullptr;  // M01 and M03; the 8-bit one unless given
  } cases[] = {
      {"other width", test::encode(test::patterned(6, 3, 8)), "MIX.OUT", "Bad file data or format"},
      {"other height", test::encode(test::patterned(5, 4, 8)), "MIX.OUT", "Bad file data or format"},
      {"other bit count", test::encode(test::patterned(5, 3, 24), {.off_bits = 1078}), "MIX.OUT",
       "Bad file data or format"},
      {"bad bfOffBits for 8 bits", test::encode(good, {.off_bits = 1082}), "MIX.OUT", "Bad file data or format"},
      {"compressed", test::encode(good, {.compression = 1}), "MIX.OUT", "Bad file data or format"},
      {"shorter than a header", std::vector<std::uint8_t>(good_bytes.begin(), good_bytes.begin() + 30), "MIX.OUT",
       "Bad file data or format"},
      {"other bfOffBits (24 bits)", test::encode(test::patterned(5, 3, 24), {.off_bits = 58}), "MIX.OUT",
       "Bad file data or format", &good24},
      {"the target itself", good_bytes, "M02.BMP", "Source and target are the same file"},
  };
  const std::vector<std::uint8_t> old_target = {'o', 'l', 'd'};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Drive d;
    const std::vector<std::uint8_t>& others = c.others ? *c.others : good_bytes;
    d.put("M01.BMP", others);
    d.put("M02.BMP", c.second);
    d.put("M03.BMP", others);
    d.put("MIX.OUT", old_target);
    EXPECT_EQ(d.run(std::string("& *.BMP ") + c.target), 1);
    EXPECT_NE(d.pc.console().find(std::string(c.message) + "\n"), std::string::npos) << d.pc.console();
    EXPECT_EQ(d.pc.console().find('%'), std::string::npos) << "no row was mixed";
    EXPECT_TRUE(d.all_files_closed());
    EXPECT_EQ(test::read_file(d.pc.host_path("MIX.OUT")), old_target);
    if (std::string(c.target) != "MIX.OUT") {
      EXPECT_EQ(test::read_file(d.pc.host_path(c.target)), c.second);
    }
  }
}

TEST(MixFiles, AMemberWithoutAllItsPixelsIsRefused) {
  Drive d;
  std::vector<Image> members = {test::patterned(6, 4, 24, 1), test::patterned(6, 4, 24, 2)};
  d.put_members(members);
  // Cut M02.BMP in the middle of its stored row 1.
  std::vector<std::uint8_t> bytes = test::encode(members[1]);
  bytes.resize(54 + members[1].row_length() + 5);
  d.put("M02.BMP", bytes);
  EXPECT_EQ(d.run("& *.BMP MIX.BMP"), 1);
  EXPECT_EQ(d.pc.console(), "\nBad file data or format\n\a");
  EXPECT_FALSE(std::filesystem::exists(d.pc.host_path("MIX.BMP")));
}

TEST(MixFiles, ProgressCountsRowsDoneAndEscStops) {
  Drive d;
  std::vector<Image> members = {test::patterned(3, 4, 8, 1), test::patterned(3, 4, 8, 2)};
  d.put_members(members);
  ASSERT_EQ(d.run("& *.BMP MIX.BMP"), 0);
  EXPECT_NE(d.pc.console().find("\r 25%      \r 50%      \r 75%      \r 100%      "), std::string::npos)
      << d.pc.console();

  std::filesystem::remove(d.pc.host_path("MIX.BMP"));
  d.pc.push_keys("\x1b");
  EXPECT_EQ(d.run("& *.BMP MIX.BMP"), 1);
  const Image got = d.result(/*allow_short=*/true);
  ASSERT_EQ(got.rows.size(), 1u);
  EXPECT_EQ(got.rows[0], expected_mix(members).rows[0]);
}

}  // namespace
}  // namespace tavir
