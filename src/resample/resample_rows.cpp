#include "resample/resample_rows.h"

#include <cstring>
#include <type_traits>

#include "core/simd.h"
#include "format/bmp_header.h"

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
void sum_bytes(const std::uint8_t* const* in, std::int64_t dst_width, std::uint8_t* out,
               std::int64_t from = 0) {
  const std::uint8_t* rows[std::size_t(N)];
  for (int i = 0; i < N; ++i) rows[i] = in[i];
  for (std::int64_t j = from; j < dst_width; ++j) {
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
void pick_bytes(const std::uint8_t* row, std::int64_t dst_width, std::uint8_t* out,
                std::int64_t from = 0) {
  for (std::int64_t j = from; j < dst_width; ++j)
    for (int c = 0; c < P; ++c) out[j * P + c] = row[j * P * N + c];
}

template <int N, int P>
void repeat_bytes(const std::uint8_t* row, std::int64_t src_width, std::uint8_t* out,
                  std::int64_t from = 0) {
  for (std::int64_t j = from; j < src_width; ++j)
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
  const std::uint8_t* rows[std::size_t(N)];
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


// ---- The fast kernels. Each handles a prefix of the row in SIMD registers
// and hands the rest to the plain loop above, so every result is the plain
// one. Loads and stores stay inside the source pixels the row uses and the
// target pixels it holds; the plain tail and zero_rest then finish the row.

namespace {

#if TAVIR_SIMD

// SSSE3 (pshufb, pmaddubsw) is present on every x86-64 machine of the last
// fifteen years but not in the baseline the program is built for: its
// kernels are compiled for it on their own and chosen when the level allows.

__m128i load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
void store(std::uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// 8-bit, n = 2: 16 target pixels from 32 bytes of each of the two rows. Even
// and odd bytes are split into 16-bit lanes and summed there.
std::int64_t sum_bytes_2x1(const std::uint8_t* const* rows, std::int64_t dst_width, std::uint8_t* out) {
  const __m128i low = _mm_set1_epi16(0xff);
  std::int64_t j = 0;
  for (; j + 16 <= dst_width; j += 16) {
    __m128i half[2];
    for (int h = 0; h < 2; ++h) {
      const __m128i a = load(rows[0] + 2 * j + 16 * h);
      const __m128i b = load(rows[1] + 2 * j + 16 * h);
      const __m128i s = _mm_add_epi16(_mm_add_epi16(_mm_and_si128(a, low), _mm_srli_epi16(a, 8)),
                                      _mm_add_epi16(_mm_and_si128(b, low), _mm_srli_epi16(b, 8)));
      half[h] = _mm_srli_epi16(s, 2);
    }
    store(out + j, _mm_packus_epi16(half[0], half[1]));
  }
  return j;
}

// 8-bit, n = 2: every other byte.
std::int64_t pick_bytes_2x1(const std::uint8_t* row, std::int64_t dst_width, std::uint8_t* out) {
  const __m128i low = _mm_set1_epi16(0xff);
  std::int64_t j = 0;
  for (; j + 16 <= dst_width; j += 16)
    store(out + j, _mm_packus_epi16(_mm_and_si128(load(row + 2 * j), low),
                                    _mm_and_si128(load(row + 2 * j + 16), low)));
  return j;
}

// 8-bit, n = 2: every byte twice.
std::int64_t repeat_bytes_2x1(const std::uint8_t* row, std::int64_t src_width, std::uint8_t* out) {
  std::int64_t j = 0;
  for (; j + 16 <= src_width; j += 16) {
    const __m128i a = load(row + j);
    store(out + 2 * j, _mm_unpacklo_epi8(a, a));
    store(out + 2 * j + 16, _mm_unpackhi_epi8(a, a));
  }
  return j;
}

// 24-bit, n = 2: four target pixels (12 bytes) from 24 bytes of each row.
// pshufb puts the two bytes of a channel that lie side by side in the block
// next to each other, pmaddubsw adds them into 16-bit lanes.
__attribute__((target("ssse3"))) std::int64_t sum_bytes_2x3(const std::uint8_t* const* rows,
                                                            std::int64_t dst_width, std::uint8_t* out) {
  const __m128i pairs = _mm_setr_epi8(0, 3, 1, 4, 2, 5, 6, 9, 7, 10, 8, 11, -1, -1, -1, -1);
  const __m128i ones = _mm_set1_epi8(1);
  const __m128i pack = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, -1, -1, -1, -1);
  std::int64_t j = 0;
  // Loads reach 28 bytes past the block's first byte, stores 16.
  for (; 6 * j + 28 <= 6 * dst_width && 3 * j + 16 <= 3 * dst_width; j += 4) {
    __m128i half[2];
    for (int h = 0; h < 2; ++h) {
      const __m128i a = _mm_maddubs_epi16(_mm_shuffle_epi8(load(rows[0] + 6 * j + 12 * h), pairs), ones);
      const __m128i b = _mm_maddubs_epi16(_mm_shuffle_epi8(load(rows[1] + 6 * j + 12 * h), pairs), ones);
      half[h] = _mm_srli_epi16(_mm_add_epi16(a, b), 2);
    }
    store(out + 3 * j, _mm_shuffle_epi8(_mm_packus_epi16(half[0], half[1]), pack));
  }
  return j;
}

// 24-bit, n = 2: pixels 0, 2, 4, 6 of eight, 12 bytes from 24.
__attribute__((target("ssse3"))) std::int64_t pick_bytes_2x3(const std::uint8_t* row, std::int64_t dst_width,
                                                             std::uint8_t* out) {
  const __m128i first = _mm_setr_epi8(0, 1, 2, 6, 7, 8, 12, 13, 14, -1, -1, -1, -1, -1, -1, -1);
  const __m128i last = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, 10, 11, 12, -1, -1, -1, -1);
  std::int64_t j = 0;
  for (; 3 * j + 16 <= 3 * dst_width; j += 4) {
    const std::uint8_t* s = row + 6 * j;
    store(out + 3 * j, _mm_or_si128(_mm_shuffle_epi8(load(s), first), _mm_shuffle_epi8(load(s + 8), last)));
  }
  return j;
}

// 24-bit, n = 2: eight source pixels (24 bytes) become 48 bytes. Target byte
// o repeats source byte (o / 6) * 3 + o % 3; the three 16-byte target pieces
// take their bytes from loads at 0, 4 and 8.
__attribute__((target("ssse3"))) std::int64_t repeat_bytes_2x3(const std::uint8_t* row,
                                                               std::int64_t src_width, std::uint8_t* out) {
  const __m128i m0 = _mm_setr_epi8(0, 1, 2, 0, 1, 2, 3, 4, 5, 3, 4, 5, 6, 7, 8, 6);
  const __m128i m1 = _mm_setr_epi8(3, 4, 5, 6, 7, 5, 6, 7, 8, 9, 10, 8, 9, 10, 11, 12);
  const __m128i m2 = _mm_setr_epi8(9, 7, 8, 9, 10, 11, 12, 10, 11, 12, 13, 14, 15, 13, 14, 15);
  std::int64_t j = 0;
  for (; j + 8 <= src_width; j += 8) {
    const std::uint8_t* s = row + 3 * j;
    std::uint8_t* o = out + 6 * j;
    store(o, _mm_shuffle_epi8(load(s), m0));
    store(o + 16, _mm_shuffle_epi8(load(s + 4), m1));
    store(o + 32, _mm_shuffle_epi8(load(s + 8), m2));
  }
  return j;
}

#endif

// n = 3 and 5, a chunk of target pixels at a time, in plain loops that the
// compiler turns into vector code: the n rows are added column by column in
// 16-bit lanes; then, for every column x, the n column sums x, x + P, ...,
// x + (n − 1)·P are added and divided, still in 16-bit lanes (a block sum is
// at most 25 · 255, and the division by the constant n² becomes a multiply):
// the block means of blocks starting at every column, of which the target
// takes those at columns j·n·P + c. The same loops are compiled once more
// for AVX2 (sum_by_columns_avx2), whose lanes are twice as many.
template <int N, int P>
[[gnu::always_inline]] inline void sum_by_columns(const std::uint8_t* const* in, std::int64_t dst_width,
                                                  std::uint8_t* out) {
  constexpr std::int64_t kChunk = 128;  // target pixels per chunk
  std::uint16_t cols[std::size_t(kChunk * N * P)];
  std::uint8_t means[std::size_t(kChunk * N * P)];
  const std::uint8_t* rows[std::size_t(N)];
  for (int i = 0; i < N; ++i) rows[i] = in[i];
  for (std::int64_t j0 = 0; j0 < dst_width; j0 += kChunk) {
    const std::int64_t count = dst_width - j0 < kChunk ? dst_width - j0 : kChunk;
    const std::int64_t bytes = count * N * P;
    const std::int64_t at = j0 * N * P;
    for (std::int64_t x = 0; x < bytes; ++x) {
      std::uint16_t s = rows[0][at + x];
      for (int i = 1; i < N; ++i) s = std::uint16_t(s + rows[i][at + x]);
      cols[x] = s;
    }
    // The last block starts P·(n − 1) columns before the end.
    const std::int64_t starts = bytes - P * (N - 1);
    for (std::int64_t x = 0; x < starts; ++x) {
      std::uint16_t s = cols[x];
      for (int k = 1; k < N; ++k) s = std::uint16_t(s + cols[x + P * k]);
      means[x] = std::uint8_t(s / (N * N));
    }
    std::uint8_t* o = out + j0 * P;
    for (std::int64_t j = 0; j < count; ++j)
      for (int c = 0; c < P; ++c) o[j * P + c] = means[j * N * P + c];
  }
}

#if TAVIR_SIMD
template <int N, int P>
__attribute__((target("avx2"))) void sum_by_columns_avx2(const std::uint8_t* const* rows, std::int64_t dst_width,
                                                          std::uint8_t* out) {
  sum_by_columns<N, P>(rows, dst_width, out);
}
#endif

template <int N, int P>
void fast_sum_bytes(simd::Level level, const std::uint8_t* const* rows, std::int64_t dst_width,
                    std::uint8_t* out) {
  if constexpr (N != 2) {
#if TAVIR_SIMD
    if (level == simd::Level::kAvx2) return sum_by_columns_avx2<N, P>(rows, dst_width, out);
#endif
    (void)level;
    sum_by_columns<N, P>(rows, dst_width, out);
  } else {
    std::int64_t done = 0;
#if TAVIR_SIMD
    if constexpr (P == 1)
      if (level >= simd::Level::kSse2) done = sum_bytes_2x1(rows, dst_width, out);
    if constexpr (P == 3)
      if (level >= simd::Level::kSsse3) done = sum_bytes_2x3(rows, dst_width, out);
#endif
    (void)level;
    sum_bytes<N, P>(rows, dst_width, out, done);
  }
}

template <int N, int P>
void fast_pick_bytes(simd::Level level, const std::uint8_t* row, std::int64_t dst_width, std::uint8_t* out) {
  std::int64_t done = 0;
#if TAVIR_SIMD
  if constexpr (N == 2 && P == 1)
    if (level >= simd::Level::kSse2) done = pick_bytes_2x1(row, dst_width, out);
  if constexpr (N == 2 && P == 3)
    if (level >= simd::Level::kSsse3) done = pick_bytes_2x3(row, dst_width, out);
#endif
  (void)level;
  pick_bytes<N, P>(row, dst_width, out, done);
}

template <int N, int P>
void fast_repeat_bytes(simd::Level level, const std::uint8_t* row, std::int64_t src_width, std::uint8_t* out) {
  std::int64_t done = 0;
#if TAVIR_SIMD
  if constexpr (N == 2 && P == 1)
    if (level >= simd::Level::kSse2) done = repeat_bytes_2x1(row, src_width, out);
  if constexpr (N == 2 && P == 3)
    if (level >= simd::Level::kSsse3) done = repeat_bytes_2x3(row, src_width, out);
#endif
  (void)level;
  repeat_bytes<N, P>(row, src_width, out, done);
}

// The three kernels: the plain loops (Plain), or the fast forms that `level`
// allows (at Level::kPlain the portable ones, which the compiler vectorizes).
template <bool Plain>
void sum_rows(simd::Level level, int bits, int n, const std::uint8_t* const* rows, std::int64_t dst_width,
              std::uint8_t* out, std::int64_t dst_row_bytes) {
  with_factor(n, [&](auto factor) {
    constexpr int N = decltype(factor)::value;
    if (bits == 24) Plain ? sum_bytes<N, 3>(rows, dst_width, out) : fast_sum_bytes<N, 3>(level, rows, dst_width, out);
    if (bits == 8) Plain ? sum_bytes<N, 1>(rows, dst_width, out) : fast_sum_bytes<N, 1>(level, rows, dst_width, out);
    if (bits == 4) sum_nibbles<N>(rows, dst_width, out);
  });
  zero_rest(out, pixel_bytes(dst_width, unsigned(bits)), dst_row_bytes);
}

template <bool Plain>
void pick_row(simd::Level level, int bits, int n, const std::uint8_t* row, std::int64_t dst_width,
              std::uint8_t* out, std::int64_t dst_row_bytes) {
  with_factor(n, [&](auto factor) {
    constexpr int N = decltype(factor)::value;
    if (bits == 24) Plain ? pick_bytes<N, 3>(row, dst_width, out) : fast_pick_bytes<N, 3>(level, row, dst_width, out);
    if (bits == 8) Plain ? pick_bytes<N, 1>(row, dst_width, out) : fast_pick_bytes<N, 1>(level, row, dst_width, out);
    if (bits == 4) pick_nibbles<N>(row, dst_width, out);
  });
  zero_rest(out, pixel_bytes(dst_width, unsigned(bits)), dst_row_bytes);
}

template <bool Plain>
void repeat_row(simd::Level level, int bits, int n, const std::uint8_t* row, std::int64_t src_width,
                std::uint8_t* out, std::int64_t dst_row_bytes) {
  with_factor(n, [&](auto factor) {
    constexpr int N = decltype(factor)::value;
    if (bits == 24)
      Plain ? repeat_bytes<N, 3>(row, src_width, out) : fast_repeat_bytes<N, 3>(level, row, src_width, out);
    if (bits == 8)
      Plain ? repeat_bytes<N, 1>(row, src_width, out) : fast_repeat_bytes<N, 1>(level, row, src_width, out);
    if (bits == 4) repeat_nibbles<N>(row, src_width, out);
  });
  zero_rest(out, pixel_bytes(src_width * n, unsigned(bits)), dst_row_bytes);
}

}  // namespace

void reduce_rows_sum(int bits, int n, const std::uint8_t* const* rows, std::int64_t dst_width,
                     std::uint8_t* out, std::int64_t dst_row_bytes) {
  sum_rows<false>(simd::best_level(), bits, n, rows, dst_width, out, dst_row_bytes);
}
void reduce_row_pick(int bits, int n, const std::uint8_t* row, std::int64_t dst_width,
                     std::uint8_t* out, std::int64_t dst_row_bytes) {
  pick_row<false>(simd::best_level(), bits, n, row, dst_width, out, dst_row_bytes);
}
void enlarge_row(int bits, int n, const std::uint8_t* row, std::int64_t src_width,
                 std::uint8_t* out, std::int64_t dst_row_bytes) {
  repeat_row<false>(simd::best_level(), bits, n, row, src_width, out, dst_row_bytes);
}

void reduce_rows_sum(simd::Level level, int bits, int n, const std::uint8_t* const* rows, std::int64_t dst_width,
                     std::uint8_t* out, std::int64_t dst_row_bytes) {
  sum_rows<false>(level, bits, n, rows, dst_width, out, dst_row_bytes);
}
void reduce_row_pick(simd::Level level, int bits, int n, const std::uint8_t* row, std::int64_t dst_width,
                     std::uint8_t* out, std::int64_t dst_row_bytes) {
  pick_row<false>(level, bits, n, row, dst_width, out, dst_row_bytes);
}
void enlarge_row(simd::Level level, int bits, int n, const std::uint8_t* row, std::int64_t src_width,
                 std::uint8_t* out, std::int64_t dst_row_bytes) {
  repeat_row<false>(level, bits, n, row, src_width, out, dst_row_bytes);
}

namespace plain {
void reduce_rows_sum(int bits, int n, const std::uint8_t* const* rows, std::int64_t dst_width,
                     std::uint8_t* out, std::int64_t dst_row_bytes) {
  sum_rows<true>(simd::Level::kPlain, bits, n, rows, dst_width, out, dst_row_bytes);
}
void reduce_row_pick(int bits, int n, const std::uint8_t* row, std::int64_t dst_width,
                     std::uint8_t* out, std::int64_t dst_row_bytes) {
  pick_row<true>(simd::Level::kPlain, bits, n, row, dst_width, out, dst_row_bytes);
}
void enlarge_row(int bits, int n, const std::uint8_t* row, std::int64_t src_width,
                 std::uint8_t* out, std::int64_t dst_row_bytes) {
  repeat_row<true>(simd::Level::kPlain, bits, n, row, src_width, out, dst_row_bytes);
}
}  // namespace plain

}  // namespace tavir
