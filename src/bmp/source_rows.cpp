#include "bmp/source_rows.h"

#include <algorithm>
#include <cstring>

#include "bmp/open_and_check.h"
#include "core/file_state.h"

namespace tavir {

SourceRows::SourceRows(FileState& state, int slot, std::vector<std::uint8_t>& buffer, std::int64_t end_row,
                       std::int64_t group)
    : state_(state), slot_(slot), row_bytes_(std::size_t(std::max<std::int32_t>(state.src_row_bytes, 0))),
      end_row_(end_row) {
  const auto least = std::int64_t(row_bytes_ == 0 ? 1 : (kRunBytes + row_bytes_ - 1) / row_bytes_);
  per_run_ = std::max<std::int64_t>({1, group, least});
  grow_buffer(buffer, std::size_t(per_run_) * row_bytes_ + 2 * kAlign);
  std::uint8_t* base = buffer.data();
  aligned_ = base + (kAlign - reinterpret_cast<std::uintptr_t>(base) % kAlign) % kAlign;
  run_ = aligned_;
}

const std::uint8_t* SourceRows::rows(std::int64_t first, std::int64_t count) {
  if (first < first_ || first + count > first_ + count_) load(first, count);
  return run_ + std::size_t(first - first_) * row_bytes_;
}

void SourceRows::load(std::int64_t first, std::int64_t count) {
  first_ = first;
  if (!one_at_a_time_) {
    const std::int64_t n = std::max(count, std::min(per_run_, end_row_ - first));
    const std::size_t bytes = std::size_t(n) * row_bytes_;
    const std::uint64_t offset =
        std::uint64_t(state_.src_header.bf_off_bits()) + std::uint64_t(first) * std::uint64_t(row_bytes_);
    run_ = aligned_ + (offset + std::uint64_t(slot_ - 1) * kSlotStagger) % kAlign;
    FileSystem& fs = *state_.files;
    const FileHandle file = state_.src_file[std::size_t(slot_)];
    std::size_t got = 0;
    int error = fs.seek(file, offset);
    if (error == 0) error = fs.read(file, run_, bytes, got);
    if (error == 0) {
      if (got < bytes) {
        require_source_bytes(state_, slot_, offset, bytes, got);
        std::memset(run_ + got, 0, bytes - got);  // the missing padding of the last row
      }
      count_ = n;
      return;
    }
    one_at_a_time_ = true;
  }
  run_ = aligned_;
  for (std::int64_t i = 0; i < count; ++i) read_source_row(state_, slot_, first + i, run_ + std::size_t(i) * row_bytes_);
  count_ = count;
}

}  // namespace tavir
