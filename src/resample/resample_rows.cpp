#include "resample/resample_rows.h"

#include <cstring>
#include <type_traits>

namespace tavir {
namespace {

// Calls f with std::integral_constant<int, n>, so that every kernel is
// compiled for its factor: the loops unroll and the division by n² becomes a
// multiply and shift. Other factors do nothing.
template <typename F>
void with_factor(int n, F&& f) {
  switch (n) {
    case 2: f(std::integral_constant<int, 2>{}); break;
    case 3: f(std::integral_constant<int, 3>{}); break;
    case 5: f(std::integral_constant<int, 5>{}); break;
    default: break;
  }
}

// Bytes that hold the pixels of a row of `width` pixels (no padding).
std::int64_t pixel_bytes(int bits, std::int64_t width) {
  switch (bits) {
    case 24: return width * 3;
    case 8: return width;
    case 4: return (width + 1) / 2;
    default: return 0;
  }
}

void zero_rest(std::uint8_t* out, std::int64_t used, std::int64_t dst_row_bytes) {
  if (dst_row_bytes > used) std::memset(out + used, 0, std::size_t(dst_row_bytes - used));
}

unsigned high(std::uint8_t b) { return b >> 4; }
unsigned low(std::uint8_t b) { return b & 15u; }

unsigned nibble(const std::uint8_t* row, std::int64_t x) {
  return x % 2 == 0 ? high(row[x / 2]) : low(row[x / 2]);
}

// ---- 24-bit and 8-bit: P bytes per pixel, each byte a channel of its own.

template <int N, int P>
void sum_bytes(const std::uint8_t* const* in, std::int64_t dst_width, std::uint8_t* out) {
  const std::uint8_t* rows[N];
  for (int i = 0; i < N; ++i) rows[i] = in[i];
  for (std::int64_t j = 0; j < dst_width; ++j) {
    const std::int64_t at = j * P * N;
    for (int c = 0; c < P; ++c) {
      unsigned s = 0;
      for (int i = 0; i < N; ++i)
        for (int k = 0; k < N; ++k) s += rows[i][at + P * k + c];
      out[j * P + c] = std::uint8_t(s / (N * N));
    }
  }
}

template <int N, int P>
void pick_bytes(const std::uint8_t* row, std::int64_t dst_width, std::uint8_t* out) {
  for (std::int64_t j = 0; j < dst_width; ++j)
    for (int c = 0; c < P; ++c) out[j * P + c] = row[j * P * N + c];
}

template <int N, int P>
void repeat_bytes(const std::uint8_t* row, std::int64_t src_width, std::uint8_t* out) {
  for (std::int64_t j = 0; j < src_width; ++j)
    for (int k = 0; k < N; ++k)
      for (int c = 0; c < P; ++c) out[(j * N + k) * P + c] = row[j * P + c];
}

// ---- 4-bit. Target byte k holds target pixels 2k and 2k + 1, made from the
// n source bytes k·n … k·n + n − 1 (source pixels 2k·n … 2k·n + 2n − 1):
// nibbles 0 … n − 1 of that group give pixel 2k, nibbles n … 2n − 1 pixel
// 2k + 1. Fixing the nibble positions at compile time keeps the loop free of
// parity tests.

template <int N, int First>
unsigned nibble_block_mean(const std::uint8_t* const* rows, std::int64_t base) {
  unsigned s = 0;
  for (int i = 0; i < N; ++i)
    for (int m = First; m < First + N; ++m) {
      const std::uint8_t b = rows[i][base + m / 2];
      s += m % 2 == 0 ? high(b) : low(b);
    }
  return s / (N * N);
}

template <int N>
void sum_nibbles(const std::uint8_t* const* in, std::int64_t dst_width, std::uint8_t* out) {
  const std::uint8_t* rows[N];
  for (int i = 0; i < N; ++i) rows[i] = in[i];
  const std::int64_t pairs = dst_width / 2;
  for (std::int64_t k = 0; k < pairs; ++k)
    out[k] = std::uint8_t(nibble_block_mean<N, 0>(rows, k * N) << 4 |
                          nibble_block_mean<N, N>(rows, k * N));
  // An odd last pixel: its partner nibble is padding, and its source bytes
  // past the pixel's block may lie past the stored row: they are not read.
  if (dst_width % 2 != 0) out[pairs] = std::uint8_t(nibble_block_mean<N, 0>(rows, pairs * N) << 4);
}

template <int N>
void pick_nibbles(const std::uint8_t* row, std::int64_t dst_width, std::uint8_t* out) {
  const std::int64_t pairs = dst_width / 2;
  for (std::int64_t k = 0; k < pairs; ++k)
    out[k] = std::uint8_t(nibble(row, 2 * k * N) << 4 | nibble(row, 2 * k * N + N));
  if (dst_width % 2 != 0) out[pairs] = std::uint8_t(nibble(row, 2 * pairs * N) << 4);
}

// Source byte j (pixels A, B) becomes target bytes j·n … j·n + n − 1, whose
// 2n nibbles are n times A, then n times B (AA BB; AA AB BB; AA AA AB BB BB).
template <int N>
void repeat_nibbles(const std::uint8_t* row, std::int64_t src_width, std::uint8_t* out) {
  const std::int64_t pairs = src_width / 2;
  for (std::int64_t j = 0; j < pairs; ++j) {
    const unsigned pixel[2] = {high(row[j]), low(row[j])};
    for (int t = 0; t < N; ++t)
      out[j * N + t] = std::uint8_t(pixel[2 * t / N] << 4 | pixel[(2 * t + 1) / N]);
  }
  // An odd last pixel fills (n + 1) / 2 bytes; the nibbles past its n copies
  // are padding.
  if (src_width % 2 != 0) {
    const unsigned a = high(row[pairs]);
    for (int t = 0; t < (N + 1) / 2; ++t)
      out[pairs * N + t] = std::uint8_t(a << 4 | (2 * t + 1 < N ? a : 0));
  }
}

}  // namespace

void reduce_rows_sum(int bits, int n, const std::uint8_t* const* rows, std::int64_t dst_width,
                     std::uint8_t* out, std::int64_t dst_row_bytes) {
  with_factor(n, [&](auto factor) {
    constexpr int N = decltype(factor)::value;
    if (bits == 24) sum_bytes<N, 3>(rows, dst_width, out);
    if (bits == 8) sum_bytes<N, 1>(rows, dst_width, out);
    if (bits == 4) sum_nibbles<N>(rows, dst_width, out);
  });
  zero_rest(out, pixel_bytes(bits, dst_width), dst_row_bytes);
}

void reduce_row_pick(int bits, int n, const std::uint8_t* row, std::int64_t dst_width,
                     std::uint8_t* out, std::int64_t dst_row_bytes) {
  with_factor(n, [&](auto factor) {
    constexpr int N = decltype(factor)::value;
    if (bits == 24) pick_bytes<N, 3>(row, dst_width, out);
    if (bits == 8) pick_bytes<N, 1>(row, dst_width, out);
    if (bits == 4) pick_nibbles<N>(row, dst_width, out);
  });
  zero_rest(out, pixel_bytes(bits, dst_width), dst_row_bytes);
}

void enlarge_row(int bits, int n, const std::uint8_t* row, std::int64_t src_width,
                 std::uint8_t* out, std::int64_t dst_row_bytes) {
  with_factor(n, [&](auto factor) {
    constexpr int N = decltype(factor)::value;
    if (bits == 24) repeat_bytes<N, 3>(row, src_width, out);
    if (bits == 8) repeat_bytes<N, 1>(row, src_width, out);
    if (bits == 4) repeat_nibbles<N>(row, src_width, out);
  });
  zero_rest(out, pixel_bytes(bits, src_width * n), dst_row_bytes);
}

}  // namespace tavir
