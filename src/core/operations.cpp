#include "core/operations.h"

#include <cmath>

#include "core/program_state.h"

namespace tavir {
namespace {

// A double turned into an integer: nearest, ties to even (the default
// rounding mode), limited to what a 64-bit value holds.
std::int64_t round_even(double v) {
  // The negated test also catches NaN, which fails every comparison and so gives the lower limit.
  if (!(v > -9.0e18)) return std::int64_t(-9.0e18);
  if (!(v < 9.0e18)) return std::int64_t(9.0e18);
  return std::int64_t(std::nearbyint(v));
}

}  // namespace

TargetGeometry target_geometry(const OperationInfo* op, const BmpHeader& source, const ProgramState& state) {
  const std::int64_t w = source.bi_width();
  const std::int64_t h = source.bi_height();
  const std::uint32_t bits = source.bi_bit_count();
  TargetGeometry t{w, h, bits};
  const std::int64_t n = round_even(state.scale_factor);
  switch (op == nullptr ? TargetShape::same : op->target) {
    case TargetShape::same:
      break;
    case TargetShape::divided:
      if (n > 0) {
        t.width = w / n;
        t.height = h / n;
      }
      break;
    case TargetShape::multiplied:
      if (n <= 0 || w > kMaxImageSide / n) {
        t.too_wide = true;
        break;
      }
      t.width = round_even(double(w) * state.scale_factor);
      t.height = round_even(double(h) * state.scale_factor);
      break;
    case TargetShape::new_format:
      if (bits == 24) {
        t.bit_count = 8;
      } else if (bits == 8 && state.gray == 0) {
        t.bit_count = 4;
      } else if (bits == 4 && state.gray == 0) {
        t.bit_count = 8;
      }
      break;
    case TargetShape::fragment:
      t.width = round_even(state.cut_dx);
      t.height = round_even(state.cut_dy);
      // A fragment larger than a source may be would be a file the program
      // itself refuses to read (and, for a tall one, gigabytes of zeros).
      t.too_wide = t.width > kMaxImageSide || t.height > kMaxImageSide;
      break;
  }
  return t;
}

}  // namespace tavir
