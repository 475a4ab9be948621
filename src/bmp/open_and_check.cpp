#include "bmp/open_and_check.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "core/file_state.h"
#include "core/operations.h"
#include "core/program_state.h"
#include "report/progress.h"
#include "report/runtime_error.h"

namespace tavir {
namespace {

// Bytes of the colour table a file of this depth carries (full tables only).
std::uint32_t table_bytes(std::uint32_t bit_count) {
  return bit_count == 8 ? 256 * 4 : bit_count == 4 ? 16 * 4 : 0;
}

// The name of src_file[slot]: slot 1 is the file being processed, the
// others are members of a mix.
const std::string& source_of(const FileState& state, std::size_t slot) {
  return slot == 1 || slot >= state.member_names.size() ? state.source_name : state.member_names[slot];
}

// A refused source is closed again; the caller shows why.
std::string_view refuse(FileState& state, std::string_view why) {
  close_file(state, state.src_file[1]);
  return why;
}

}  // namespace

std::string_view check_source_header(const BmpHeader& h, std::uint64_t file_bytes) {
  // Every limit here keeps a file the program cannot read from turning into
  // garbage or a half-made target.
  if (file_bytes < kBmpHeaderBytes) return kBadFormat;
  if (h.bi_size() < 40) return kBadFormat;  // OS/2 and other short headers
  const std::uint32_t bits = h.bi_bit_count();
  if (bits != 4 && bits != 8 && bits != 24) return kBadFormat;
  if (h.bi_compression() != 0) return kBadFormat;  // RLE or bit fields read as raw pixels
  if (h.bi_width() < 0 || h.bi_height() < 0) return kBadFormat;  // top-down rows
  // An image without pixels makes a target that no reader takes.
  if (h.bi_width() == 0 || h.bi_height() == 0) return kBadFormat;
  if (h.bf_off_bits() < kBmpHeaderBytes || h.bf_off_bits() > file_bytes) return kBadFormat;
  // A full 256- or 16-entry table right behind the info header, whatever its
  // size (40 bytes, or the 108 and 124 of the V4 and V5 headers): 1078 and
  // 118 for the plain header.
  if ((bits == 8 || bits == 4) &&
      std::uint64_t(h.bf_off_bits()) != colour_table_at(h) + table_bytes(bits))
    return kBadFormat;
  if (h.bi_width() > kMaxImageSide) return kTooWide;
  if (h.bi_height() > kMaxImageSide) return kTooWide;
  // Every pixel byte must be there (the padding of the last row may be
  // missing): rows the file lacks would come out black.
  if (file_bytes < pixels_end(h)) return kBadFormat;
  return {};
}

std::uint64_t pixels_end(const BmpHeader& h) {
  const std::uint32_t bits = h.bi_bit_count();
  if (h.bi_width() <= 0 || h.bi_height() <= 0 || (bits != 4 && bits != 8 && bits != 24)) return h.bf_off_bits();
  const auto rows = std::uint64_t(h.bi_height());
  return std::uint64_t(h.bf_off_bits()) + (rows - 1) * std::uint64_t(row_bytes(h.bi_width(), bits)) +
         std::uint64_t(pixel_bytes(h.bi_width(), bits));
}

void require_source_bytes(const FileState& state, int slot, std::uint64_t offset, std::size_t count,
                          std::size_t got) {
  // The members of a mix have the first member's layout.
  const std::uint64_t wanted_end = std::min(offset + count, pixels_end(state.src_header));
  if (offset + got < wanted_end) throw SourceCut{slot};
}

void refuse_cut_source(FileState& state, int slot) {
  // The rows read so far came from a file that is no longer what its header
  // says: the new target is never linked, and the run stops as it stops for
  // a source refused at the start.
  if (state.dst_file != kNoFile) {
    state.files->discard(state.dst_file);
    state.dst_file = kNoFile;
  }
  state.source_name = source_of(state, std::size_t(slot));
  for (FileHandle& source : state.src_file)
    if (source != kNoFile) {
      state.files->close(source);  // read only: nothing of it to lose
      source = kNoFile;
    }
  end_progress(state);
}

std::uint64_t colour_table_at(const BmpHeader& header) { return 14 + std::uint64_t(header.bi_size()); }

std::string_view open_and_check(FileState& state, const ProgramState& run) {
  FileSystem& fs = *state.files;
  // A listed source opens the very file the listing found.
  int error = fs.open_found(state.source_name, state.source_host, OpenMode::read, state.src_file[1]);
  if (error != 0) on_runtime_error(state, error, kAtOpenSource);

  std::uint64_t file_bytes = 0;
  error = fs.length(state.src_file[1], file_bytes);
  if (error != 0) on_runtime_error(state, error, kAtReadHeader);
  // Read with no layout known yet: a file cut meanwhile gives zeros, which
  // the checks refuse.
  state.src_header = BmpHeader{};
  BmpHeader header;
  read_source_bytes(state, 1, 0, header.bytes.data(), kBmpHeaderBytes);
  state.src_header = header;
  state.dst_header = state.src_header;

  const BmpHeader& src = state.src_header;
  if (std::string_view why = check_source_header(src, file_bytes); !why.empty()) return refuse(state, why);

  // The target's size and format, by operation.
  const std::int64_t w = src.bi_width();
  const std::int64_t h = src.bi_height();
  const std::uint32_t bits = src.bi_bit_count();
  const TargetGeometry shape = target_geometry(find_operation(run.operation), src, run);
  if (shape.too_wide) return refuse(state, kTooWide);
  const std::int64_t dw = shape.width, dh = shape.height;
  const std::uint32_t dbits = shape.bit_count;
  BmpHeader& dst = state.dst_header;
  // Every target has the plain 40-byte info header and its full colour
  // table right behind it: V4 and V5 header fields, colour-space data and
  // embedded profiles of a source are not copied (a copied biSize or
  // profile offset would point readers past the end of the new file).
  const std::uint32_t doff = kOffBits8 - table_bytes(8) + table_bytes(dbits);
  // The source's bfType is never checked: whatever it held, the target is
  // a BMP file.
  dst.set_bf_type(kBmpType);
  dst.set_bi_size(40);
  dst.set_bi_clr_used(0);
  dst.set_bi_clr_important(0);
  const std::int64_t drow = row_bytes(dw, dbits);
  // A fragment so large that the header cannot describe the file.
  if (dw > 0x7fffffff || dh > 0x7fffffff || drow * dh + doff > 0xffffffffLL) return refuse(state, kTooWide);

  // A target that is the source itself would destroy the source.
  FileId src_id, dst_id;
  if (fs.identify(state.src_file[1], src_id) == 0 && fs.identify(state.target_name, dst_id) == 0 &&
      src_id == dst_id)
    return refuse(state, kSameFile);

  dst.set_bi_width(std::int32_t(dw));
  dst.set_bi_height(std::int32_t(dh));
  dst.set_bi_bit_count(dbits);
  dst.set_bf_off_bits(doff);
  state.src_width = double(w);
  state.src_height = double(h);
  state.dst_width = double(dw);
  state.dst_height = double(dh);
  state.src_row_bytes = std::int32_t(row_bytes(w, bits));
  state.dst_row_bytes = std::int32_t(drow);
  dst.set_bi_size_image(std::uint32_t(dw * dh));  // pixels, not bytes: historic, kept on purpose
  dst.set_bf_size(std::uint32_t(drow * dh + doff));
  state.row_buffer.assign(std::size_t(drow), 0);
  write_target_header(state);
  return {};
}

void write_target_header(FileState& state) {
  FileSystem& fs = *state.files;
  const std::string& target = state.target_name;
  // The old target is not deleted: the new file replaces it when complete.
  // What DOS would have refused to delete (a read-only file) is refused here.
  int error = fs.may_replace(target);
  if (error != 0) on_runtime_error(state, error, kAtRemoveTarget);
  error = fs.create(target, state.dst_file);
  if (error != 0) on_runtime_error(state, error, kAtCreateTarget);
  error = fs.write(state.dst_file, state.dst_header.bytes.data(), kBmpHeaderBytes);
  if (error != 0) on_runtime_error(state, error, kAtWriteHeader);
  // The source is read on from right behind its header.
  error = fs.seek(state.src_file[1], kBmpHeaderBytes);
  if (error != 0) on_runtime_error(state, error, kAtReadHeader);
}

void copy_palette(FileState& state) {
  // The target's table is the full one of its depth (none for 24 bits).
  const std::uint32_t bytes = table_bytes(state.dst_header.bi_bit_count());
  if (bytes == 0) return;
  std::array<std::uint8_t, 256 * 4> table{};
  read_source_bytes(state, 1, colour_table_at(state.src_header), table.data(), bytes);
  write_target_bytes(state, table.data(), bytes);
}

void settle_target(FileState& state) {
  if (state.dst_file == kNoFile) return;
  FileSystem& fs = *state.files;
  if (state.abort_flag != 0) {
    // Stopped by Esc: the header is made to describe the rows written so
    // far, so that the file opens as the bottom part of the image; without
    // a single row it is dropped and the old target stays.
    BmpHeader& dst = state.dst_header;
    std::uint64_t bytes = 0;
    int error = fs.length(state.dst_file, bytes);
    if (error != 0) on_runtime_error(state, error, kAtCloseFile);
    const std::uint64_t off = dst.bf_off_bits();
    const auto row = std::uint64_t(state.dst_row_bytes);
    const std::uint64_t rows =
        std::min<std::uint64_t>(bytes >= off && row > 0 ? (bytes - off) / row : 0, std::uint64_t(state.dst_height));
    if (rows == 0) {
      fs.discard(state.dst_file);
      state.dst_file = kNoFile;
      return;
    }
    if (rows < std::uint64_t(state.dst_height)) {
      dst.set_bi_height(std::int32_t(rows));
      dst.set_bi_size_image(std::uint32_t(std::uint64_t(state.dst_width) * rows));
      dst.set_bf_size(std::uint32_t(off + rows * row));
      error = fs.seek(state.dst_file, 0);
      if (error == 0) error = fs.write(state.dst_file, dst.bytes.data(), kBmpHeaderBytes);
      if (error != 0) on_runtime_error(state, error, kAtWriteHeader);
    }
  }
}

bool finish_target(FileState& state) {
  settle_target(state);
  if (state.dst_file == kNoFile) return false;
  close_file(state, state.dst_file);
  return true;
}

void read_source_bytes(FileState& state, int slot, std::uint64_t offset, std::uint8_t* buffer,
                       std::size_t count) {
  FileSystem& fs = *state.files;
  const std::string& name = source_of(state, std::size_t(slot));
  int error = fs.seek(state.src_file[std::size_t(slot)], offset);
  if (error != 0) on_runtime_error(state, error, kAtReadRow, name);
  std::size_t got = 0;
  error = fs.read(state.src_file[std::size_t(slot)], buffer, count, got);
  if (error != 0) on_runtime_error(state, error, kAtReadRow, name);
  if (got < count) {
    require_source_bytes(state, slot, offset, count, got);
    // The missing padding of the last row reads as zero, never as stale
    // buffer contents.
    std::memset(buffer + got, 0, count - got);
  }
}

void read_source_row(FileState& state, int slot, std::int64_t row, std::uint8_t* buffer) {
  const std::uint64_t offset =
      std::uint64_t(state.src_header.bf_off_bits()) + std::uint64_t(row) * std::uint64_t(state.src_row_bytes);
  read_source_bytes(state, slot, offset, buffer, std::size_t(state.src_row_bytes));
}

void write_target_bytes(FileState& state, const std::uint8_t* buffer, std::size_t count) {
  const int error = state.files->write(state.dst_file, buffer, count);
  if (error != 0) on_runtime_error(state, error, kAtWriteRow);
}

void write_target_row(FileState& state, const std::uint8_t* buffer) {
  write_target_bytes(state, buffer, std::size_t(state.dst_row_bytes));
}

void grow_buffer(std::vector<std::uint8_t>& buffer, std::size_t bytes) {
  if (buffer.size() < bytes) buffer.resize(bytes, 0);
}

void close_file(FileState& state, int& handle) {
  if (handle == kNoFile) return;
  const int error = state.files->close(handle);
  handle = kNoFile;
  if (error == 0) return;
  // Buffered rows reach the disk here: name the file they belong to.
  std::string_view name = state.source_name;
  if (&handle == &state.dst_file) name = state.target_name;
  for (std::size_t k = 2; k < state.src_file.size(); ++k)
    if (&handle == &state.src_file[k]) name = source_of(state, k);
  on_runtime_error(state, error, kAtCloseFile, name);
}

}  // namespace tavir
