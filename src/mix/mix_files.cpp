#include "mix/mix_files.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bmp/open_and_check.h"
#include "bmp/source_rows.h"
#include "core/file_state.h"
#include "core/program_state.h"
#include "core/simd.h"
#include "platform/text/dos_chars.h"
#include "report/progress.h"
#include "report/runtime_error.h"

namespace tavir {
namespace {

// A byte sum over the group is at most kMaxMixFiles * 255.
constexpr std::uint32_t kMaxSum = kMaxMixFiles * 255;

// sum \ m as (sum * kReciprocal[m]) >> 16, with kReciprocal[m] = ceil(2^16 / m).
// The rounding error of the reciprocal is below m / 2^16 per unit of sum, and
// sum * (kReciprocal[m] * m - 2^16) < 2^16 for every sum up to kMaxSum, so the
// quotient is exact; exact_for_all_sums proves it when the program is built.
constexpr std::array<std::uint32_t, kMaxMixFiles + 1> kReciprocal = [] {
  std::array<std::uint32_t, kMaxMixFiles + 1> r{};
  for (std::uint32_t m = 1; m <= kMaxMixFiles; ++m) r[m] = (65536 + m - 1) / m;
  return r;
}();

constexpr bool exact_for_all_sums() {
  for (std::uint32_t m = 1; m <= kMaxMixFiles; ++m)
    for (std::uint32_t s = 0; s <= kMaxSum; ++s)
      if (((s * kReciprocal[m]) >> 16) != s / m) return false;
  return true;
}
static_assert(exact_for_all_sums());

bool same_shape(const BmpHeader& a, const BmpHeader& b) {
  return a.bi_width() == b.bi_width() && a.bi_height() == b.bi_height() &&
         a.bi_bit_count() == b.bi_bit_count() && a.bf_off_bits() == b.bf_off_bits();
}

void close_members(FileState& state, int count) {
  for (int k = 1; k <= count; ++k) close_file(state, state.src_file[std::size_t(k)]);
}

// Opens member k as src_file[k] and reads its header and length.
void open_member(FileState& state, int k, BmpHeader& header, std::uint64_t& file_bytes) {
  FileSystem& fs = *state.files;
  FileHandle& handle = state.src_file[std::size_t(k)];
  if (int code = fs.open(state.member_names[std::size_t(k)], OpenMode::read, handle); code != 0) {
    handle = kNoFile;
    on_runtime_error(state, code, kAtOpenMember);
  }
  if (int code = fs.length(handle, file_bytes); code != 0) on_runtime_error(state, code, kAtReadHeader);
  header = BmpHeader{};
  std::size_t got = 0;
  if (int code = fs.read(handle, header.bytes.data(), kBmpHeaderBytes, got); code != 0)
    on_runtime_error(state, code, kAtReadHeader);
}

// Opens and checks every member, leaving them open in src_file[1 .. m].
// Returns "" when the group can be mixed, else the message for the first
// member refused. A first member that fails the header checks returns ""
// too: open_and_check refuses it with its own message.
std::string_view check_members(FileState& state, int members) {
  FileSystem& fs = *state.files;
  FileId target_id;
  const bool target_exists = fs.identify(state.target_name, target_id) == 0;
  BmpHeader first;
  for (int k = 1; k <= members; ++k) {
    BmpHeader header;
    std::uint64_t file_bytes = 0;
    // The member being checked is the file a refusal or an error names.
    state.source_name = state.member_names[std::size_t(k)];
    open_member(state, k, header, file_bytes);
    const bool header_ok = check_source_header(header, file_bytes).empty();
    if (k == 1) {
      if (!header_ok) return "";
      first = header;
    } else if (!header_ok || !same_shape(header, first)) {
      return kBadFormat;
    }
    FileId id;
    if (target_exists && fs.identify(state.src_file[std::size_t(k)], id) == 0 && id == target_id)
      return kSameFile;
  }
  return "";
}

}  // namespace

void add_member_row(std::uint32_t bit_count, const std::uint8_t* row, std::size_t bytes,
                    std::uint16_t* sums) {
  if (bit_count == 4) {
    for (std::size_t i = 0; i < bytes; ++i)
      sums[i] = std::uint16_t(sums[i] + (((row[i] & 0xf0u) << 4) | (row[i] & 0x0fu)));
  } else {
    for (std::size_t i = 0; i < bytes; ++i) sums[i] = std::uint16_t(sums[i] + row[i]);
  }
}

void mean_row(std::uint32_t bit_count, std::uint16_t* sums, int members, std::size_t bytes,
              std::uint8_t* out) {
  const std::uint32_t r = kReciprocal[std::size_t(members)];
  if (bit_count == 4) {
    for (std::size_t i = 0; i < bytes; ++i) {
      const std::uint32_t high = ((std::uint32_t(sums[i]) >> 8) * r) >> 16;
      const std::uint32_t low = ((std::uint32_t(sums[i]) & 0xffu) * r) >> 16;
      out[i] = std::uint8_t((high << 4) | low);
    }
  } else {
    for (std::size_t i = 0; i < bytes; ++i) out[i] = std::uint8_t((std::uint32_t(sums[i]) * r) >> 16);
  }
  // std::fill, not memset: the sums of a width-0 image are an empty vector
  // whose data() is null, and memset(nullptr, 0, 0) is undefined.
  std::fill(sums, sums + bytes, std::uint16_t(0));
}

namespace {

// The plain loop: the reference of the vector forms, and the tail of a row.
void mean_of_rows_plain(std::uint32_t bit_count, const std::uint8_t* const* rows, int members, std::size_t from,
                        std::size_t bytes, std::uint8_t* out) {
  const std::uint32_t r = kReciprocal[std::size_t(members)];
  for (std::size_t i = from; i < bytes; ++i) {
    std::uint32_t high = 0, low = 0, whole = 0;
    for (int k = 0; k < members; ++k) {
      const std::uint8_t b = rows[k][i];
      high += b >> 4;
      low += b & 0x0fu;
      whole += b;
    }
    out[i] = bit_count == 4 ? std::uint8_t((((high * r) >> 16) << 4) | ((low * r) >> 16))
                            : std::uint8_t((whole * r) >> 16);
  }
}

#if TAVIR_SIMD

// The vector forms take 64 bytes of every member a step, a whole cache line
// of each. The members' rows lie at the same place within their 4096-byte
// pages (each member's runs follow its file offsets), so all of them fall on
// the same few sets of the first-level cache: a step that took less than a
// line of each would find its line evicted by the other members when it came
// back for the rest.
constexpr std::size_t kStep = 64;

// sum \ m in 16-bit lanes: pmulhuw is the (sum * kReciprocal[m]) >> 16 above.
// kReciprocal[1] = 2^16 does not fit a lane; one member is its own mean.
__m128i divide(__m128i sums, int members, __m128i reciprocal) {
  return members == 1 ? sums : _mm_mulhi_epu16(sums, reciprocal);
}

// Bytes 0 .. (returned count) − 1 of the mean; the sums stay in registers.
std::size_t mean_of_rows_sse2(std::uint32_t bit_count, const std::uint8_t* const* rows, int members,
                              std::size_t bytes, std::uint8_t* out) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i reciprocal = _mm_set1_epi16(std::int16_t(std::uint16_t(kReciprocal[std::size_t(members)])));
  std::size_t i = 0;
  if (bit_count == 4) {
    // 16 nibbles of 15 stay below 256: the nibble sums fit bytes.
    const __m128i nibble = _mm_set1_epi8(0x0f);
    for (; i + kStep <= bytes; i += kStep) {
      __m128i high[4] = {zero, zero, zero, zero}, low[4] = {zero, zero, zero, zero};
      for (int k = 0; k < members; ++k)
        for (int q = 0; q < 4; ++q) {
          const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + i + 16 * q));
          high[q] = _mm_add_epi8(high[q], _mm_and_si128(_mm_srli_epi16(b, 4), nibble));
          low[q] = _mm_add_epi8(low[q], _mm_and_si128(b, nibble));
        }
      for (int q = 0; q < 4; ++q) {
        const __m128i qh = _mm_packus_epi16(divide(_mm_unpacklo_epi8(high[q], zero), members, reciprocal),
                                            divide(_mm_unpackhi_epi8(high[q], zero), members, reciprocal));
        const __m128i ql = _mm_packus_epi16(divide(_mm_unpacklo_epi8(low[q], zero), members, reciprocal),
                                            divide(_mm_unpackhi_epi8(low[q], zero), members, reciprocal));
        // Each byte of qh is at most 15: the shift keeps it in its byte.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 16 * q), _mm_or_si128(_mm_slli_epi16(qh, 4), ql));
      }
    }
  } else {
    for (; i + kStep <= bytes; i += kStep) {
      __m128i lo[4] = {zero, zero, zero, zero}, hi[4] = {zero, zero, zero, zero};
      for (int k = 0; k < members; ++k)
        for (int q = 0; q < 4; ++q) {
          const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + i + 16 * q));
          lo[q] = _mm_add_epi16(lo[q], _mm_unpacklo_epi8(b, zero));
          hi[q] = _mm_add_epi16(hi[q], _mm_unpackhi_epi8(b, zero));
        }
      for (int q = 0; q < 4; ++q)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 16 * q),
                         _mm_packus_epi16(divide(lo[q], members, reciprocal), divide(hi[q], members, reciprocal)));
    }
  }
  return i;
}

__attribute__((target("avx2"))) inline __m256i divide_avx2(__m256i sums, int members, __m256i reciprocal) {
  return members == 1 ? sums : _mm256_mulhi_epu16(sums, reciprocal);
}

// The same with 32-byte registers. Unpacking and packing both work within
// each 16-byte half, so the bytes come back in their places.
__attribute__((target("avx2"))) std::size_t mean_of_rows_avx2(std::uint32_t bit_count,
                                                               const std::uint8_t* const* rows, int members,
                                                               std::size_t bytes, std::uint8_t* out) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i reciprocal =
      _mm256_set1_epi16(std::int16_t(std::uint16_t(kReciprocal[std::size_t(members)])));
  std::size_t i = 0;
  if (bit_count == 4) {
    const __m256i nibble = _mm256_set1_epi8(0x0f);
    for (; i + kStep <= bytes; i += kStep) {
      __m256i high[2] = {zero, zero}, low[2] = {zero, zero};
      for (int k = 0; k < members; ++k)
        for (int q = 0; q < 2; ++q) {
          const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k] + i + 32 * q));
          high[q] = _mm256_add_epi8(high[q], _mm256_and_si256(_mm256_srli_epi16(b, 4), nibble));
          low[q] = _mm256_add_epi8(low[q], _mm256_and_si256(b, nibble));
        }
      for (int q = 0; q < 2; ++q) {
        const __m256i qh =
            _mm256_packus_epi16(divide_avx2(_mm256_unpacklo_epi8(high[q], zero), members, reciprocal),
                                divide_avx2(_mm256_unpackhi_epi8(high[q], zero), members, reciprocal));
        const __m256i ql =
            _mm256_packus_epi16(divide_avx2(_mm256_unpacklo_epi8(low[q], zero), members, reciprocal),
                                divide_avx2(_mm256_unpackhi_epi8(low[q], zero), members, reciprocal));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 32 * q),
                            _mm256_or_si256(_mm256_slli_epi16(qh, 4), ql));
      }
    }
  } else {
    for (; i + kStep <= bytes; i += kStep) {
      __m256i lo[2] = {zero, zero}, hi[2] = {zero, zero};
      for (int k = 0; k < members; ++k)
        for (int q = 0; q < 2; ++q) {
          const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k] + i + 32 * q));
          lo[q] = _mm256_add_epi16(lo[q], _mm256_unpacklo_epi8(b, zero));
          hi[q] = _mm256_add_epi16(hi[q], _mm256_unpackhi_epi8(b, zero));
        }
      for (int q = 0; q < 2; ++q)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 32 * q),
                            _mm256_packus_epi16(divide_avx2(lo[q], members, reciprocal),
                                                divide_avx2(hi[q], members, reciprocal)));
    }
  }
  return i;
}

#endif

}  // namespace

void mean_of_rows_at(simd::Level level, std::uint32_t bit_count, const std::uint8_t* const* rows, int members,
                     std::size_t bytes, std::uint8_t* out) {
  std::size_t i = 0;
#if TAVIR_SIMD
  if (level == simd::Level::kAvx2)
    i = mean_of_rows_avx2(bit_count, rows, members, bytes, out);
  else if (level != simd::Level::kPlain)
    i = mean_of_rows_sse2(bit_count, rows, members, bytes, out);  // SSE2: every x86-64 has it
#endif
  (void)level;
  mean_of_rows_plain(bit_count, rows, members, i, bytes, out);
}

void mean_of_rows(std::uint32_t bit_count, const std::uint8_t* const* rows, int members,
                  std::size_t bytes, std::uint8_t* out) {
  mean_of_rows_at(simd::best_level(), bit_count, rows, members, bytes, out);
}

std::string_view mix_files(FileState& state, const ProgramState& run) {
  const int members = run.file_count;
  // The batch run refuses more than kMaxMixFiles names; src_file has no slot
  // for more.
  if (members < 1 || members > kMaxMixFiles) on_runtime_error(state, 9, kAtOther);
  state.member_names.assign(std::size_t(members) + 1, std::string());
  for (int k = 1; k <= members; ++k)
    state.member_names[std::size_t(k)] = without_trailing_blanks(run.file_names[std::size_t(k)]);

  if (std::string_view refused = check_members(state, members); !refused.empty()) {
    close_members(state, members);
    return refused;
  }

  // open_and_check opens the first member again as src_file[1] and creates
  // the target; the other members stay open from the check.
  close_file(state, state.src_file[1]);
  state.source_name = state.member_names[1];
  if (std::string_view refused = open_and_check(state, run); !refused.empty()) {
    close_members(state, members);
    return refused;
  }
  const std::string_view cut = run_reading_sources(state, [&] {
    copy_palette(state);
    mix_rows(state);
  });
  if (!cut.empty()) return cut;  // a member cut while it was read: refused, nothing written
  close_members(state, members);
  finish_target(state);
  return {};
}

void mix_rows(FileState& state) {
  const std::uint32_t bits = state.src_header.bi_bit_count();
  const std::size_t bytes = std::size_t(pixel_bytes(std::int64_t(state.src_width), bits));
  const auto height = std::int64_t(state.dst_height);
  const int members = int(state.member_names.size()) - 1;
  if ((bits != 4 && bits != 8 && bits != 24) || members < 1 || members > kMaxMixFiles) return;

  // Each member is read in runs of its own.
  std::array<std::vector<std::uint8_t>, kMaxMixFiles> buffers;
  std::vector<SourceRows> sources;
  sources.reserve(std::size_t(members));
  for (int k = 1; k <= members; ++k) sources.emplace_back(state, k, buffers[std::size_t(k - 1)], height);
  const std::uint8_t* rows[kMaxMixFiles];
  std::vector<std::uint8_t>& out = state.out_row_buffer;
  grow_buffer(out, std::size_t(state.dst_row_bytes));
  std::memset(out.data(), 0, std::size_t(state.dst_row_bytes));  // the padding stays 0

  for (std::int64_t y = 0; y < height; ++y) {
    for (int k = 0; k < members; ++k) rows[k] = sources[std::size_t(k)].row(y);
    mean_of_rows(bits, rows, members, bytes, out.data());
    if (bits == 4 && std::int64_t(state.src_width) % 2 != 0) out[bytes - 1] &= 0xf0;  // unused nibble
    write_target_row(state, out.data());
    report_percent(state, percent_of(double(y + 1), double(height)));
    if (state.abort_flag != 0) break;
  }
  end_progress(state);
}

}  // namespace tavir
