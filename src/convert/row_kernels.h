// Per-pixel row kernels of the format change: a plain loop, and vector
// forms chosen once at run time by what the processor offers. Every form
// gives the same bytes; the plain one is the reference of the tests.
#pragma once

#include <cstdint>

namespace tavir::row_kernels {

// The kernel sets a processor can run.
enum class Level { kPlain, kSsse3, kAvx2 };
// The best set this processor runs.
Level best_level();
bool supported(Level level);

// out[x] = gray_value_scaled of the 24-bit pixel x (blue, green, red) of px.
// Reads exactly 3 * width bytes of px.
void gray_24(const std::uint8_t* px, std::uint8_t* out, std::int64_t width);
void gray_24_at(Level level, const std::uint8_t* px, std::uint8_t* out, std::int64_t width);

// cells[x] = cell_of of the 24-bit pixel x of px. Reads exactly 3 * width bytes.
void cells_24(const std::uint8_t* px, std::uint16_t* cells, std::int64_t width);
void cells_24_at(Level level, const std::uint8_t* px, std::uint16_t* cells, std::int64_t width);

}  // namespace tavir::row_kernels
