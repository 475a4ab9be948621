// Per-pixel row kernels of the format change: a plain loop, and vector
// forms chosen at run time by what the processor offers (core/simd.h).
// Every form gives the same bytes; the plain one is the reference of the
// tests. The forms of a set this build or processor lacks run the plain loop.
#pragma once

#include <cstdint>

#include "core/simd.h"

namespace tavir::row_kernels {

using simd::Level;
using simd::best_level;
using simd::supported;

// out[x] = gray_value_scaled of the 24-bit pixel x (blue, green, red) of px.
// Reads exactly 3 * width bytes of px.
void gray_24(const std::uint8_t* px, std::uint8_t* out, std::int64_t width);
void gray_24_at(Level level, const std::uint8_t* px, std::uint8_t* out, std::int64_t width);

// cells[x] = cell_of of the 24-bit pixel x of px. Reads exactly 3 * width bytes.
void cells_24(const std::uint8_t* px, std::uint16_t* cells, std::int64_t width);
void cells_24_at(Level level, const std::uint8_t* px, std::uint16_t* cells, std::int64_t width);

// 8 bits to 4: out[p] = to16[px[2p]] << 4 | to16[px[2p + 1]] for each of
// `pairs` pairs, to16 holding values 0 to 15. The plain form reads the pair
// table (pair[left | right << 8], the same byte for each pair); the vector
// form looks to16 up sixteen entries at a time. Reads 2 * pairs bytes of px.
struct PairTables {
  const std::uint8_t* to16;  // 256 entries
  const std::uint8_t* pair;  // 65536 entries
};
void pairs_8_to_4(const PairTables& tables, const std::uint8_t* px, std::uint8_t* out, std::int64_t pairs);
void pairs_8_to_4_at(Level level, const PairTables& tables, const std::uint8_t* px, std::uint8_t* out,
                     std::int64_t pairs);

}  // namespace tavir::row_kernels
