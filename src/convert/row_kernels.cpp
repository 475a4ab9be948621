// The row kernels. The gray value is floor(S / 2^27) with
// S = wr R + wg G + wb B and the weights below 2^27 (colour_rules.h). Each
// weight splits as w = h 2^15 + l with l < 2^15 and h < 2^12, so that all
// partial products fit signed 16-bit multiplications with 32-bit sums:
// S = H 2^15 + L, and floor(S / 2^27) = floor((H + floor(L / 2^15)) / 2^12)
// exactly, with H and L far below 2^31.
#include "convert/row_kernels.h"

#include "convert/colour.h"
#include "convert/colour_rules.h"
#include "core/simd.h"

namespace tavir::row_kernels {

namespace {

using colour_rules::scaled_weight;

constexpr std::uint64_t kWr = scaled_weight(colour_rules::kRedWeight);
constexpr std::uint64_t kWg = scaled_weight(colour_rules::kGreenWeight);
constexpr std::uint64_t kWb = scaled_weight(colour_rules::kBlueWeight);
static_assert(kWr < (1u << 27) && kWg < (1u << 27) && kWb < (1u << 27));
static_assert(colour_rules::kGrayShift == 27);

void gray_24_plain(const std::uint8_t* px, std::uint8_t* out, std::int64_t width) {
  for (std::int64_t x = 0; x < width; ++x, px += 3) out[x] = std::uint8_t(gray_value_scaled(px[2], px[1], px[0]));
}

void cells_24_plain(const std::uint8_t* px, std::uint16_t* cells, std::int64_t width) {
  for (std::int64_t x = 0; x < width; ++x, px += 3) cells[x] = std::uint16_t(cell_of(px[2], px[1], px[0]));
}

#if TAVIR_SIMD

constexpr int kSplit = 15;
constexpr short high_of(std::uint64_t w) { return short(w >> kSplit); }
constexpr short low_of(std::uint64_t w) { return short(w & ((1u << kSplit) - 1)); }

// Shuffles of 4 pixels (12 bytes) into 32-bit lanes: (blue, green) as two
// 16-bit words, and (red, 0); for the cells (blue, red) and (green).
#define TAVIR_PIXEL_SHUFFLES                                                                              \
  const __m128i bg = _mm_setr_epi8(0, -1, 1, -1, 3, -1, 4, -1, 6, -1, 7, -1, 9, -1, 10, -1);              \
  const __m128i r0 = _mm_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1);          \
  const __m128i br = _mm_setr_epi8(0, 2, -1, -1, 3, 5, -1, -1, 6, 8, -1, -1, 9, 11, -1, -1);              \
  const __m128i g0 = _mm_setr_epi8(1, -1, -1, -1, 4, -1, -1, -1, 7, -1, -1, -1, 10, -1, -1, -1);          \
  (void)bg, (void)r0, (void)br, (void)g0

__attribute__((target("ssse3"))) inline __m128i gray_4_ssse3(const std::uint8_t* p) {
  TAVIR_PIXEL_SHUFFLES;
  const __m128i w_low_bg = _mm_set1_epi32(int(std::uint16_t(low_of(kWb))) | int(low_of(kWg)) << 16);
  const __m128i w_low_r = _mm_set1_epi32(low_of(kWr));
  const __m128i w_high_bg = _mm_set1_epi32(int(std::uint16_t(high_of(kWb))) | int(high_of(kWg)) << 16);
  const __m128i w_high_r = _mm_set1_epi32(high_of(kWr));
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i x = _mm_shuffle_epi8(v, bg), y = _mm_shuffle_epi8(v, r0);
  const __m128i low = _mm_add_epi32(_mm_madd_epi16(x, w_low_bg), _mm_madd_epi16(y, w_low_r));
  const __m128i high = _mm_add_epi32(_mm_madd_epi16(x, w_high_bg), _mm_madd_epi16(y, w_high_r));
  return _mm_srli_epi32(_mm_add_epi32(high, _mm_srli_epi32(low, kSplit)), 27 - kSplit);
}

__attribute__((target("ssse3"))) void gray_24_ssse3(const std::uint8_t* px, std::uint8_t* out, std::int64_t width) {
  std::int64_t x = 0;
  // 16 pixels a step; the last load reads bytes 36 to 51 of the 48 + 4 needed.
  for (; x + 18 <= width; x += 16) {
    const std::uint8_t* p = px + 3 * x;
    const __m128i a = gray_4_ssse3(p), b = gray_4_ssse3(p + 12), c = gray_4_ssse3(p + 24), d = gray_4_ssse3(p + 36);
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), bytes);
  }
  gray_24_plain(px + 3 * x, out + x, width - x);
}

__attribute__((target("avx2"))) inline __m256i load_8_pixels(const std::uint8_t* p) {
  // Pixels 0 to 3 in the low half, 4 to 7 in the high half, each at byte 0.
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), 1);
}

__attribute__((target("avx2"))) inline __m256i gray_8_avx2(const std::uint8_t* p) {
  TAVIR_PIXEL_SHUFFLES;
  const __m256i w_low_bg = _mm256_set1_epi32(int(std::uint16_t(low_of(kWb))) | int(low_of(kWg)) << 16);
  const __m256i w_low_r = _mm256_set1_epi32(low_of(kWr));
  const __m256i w_high_bg = _mm256_set1_epi32(int(std::uint16_t(high_of(kWb))) | int(high_of(kWg)) << 16);
  const __m256i w_high_r = _mm256_set1_epi32(high_of(kWr));
  const __m256i v = load_8_pixels(p);
  const __m256i x = _mm256_shuffle_epi8(v, _mm256_broadcastsi128_si256(bg));
  const __m256i y = _mm256_shuffle_epi8(v, _mm256_broadcastsi128_si256(r0));
  const __m256i low = _mm256_add_epi32(_mm256_madd_epi16(x, w_low_bg), _mm256_madd_epi16(y, w_low_r));
  const __m256i high = _mm256_add_epi32(_mm256_madd_epi16(x, w_high_bg), _mm256_madd_epi16(y, w_high_r));
  return _mm256_srli_epi32(_mm256_add_epi32(high, _mm256_srli_epi32(low, kSplit)), 27 - kSplit);
}

__attribute__((target("avx2"))) void gray_24_avx2(const std::uint8_t* px, std::uint8_t* out, std::int64_t width) {
  std::int64_t x = 0;
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  // 32 pixels a step; the last load reads bytes 84 to 99 of the 96 + 4 needed.
  for (; x + 34 <= width; x += 32) {
    const std::uint8_t* p = px + 3 * x;
    const __m256i a = gray_8_avx2(p), b = gray_8_avx2(p + 24), c = gray_8_avx2(p + 48), d = gray_8_avx2(p + 72);
    const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, d));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_permutevar8x32_epi32(bytes, order));
  }
  gray_24_ssse3(px + 3 * x, out + x, width - x);
}

// cell = ((blue | red << 8) >> 4 & 0x0f0f) | (green & 0xf0).
__attribute__((target("ssse3"))) inline __m128i cells_4_ssse3(const std::uint8_t* p) {
  TAVIR_PIXEL_SHUFFLES;
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i x = _mm_and_si128(_mm_srli_epi32(_mm_shuffle_epi8(v, br), 4), _mm_set1_epi32(0x0f0f));
  return _mm_or_si128(x, _mm_and_si128(_mm_shuffle_epi8(v, g0), _mm_set1_epi32(0xf0)));
}

__attribute__((target("ssse3"))) void cells_24_ssse3(const std::uint8_t* px, std::uint16_t* cells, std::int64_t width) {
  std::int64_t x = 0;
  for (; x + 10 <= width; x += 8) {
    const std::uint8_t* p = px + 3 * x;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + x), _mm_packs_epi32(cells_4_ssse3(p), cells_4_ssse3(p + 12)));
  }
  cells_24_plain(px + 3 * x, cells + x, width - x);
}

__attribute__((target("avx2"))) inline __m256i cells_8_avx2(const std::uint8_t* p) {
  TAVIR_PIXEL_SHUFFLES;
  const __m256i v = load_8_pixels(p);
  const __m256i x = _mm256_and_si256(_mm256_srli_epi32(_mm256_shuffle_epi8(v, _mm256_broadcastsi128_si256(br)), 4),
                                     _mm256_set1_epi32(0x0f0f));
  return _mm256_or_si256(x, _mm256_and_si256(_mm256_shuffle_epi8(v, _mm256_broadcastsi128_si256(g0)),
                                             _mm256_set1_epi32(0xf0)));
}

__attribute__((target("avx2"))) void cells_24_avx2(const std::uint8_t* px, std::uint16_t* cells, std::int64_t width) {
  std::int64_t x = 0;
  for (; x + 18 <= width; x += 16) {
    const std::uint8_t* p = px + 3 * x;
    const __m256i words = _mm256_packs_epi32(cells_8_avx2(p), cells_8_avx2(p + 24));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(cells + x), _mm256_permute4x64_epi64(words, 0xd8));
  }
  cells_24_ssse3(px + 3 * x, cells + x, width - x);
}

#undef TAVIR_PIXEL_SHUFFLES

#endif  // TAVIR_SIMD

void pairs_8_to_4_plain(const PairTables& tables, const std::uint8_t* px, std::uint8_t* out, std::int64_t pairs) {
  for (std::int64_t p = 0; p < pairs; ++p)
    out[p] = tables.pair[std::size_t(px[2 * p]) | std::size_t(px[2 * p + 1]) << 8];
}

#if TAVIR_SIMD

// to16 of 32 indices. Table k holds to16[16 k + l] in its low nibble and
// to16[16 k + 128 + l] in its high one. For each k the index without bit 7,
// minus 16 k (wrapping), plus 0x70 (saturating) keeps bit 7 clear only when
// its bits 4 to 6 are k; bit 7 of the index then picks the nibble.
__attribute__((target("avx2"))) inline __m256i to16_32_avx2(const __m256i* table, __m256i v) {
  const __m256i step = _mm256_set1_epi8(16), keep = _mm256_set1_epi8(0x70), nibble = _mm256_set1_epi8(15);
  __m256i u = _mm256_and_si256(v, _mm256_set1_epi8(0x7f));
  __m256i both = _mm256_setzero_si256();
  for (int k = 0; k < 8; ++k) {
    both = _mm256_or_si256(both, _mm256_shuffle_epi8(_mm256_load_si256(table + k), _mm256_adds_epu8(u, keep)));
    u = _mm256_sub_epi8(u, step);
  }
  return _mm256_blendv_epi8(_mm256_and_si256(both, nibble), _mm256_and_si256(_mm256_srli_epi16(both, 4), nibble), v);
}

// Left index in the low byte of each word, right in the high byte: the
// target byte left << 4 | right.
__attribute__((target("avx2"))) inline __m256i pair_bytes_avx2(__m256i words) {
  return _mm256_and_si256(_mm256_or_si256(_mm256_slli_epi16(words, 4), _mm256_srli_epi16(words, 8)),
                          _mm256_set1_epi16(0xff));
}

__attribute__((target("avx2"))) void pairs_8_to_4_avx2(const PairTables& tables, const std::uint8_t* px,
                                                        std::uint8_t* out, std::int64_t pairs) {
  alignas(32) std::uint8_t both[8][16];
  for (int k = 0; k < 8; ++k)
    for (int l = 0; l < 16; ++l)
      both[k][l] = std::uint8_t((tables.to16[16 * k + l] & 15) | (tables.to16[16 * k + 128 + l] & 15) << 4);
  alignas(32) __m256i table[8];
  for (int k = 0; k < 8; ++k)
    table[k] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(both[k])));
  std::int64_t p = 0;
  for (; p + 32 <= pairs; p += 32) {
    const __m256i a = to16_32_avx2(table, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(px + 2 * p)));
    const __m256i b = to16_32_avx2(table, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(px + 2 * p + 32)));
    const __m256i bytes = _mm256_packus_epi16(pair_bytes_avx2(a), pair_bytes_avx2(b));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + p), _mm256_permute4x64_epi64(bytes, 0xd8));
  }
  pairs_8_to_4_plain(tables, px + 2 * p, out + p, pairs - p);
}

#endif  // TAVIR_SIMD

}  // namespace

// No SSE2 forms: without pshufb the pixel shuffles cost more than they save.
void gray_24_at(Level level, const std::uint8_t* px, std::uint8_t* out, std::int64_t width) {
#if TAVIR_SIMD
  if (level == Level::kAvx2) return gray_24_avx2(px, out, width);
  if (level == Level::kSsse3) return gray_24_ssse3(px, out, width);
#endif
  (void)level;
  gray_24_plain(px, out, width);
}

void gray_24(const std::uint8_t* px, std::uint8_t* out, std::int64_t width) {
  gray_24_at(best_level(), px, out, width);
}

void cells_24_at(Level level, const std::uint8_t* px, std::uint16_t* cells, std::int64_t width) {
#if TAVIR_SIMD
  if (level == Level::kAvx2) return cells_24_avx2(px, cells, width);
  if (level == Level::kSsse3) return cells_24_ssse3(px, cells, width);
#endif
  (void)level;
  cells_24_plain(px, cells, width);
}

void cells_24(const std::uint8_t* px, std::uint16_t* cells, std::int64_t width) {
  cells_24_at(best_level(), px, cells, width);
}

// No SSSE3 form: sixteen 16-byte lookups per 16 indices do not beat the pair table.
void pairs_8_to_4_at(Level level, const PairTables& tables, const std::uint8_t* px, std::uint8_t* out,
                     std::int64_t pairs) {
#if TAVIR_SIMD
  if (level == Level::kAvx2) return pairs_8_to_4_avx2(tables, px, out, pairs);
#endif
  (void)level;
  pairs_8_to_4_plain(tables, px, out, pairs);
}

void pairs_8_to_4(const PairTables& tables, const std::uint8_t* px, std::uint8_t* out, std::int64_t pairs) {
  pairs_8_to_4_at(best_level(), tables, px, out, pairs);
}

}  // namespace tavir::row_kernels
