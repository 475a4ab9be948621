/*
 * Probes the processor from the largest set down, so the first hit is the best.
 */
#include "core/simd.h"

namespace tavir::simd {
namespace {

Level detect() {
#if TAVIR_SIMD
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return Level::kAvx2;
  if (__builtin_cpu_supports("ssse3")) return Level::kSsse3;
  return Level::kSse2;
#else
  return Level::kPlain;
#endif
}

}  // namespace

Level best_level() {
  // The static local runs detect() once, even with concurrent first calls.
  static const Level best = detect();
  return best;
}

}  // namespace tavir::simd
