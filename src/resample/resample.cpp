#include "resample/resample.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "bmp/open_and_check.h"
#include "bmp/source_rows.h"
#include "core/operations.h"
#include "core/file_state.h"
#include "core/program_state.h"
#include "resample/resample_rows.h"
#include "report/progress.h"

namespace tavir {
namespace {

constexpr int kMaxFactor = 5;

struct Pass {
  int bits = 0;
  int n = 0;
  std::int64_t src_width = 0;
  std::int64_t src_height = 0;
  std::int64_t dst_width = 0;
  std::int64_t dst_height = 0;
  std::int64_t src_row_bytes = 0;
  std::int64_t dst_row_bytes = 0;
};

std::uint8_t* sized(std::vector<std::uint8_t>& buffer, std::int64_t bytes) {
  grow_buffer(buffer, std::size_t(bytes));
  return buffer.data();
}

// The sizes come from open_and_check; sizes that do not fit each other would
// make the kernels reach outside their rows, so such a state writes nothing.
bool fits(const Pass& p, bool reduce) {
  if (p.src_width < 0 || p.src_height < 0 || p.dst_width < 0 || p.dst_height < 0) return false;
  const bool sizes = reduce ? p.dst_width * p.n <= p.src_width && p.dst_height * p.n <= p.src_height
                            : p.dst_width == p.src_width * p.n;
  return sizes && p.src_row_bytes >= row_bytes(p.src_width, unsigned(p.bits)) &&
         p.dst_row_bytes >= row_bytes(p.dst_width, unsigned(p.bits));
}

// Returns true when the caller must stop (Esc).
bool after_row(FileState& state, std::int64_t percent) {
  report_percent(state, percent);
  return state.abort_flag != 0;
}

void reduce_image(FileState& state, const ProgramState& run, const Pass& p) {
  const bool four = p.bits == 4;
  const bool summary = run.sum_mode != 0;
  // The 4-bit path keeps the historic block placement: it starts at the
  // bottom row and drops the top rows, where the others drop the bottom rows.
  const std::int64_t first_row = four ? 0 : p.src_height - p.dst_height * p.n;
  // The rows of a block that reach the target: all n, or the kept one.
  const std::int64_t kept = summary ? 0 : four ? 0 : p.n - 1;
  const std::int64_t used = summary ? p.n : 1;

  // The source is read in runs up to the last row the target uses (rows of
  // the blocks between that the target does not use come along).
  const std::int64_t end_row = p.dst_height > 0 ? first_row + (p.dst_height - 1) * p.n + kept + used : 0;
  SourceRows source(state, 1, state.row_buffers[1], end_row, used);
  std::uint8_t* out = sized(summary ? state.out_row_buffer : state.row_buffers[2], p.dst_row_bytes);

  const std::uint8_t* rows[kMaxFactor] = {};
  for (std::int64_t block = 0; block < p.dst_height; ++block) {
    const std::int64_t r = first_row + block * p.n;
    const std::uint8_t* in = source.rows(r + kept, used);
    for (std::int64_t i = 0; i < used; ++i) rows[i] = in + i * p.src_row_bytes;
    if (summary)
      reduce_rows_sum(p.bits, p.n, rows, p.dst_width, out, p.dst_row_bytes);
    else
      reduce_row_pick(p.bits, p.n, rows[0], p.dst_width, out, p.dst_row_bytes);
    write_target_row(state, out);
    if (after_row(state, four ? percent_of(double(r + 1), double(p.src_height))
                              : percent_of(double(r), double(p.src_height))))
      break;
  }
}

void enlarge_image(FileState& state, const Pass& p) {
  SourceRows source(state, 1, state.row_buffers[1], p.src_height);
  std::uint8_t* out = sized(state.row_buffers[2], p.dst_row_bytes);
  for (std::int64_t r = 0; r < p.src_height; ++r) {
    enlarge_row(p.bits, p.n, source.row(r), p.src_width, out, p.dst_row_bytes);
    for (int copy = 0; copy < p.n; ++copy) write_target_row(state, out);
    if (after_row(state, percent_of(double(r + 1), double(p.src_height)))) break;
  }
}

}  // namespace

void resample_image(FileState& state, const ProgramState& run) {
  const OperationInfo* op = find_operation(run.operation);
  const TargetShape shape = op == nullptr ? TargetShape::same : op->target;
  const bool reduce = shape == TargetShape::divided;
  if (!reduce && shape != TargetShape::multiplied) return;

  Pass p;
  p.bits = int(state.src_header.bi_bit_count());
  p.n = int(std::nearbyint(run.scale_factor));
  // Unreachable from the command line and the menu (they take only 2, 3 and 5,
  // and the source check only 4, 8 and 24 bits): kept on purpose, silent as of old.
  if (p.bits != 4 && p.bits != 8 && p.bits != 24) return;
  if (p.n != 2 && p.n != 3 && p.n != 5) return;
  p.src_width = std::int64_t(state.src_width);
  p.src_height = std::int64_t(state.src_height);
  p.dst_width = std::int64_t(state.dst_width);
  p.dst_height = std::int64_t(state.dst_height);
  p.src_row_bytes = state.src_row_bytes;
  p.dst_row_bytes = state.dst_row_bytes;
  if (!fits(p, reduce)) return;

  if (reduce)
    reduce_image(state, run, p);
  else
    enlarge_image(state, p);
  end_progress(state);
}

}  // namespace tavir
