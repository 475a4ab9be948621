// The vector instructions of the processor, chosen one way for every row
// kernel of the program.
//
// TAVIR_SIMD is 1 where the x86 vector kernels are compiled: x86-64 with
// SSE2, unless the build defines TAVIR_NO_SIMD (CMake option TAVIR_SIMD=OFF).
// Everywhere else it is 0 and only the plain loops exist, so the program
// builds on any processor. A file with vector kernels includes this header,
// keeps them under `#if TAVIR_SIMD`, and runs a kernel of a set only where
// supported(set) holds:
//
//   std::int64_t done = 0;
//   #if TAVIR_SIMD
//   if (simd::supported(simd::Level::kSsse3)) done = sum_ssse3(row, width, out);
//   #endif
//   sum_plain(row, width, out, done);  // the rest of the row, or all of it
//
// SSE2 is part of every x86-64 processor: its kernels run without the test.
// SSSE3 and AVX2 kernels are compiled for their set alone
// (__attribute__((target("ssse3")))) and chosen at run time.
#pragma once

#if !defined(TAVIR_NO_SIMD) && defined(__x86_64__) && defined(__SSE2__)
#define TAVIR_SIMD 1
#include <immintrin.h>
#else
#define TAVIR_SIMD 0
#endif

namespace tavir::simd {

// Kernel sets, each holding the ones before it.
enum class Level { kPlain, kSse2, kSsse3, kAvx2 };

// The best set this processor runs (found once); kPlain without TAVIR_SIMD.
Level best_level();
inline bool supported(Level level) { return int(level) <= int(best_level()); }

}  // namespace tavir::simd
