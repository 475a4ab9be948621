// The vector row kernels of the format change against their plain loops:
// every width from 1 to 64 and some large ones, every start offset within a
// 4-byte row padding, channel values near 0 and 255 and the whole 24-bit
// domain. Buffers are exactly as long as the kernels may touch, so that the
// address sanitizer sees any read or write beyond them.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "convert/colour.h"
#include "convert/colour_rules.h"
#include "convert/row_kernels.h"

namespace tavir::test {
namespace {

using row_kernels::Level;

const Level kLevels[] = {Level::kPlain, Level::kSsse3, Level::kAvx2};

std::string level_name(Level level) {
  switch (level) {
    case Level::kPlain: return "plain";
    case Level::kSse2: return "sse2";
    case Level::kSsse3: return "ssse3";
    case Level::kAvx2: return "avx2";
  }
  return "?";
}

std::vector<std::int64_t> widths() {
  std::vector<std::int64_t> w;
  for (std::int64_t i = 1; i <= 64; ++i) w.push_back(i);
  for (std::int64_t i : {65, 66, 67, 97, 127, 128, 129, 255, 1000, 1023, 4095, 4096, 4097, 10007}) w.push_back(i);
  return w;
}

// Channel bytes drawn mostly near the ends of the range.
std::vector<std::uint8_t> pixel_bytes(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> bytes(count);
  for (auto& b : bytes) {
    const std::uint32_t r = std::uint32_t(random());  // mt19937 draws 32 bits
    switch (r % 4) {
      case 0: b = std::uint8_t(r >> 8 & 7); break;            // 0 to 7
      case 1: b = std::uint8_t(255 - (r >> 8 & 7)); break;    // 248 to 255
      case 2: b = std::uint8_t(8 + (r >> 8 & 15)); break;     // around a cell boundary
      default: b = std::uint8_t(r >> 8); break;
    }
  }
  return bytes;
}

// The source row at each start offset 0 to 3 into an exactly sized buffer.
template <class Check>
void for_each_row(Check check) {
  unsigned seed = 1;
  for (std::int64_t width : widths()) {
    for (std::size_t offset = 0; offset < 4; ++offset) {
      const std::vector<std::uint8_t> bytes = pixel_bytes(offset + std::size_t(3 * width), seed++);
      check(width, bytes.data() + offset, bytes.data() + bytes.size());
    }
  }
}

// The levels the kernels run at are those the processor's flags, as the
// kernel lists them, allow: a detection that found nothing would let every
// vector test below pass without running.
TEST(ConvertKernels, SupportedLevelsFollowTheProcessorFlags) {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line, flags;
  while (std::getline(cpuinfo, line))
    if (line.rfind("flags", 0) == 0) {
      flags = line.substr(line.find(':') + 1) + " ";
      break;
    }
  EXPECT_TRUE(row_kernels::supported(Level::kPlain));
  if (!TAVIR_SIMD) {
    // A build without the vector kernels (another processor, or TAVIR_SIMD=OFF).
    EXPECT_EQ(row_kernels::best_level(), Level::kPlain);
    return;
  }
  if (flags.empty()) GTEST_SKIP() << "no processor flags in /proc/cpuinfo";
  const bool ssse3 = flags.find(" ssse3 ") != std::string::npos;
  const bool avx2 = flags.find(" avx2 ") != std::string::npos;
  EXPECT_TRUE(row_kernels::supported(Level::kSse2));  // every x86-64 processor
  EXPECT_EQ(row_kernels::supported(Level::kSsse3), ssse3);
  EXPECT_EQ(row_kernels::supported(Level::kAvx2), avx2 && ssse3);
  EXPECT_EQ(row_kernels::best_level(), avx2 && ssse3 ? Level::kAvx2 : ssse3 ? Level::kSsse3 : Level::kSse2);
}

TEST(ConvertKernels, PlainGrayIsTheIntegerGray) {
  for_each_row([](std::int64_t width, const std::uint8_t* px, const std::uint8_t*) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width));
    row_kernels::gray_24_at(Level::kPlain, px, out.data(), width);
    for (std::int64_t x = 0; x < width; ++x)
      ASSERT_EQ(out[std::size_t(x)], gray_value_scaled(px[3 * x + 2], px[3 * x + 1], px[3 * x])) << x;
  });
}

TEST(ConvertKernels, PlainCellsAreTheCellNumbers) {
  for_each_row([](std::int64_t width, const std::uint8_t* px, const std::uint8_t*) {
    std::vector<std::uint16_t> cells(static_cast<std::size_t>(width));
    row_kernels::cells_24_at(Level::kPlain, px, cells.data(), width);
    for (std::int64_t x = 0; x < width; ++x)
      ASSERT_EQ(cells[std::size_t(x)], cell_of(px[3 * x + 2], px[3 * x + 1], px[3 * x])) << x;
  });
}

TEST(ConvertKernels, VectorGrayEqualsPlainGray) {
  for (Level level : kLevels) {
    if (!row_kernels::supported(level)) continue;
    SCOPED_TRACE(level_name(level));
    for_each_row([level](std::int64_t width, const std::uint8_t* px, const std::uint8_t*) {
      std::vector<std::uint8_t> want(static_cast<std::size_t>(width)), got(static_cast<std::size_t>(width));
      row_kernels::gray_24_at(Level::kPlain, px, want.data(), width);
      row_kernels::gray_24_at(level, px, got.data(), width);
      ASSERT_EQ(got, want) << "width " << width;
    });
  }
}

TEST(ConvertKernels, VectorCellsEqualPlainCells) {
  for (Level level : kLevels) {
    if (!row_kernels::supported(level)) continue;
    SCOPED_TRACE(level_name(level));
    for_each_row([level](std::int64_t width, const std::uint8_t* px, const std::uint8_t*) {
      std::vector<std::uint16_t> want(static_cast<std::size_t>(width)), got(static_cast<std::size_t>(width));
      row_kernels::cells_24_at(Level::kPlain, px, want.data(), width);
      row_kernels::cells_24_at(level, px, got.data(), width);
      ASSERT_EQ(got, want) << "width " << width;
    });
  }
}

// Every 24-bit colour once, as 4096 rows of 4096 pixels.
TEST(ConvertKernels, VectorKernelsOverAllColours) {
  constexpr std::uint32_t kWidth = 4096;
  std::vector<std::uint8_t> row(3 * kWidth);
  std::vector<std::uint8_t> want_gray(kWidth), got_gray(kWidth);
  std::vector<std::uint16_t> got_cells(kWidth);
  for (Level level : kLevels) {
    if (!row_kernels::supported(level)) continue;
    SCOPED_TRACE(level_name(level));
    for (std::uint32_t r = 0; r < 4096; ++r) {
      for (std::uint32_t x = 0; x < kWidth; ++x) {
        const std::uint32_t colour = r * kWidth + x;
        row[3 * x] = std::uint8_t(blue_of(colour));
        row[3 * x + 1] = std::uint8_t(green_of(colour));
        row[3 * x + 2] = std::uint8_t(red_of(colour));
      }
      row_kernels::gray_24_at(level, row.data(), got_gray.data(), kWidth);
      row_kernels::cells_24_at(level, row.data(), got_cells.data(), kWidth);
      for (std::uint32_t x = 0; x < kWidth; ++x) {
        const std::uint32_t colour = r * kWidth + x;
        const int gray = gray_value(red_of(colour), green_of(colour), blue_of(colour));
        if (got_gray[x] != gray) FAIL() << "colour " << colour << ": " << int(got_gray[x]) << " != " << gray;
        if (got_cells[x] != cell_of_value(colour)) FAIL() << "colour " << colour << " cell";
      }
    }
  }
}

// A to16 table and its pair table, as the 8 to 4 change builds them.
struct Tables {
  std::vector<std::uint8_t> to16 = std::vector<std::uint8_t>(256);
  std::vector<std::uint8_t> pair = std::vector<std::uint8_t>(1 << 16);
  explicit Tables(unsigned seed) {
    std::mt19937 random(seed);
    for (auto& t : to16) t = std::uint8_t(random() % 16);
    for (std::size_t right = 0; right < 256; ++right)
      for (std::size_t left = 0; left < 256; ++left)
        pair[right << 8 | left] = std::uint8_t(to16[left] << 4 | to16[right]);
  }
  row_kernels::PairTables view() const { return {to16.data(), pair.data()}; }
};

TEST(ConvertKernels, PairsOfIndicesEqualTheDirectRule) {
  unsigned seed = 7;
  for (Level level : kLevels) {
    if (!row_kernels::supported(level)) continue;
    SCOPED_TRACE(level_name(level));
    for (unsigned t = 0; t < 4; ++t) {
      const Tables tables(seed++);
      for (std::int64_t pairs : widths()) {
        for (std::size_t offset = 0; offset < 4; ++offset) {
          // Index bytes near 0, near 255, around 128 and anywhere.
          const std::vector<std::uint8_t> bytes = pixel_bytes(offset + std::size_t(2 * pairs), seed++);
          std::vector<std::uint8_t> src(bytes);
          for (std::size_t i = 0; i < src.size(); i += 5) src[i] = std::uint8_t(src[i] ^ 0x80);
          const std::uint8_t* px = src.data() + offset;
          std::vector<std::uint8_t> got(static_cast<std::size_t>(pairs));
          row_kernels::pairs_8_to_4_at(level, tables.view(), px, got.data(), pairs);
          for (std::int64_t p = 0; p < pairs; ++p)
            ASSERT_EQ(got[std::size_t(p)], tables.to16[px[2 * p]] << 4 | tables.to16[px[2 * p + 1]])
                << "pairs " << pairs << " at " << p;
        }
      }
    }
  }
}

TEST(ConvertKernels, PairsOverAllIndexPairs) {
  std::vector<std::uint8_t> src(2 << 16);
  for (std::size_t i = 0; i < (1u << 16); ++i) {
    src[2 * i] = std::uint8_t(i);
    src[2 * i + 1] = std::uint8_t(i >> 8);
  }
  for (Level level : kLevels) {
    if (!row_kernels::supported(level)) continue;
    SCOPED_TRACE(level_name(level));
    for (unsigned seed : {1u, 2u, 3u}) {
      const Tables tables(seed);
      std::vector<std::uint8_t> got(1 << 16);
      row_kernels::pairs_8_to_4_at(level, tables.view(), src.data(), got.data(), std::int64_t(1) << 16);
      ASSERT_EQ(got, tables.pair);
    }
  }
}

}  // namespace
}  // namespace tavir::test
