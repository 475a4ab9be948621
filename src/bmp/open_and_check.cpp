#include "bmp/open_and_check.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/program_end.h"
#include "core/program_state.h"
#include "report/progress.h"
#include "report/runtime_error.h"

namespace tavir {
namespace {

constexpr std::uint32_t kOffBits8 = 54 + 256 * 4;  // 1078
constexpr std::uint32_t kOffBits4 = 54 + 16 * 4;   // 118

// A double turned into an integer: nearest, ties to even (the default
// rounding mode), limited to what a 64-bit value holds.
std::int64_t round_even(double v) {
  if (!(v > -9.0e18)) return std::int64_t(-9.0e18);
  if (!(v < 9.0e18)) return std::int64_t(9.0e18);
  return std::int64_t(std::nearbyint(v));
}

void refuse(ProgramState& state, std::string_view text) {
  state.abort_flag = -1;
  close_file(state, state.src_file[1]);
  show_message(state, text);
}

}  // namespace

std::string without_trailing_blanks(const std::string& name) {
  const std::size_t end = name.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : name.substr(0, end + 1);
}

std::string_view check_source_header(const BmpHeader& h, std::uint64_t file_bytes) {
  // Every limit here keeps a file the program cannot read from turning into
  // garbage or a half-made target.
  if (file_bytes < kBmpHeaderBytes) return kBadFormat;
  if (h.bi_size() < 40) return kBadFormat;  // OS/2 and other short headers
  const std::uint32_t bits = h.bi_bit_count();
  if (bits != 4 && bits != 8 && bits != 24) return kBadFormat;
  if (h.bi_compression() != 0) return kBadFormat;  // RLE or bit fields read as raw pixels
  if (h.bi_width() < 0 || h.bi_height() < 0) return kBadFormat;  // top-down rows
  if (h.bf_off_bits() < kBmpHeaderBytes || h.bf_off_bits() > file_bytes) return kBadFormat;
  if (bits == 8 && h.bf_off_bits() != kOffBits8) return kBadFormat;  // a full 256-entry table
  if (bits == 4 && h.bf_off_bits() != kOffBits4) return kBadFormat;  // a full 16-entry table
  if (h.bi_width() > kMaxImageSide) return kTooWide;
  if (h.bi_height() > kMaxImageSide) return kTooWide;
  return {};
}

void open_and_check(ProgramState& state) {
  FileSystem& fs = state.pc->files();
  const std::string source = without_trailing_blanks(state.source_name);
  int error = fs.open(source, OpenMode::read, state.src_file[1]);
  if (error != 0) on_runtime_error(state, error, kAtOpenSource);

  std::uint64_t file_bytes = 0;
  error = fs.length(state.src_file[1], file_bytes);
  if (error != 0) on_runtime_error(state, error, kAtReadHeader);
  state.src_header = BmpHeader{};
  read_source_bytes(state, 1, 0, state.src_header.bytes.data(), kBmpHeaderBytes);
  state.dst_header = state.src_header;

  const BmpHeader& src = state.src_header;
  if (std::string_view why = check_source_header(src, file_bytes); !why.empty()) {
    refuse(state, why);
    return;
  }

  // The target's size and format, by operation.
  const std::int64_t w = src.bi_width();
  const std::int64_t h = src.bi_height();
  const std::uint32_t bits = src.bi_bit_count();
  std::int64_t dw = w, dh = h;
  std::uint32_t dbits = bits;
  std::uint32_t doff = src.bf_off_bits();
  BmpHeader& dst = state.dst_header;
  const std::int64_t n = round_even(state.scale_factor);
  const char op = state.operation.empty() ? '\0' : state.operation[0];
  switch (op) {
    case '/':
      if (n > 0) {
        dw = w / n;
        dh = h / n;
      }
      break;
    case '*':
      if (n <= 0 || w > kMaxImageSide / n) {
        refuse(state, kTooWide);
        return;
      }
      dw = round_even(double(w) * state.scale_factor);
      dh = round_even(double(h) * state.scale_factor);
      break;
    case '-':
      if (bits == 24) {
        dbits = 8;
        doff = kOffBits8;
      } else if (bits == 8 && state.gray == 0) {
        dbits = 4;
        doff = kOffBits4;
      } else if (bits == 4 && state.gray == 0) {
        dbits = 8;
        doff = kOffBits8;
      }
      // The format change writes a full colour table right behind a 54-byte
      // header, so the target says exactly that (a copied V5 biSize or
      // biClrUsed would make readers misplace or misread the table).
      dst.set_bi_size(40);
      dst.set_bi_clr_used(0);
      dst.set_bi_clr_important(0);
      break;
    case '^':
      dw = round_even(state.cut_dx);
      dh = round_even(state.cut_dy);
      break;
    default:
      break;
  }
  const std::int64_t drow = row_bytes(dw, dbits);
  // A fragment so large that the header cannot describe the file.
  if (dw > 0x7fffffff || dh > 0x7fffffff || drow * dh + doff > 0xffffffffLL) {
    refuse(state, kTooWide);
    return;
  }

  // A target that is the source itself would destroy the source.
  const std::string target = without_trailing_blanks(state.target_name);
  FileId src_id, dst_id;
  if (fs.identify(state.src_file[1], src_id) == 0 && fs.identify(target, dst_id) == 0 &&
      src_id == dst_id) {
    refuse(state, kSameFile);
    return;
  }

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
  dst.set_bi_size_image(std::uint32_t(dw * dh));
  dst.set_bf_size(std::uint32_t(drow * dh + doff));
  state.row_buffer.assign(std::size_t(drow), 0);
  write_target_header(state);
}

void write_target_header(ProgramState& state) {
  FileSystem& fs = state.pc->files();
  const std::string target = without_trailing_blanks(state.target_name);
  int error = fs.remove(target);
  if (error != 0 && error != 53) on_runtime_error(state, error, kAtRemoveTarget);
  error = fs.create(target, state.dst_file);
  if (error != 0) on_runtime_error(state, error, kAtCreateTarget);
  error = fs.write(state.dst_file, state.dst_header.bytes.data(), kBmpHeaderBytes);
  if (error != 0) on_runtime_error(state, error, kAtWriteHeader);
  // The source is read on from right behind its header.
  error = fs.seek(state.src_file[1], kBmpHeaderBytes);
  if (error != 0) on_runtime_error(state, error, kAtReadHeader);
}

void copy_palette(ProgramState& state) {
  const std::uint32_t off = state.src_header.bf_off_bits();
  if (off < kBmpHeaderBytes) on_runtime_error(state, 5, kAtCopyPalette);
  if (off == kBmpHeaderBytes) return;
  // A checked source holds at most a 256-entry table; the buffer is sized
  // before the failing paths above, so nothing is allocated on them.
  std::vector<std::uint8_t> table(std::size_t(off) - kBmpHeaderBytes);
  read_source_bytes(state, 1, kBmpHeaderBytes, table.data(), table.size());
  write_target_bytes(state, table.data(), table.size());
}

void read_source_bytes(ProgramState& state, int slot, std::uint64_t offset, std::uint8_t* buffer,
                       std::size_t count) {
  FileSystem& fs = state.pc->files();
  // Slot 1 is the file being processed; the others are members of a mix.
  const std::string& name = slot == 1 ? state.source_name : state.file_names[std::size_t(slot)];
  int error = fs.seek(state.src_file[std::size_t(slot)], offset);
  if (error != 0) on_runtime_error(state, error, kAtReadRow, name);
  std::size_t got = 0;
  error = fs.read(state.src_file[std::size_t(slot)], buffer, count, got);
  if (error != 0) on_runtime_error(state, error, kAtReadRow, name);
  // Bytes the file does not have read as zero, never as stale buffer contents.
  if (got < count) std::memset(buffer + got, 0, count - got);
}

void read_source_row(ProgramState& state, int slot, std::int64_t row, std::uint8_t* buffer) {
  const std::uint64_t offset =
      std::uint64_t(state.src_header.bf_off_bits()) + std::uint64_t(row) * std::uint64_t(state.src_row_bytes);
  read_source_bytes(state, slot, offset, buffer, std::size_t(state.src_row_bytes));
}

void write_target_bytes(ProgramState& state, const std::uint8_t* buffer, std::size_t count) {
  const int error = state.pc->files().write(state.dst_file, buffer, count);
  if (error != 0) on_runtime_error(state, error, kAtWriteRow);
}

void write_target_row(ProgramState& state, const std::uint8_t* buffer) {
  write_target_bytes(state, buffer, std::size_t(state.dst_row_bytes));
}

void grow_buffer(std::vector<std::uint8_t>& buffer, std::size_t bytes) {
  if (buffer.size() < bytes) buffer.resize(bytes, 0);
}

void close_file(ProgramState& state, int& handle) {
  if (handle == kNoFile) return;
  const int error = state.pc->files().close(handle);
  handle = kNoFile;
  if (error == 0) return;
  // Buffered rows reach the disk here: name the file they belong to.
  std::string_view name = state.source_name;
  if (&handle == &state.dst_file) name = state.target_name;
  for (std::size_t k = 2; k < state.src_file.size(); ++k)
    if (&handle == &state.src_file[k]) name = state.file_names[k];
  on_runtime_error(state, error, kAtCloseFile, name);
}

}  // namespace tavir
