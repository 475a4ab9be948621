// Row kernels of reduction and enlargement: pure functions from source rows
// to one target row, with no file access. The driver (resample.cpp) reads the
// rows, calls one kernel per target row and writes the result.
//
// Pixels (stored rows as in bmp_header.h): 24-bit pixels are 3 bytes (blue,
// green, red), 8-bit pixels one palette index, 4-bit pixels one nibble with
// the left pixel of a pair in the high nibble.
//
// Every kernel fills the whole target row of `dst_row_bytes` bytes: its
// pixels, then zero bytes (the row padding, and the low nibble of the last
// byte of an odd-width 4-bit row). It reads only the bytes that hold source
// pixels it uses, never the padding of a source row.
//
// Preconditions: `bits` is 4, 8 or 24; `n` is 2, 3 or 5; `dst_row_bytes`
// holds the target pixels (row_bytes of the target width); every source row
// holds at least the pixels the target needs (dst_width * n for reduction,
// src_width for enlargement).
//
//   reduce_rows_sum   "summary": target pixel j is floor(S / n²), S the sum
//                     of the n × n block of the n rows `rows[0..n-1]` at
//                     columns j·n … j·n + n − 1 (for 24-bit each of blue,
//                     green and red on its own; for 4-bit the nibble values).
//   reduce_row_pick   "across line": target pixel j is source pixel j·n of
//                     `row`, unchanged.
//   enlarge_row       target pixels j·n … j·n + n − 1 repeat source pixel j.
//
// Example (one block of a 24-bit reduction by 2):
//   const std::uint8_t* rows[] = {row0, row1};
//   reduce_rows_sum(24, 2, rows, w / 2, out, row_bytes(w / 2, 24));
#pragma once

#include <cstdint>

#include "core/simd.h"

namespace tavir {

void reduce_rows_sum(int bits, int n, const std::uint8_t* const* rows, std::int64_t dst_width,
                     std::uint8_t* out, std::int64_t dst_row_bytes);
void reduce_row_pick(int bits, int n, const std::uint8_t* row, std::int64_t dst_width,
                     std::uint8_t* out, std::int64_t dst_row_bytes);
void enlarge_row(int bits, int n, const std::uint8_t* row, std::int64_t src_width,
                 std::uint8_t* out, std::int64_t dst_row_bytes);

// The same kernels with the vector forms of one instruction set at most
// (simd::Level::kSse2 .. kAvx2; kPlain: only the portable fast forms, those
// of a processor without the x86 kernels); `level` must be supported. The
// functions above run the best level the processor has.
void reduce_rows_sum(simd::Level level, int bits, int n, const std::uint8_t* const* rows, std::int64_t dst_width,
                     std::uint8_t* out, std::int64_t dst_row_bytes);
void reduce_row_pick(simd::Level level, int bits, int n, const std::uint8_t* row, std::int64_t dst_width,
                     std::uint8_t* out, std::int64_t dst_row_bytes);
void enlarge_row(simd::Level level, int bits, int n, const std::uint8_t* row, std::int64_t src_width,
                 std::uint8_t* out, std::int64_t dst_row_bytes);

// The same three kernels as plain per-pixel loops, with the same results:
// the functions above run parts of a row in SIMD registers and are tested
// against these.
namespace plain {
void reduce_rows_sum(int bits, int n, const std::uint8_t* const* rows, std::int64_t dst_width,
                     std::uint8_t* out, std::int64_t dst_row_bytes);
void reduce_row_pick(int bits, int n, const std::uint8_t* row, std::int64_t dst_width,
                     std::uint8_t* out, std::int64_t dst_row_bytes);
void enlarge_row(int bits, int n, const std::uint8_t* row, std::int64_t src_width,
                 std::uint8_t* out, std::int64_t dst_row_bytes);
}  // namespace plain

}  // namespace tavir
