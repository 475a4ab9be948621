/*
 * Turns one fuzz input into source files in a test machine's directory, runs a command on them and
 * returns the first fault found as text, empty when there is none. run_input splits control bytes
 * from file bytes, clears what the previous input left, writes the sources and picks the run. Most
 * families go through a command line and are judged by outcome_fault from exit status, console
 * text and files. The open_and_check family calls the program's functions directly and inspects
 * FileState instead.
 */
#include "fuzz_families.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "bmp/open_and_check.h"
#include "format/bmp_header.h"
#include "platform/test/test_platform.h"
#include "core/file_state.h"
#include "core/program_end.h"
#include "core/program_state.h"
#include "support/run_operation.h"

namespace tavir::fuzz {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// One machine per process: its temp dir is made once, not per input.
TestPlatform& machine() {
  // Lives across inputs, so files and console text stay until run_input clears them.
  static TestPlatform pc;
  return pc;
}

BmpHeader header_of(const Bytes& bytes) {
  BmpHeader h;
  // The smaller of the two lengths keeps a file shorter than a header from being read past its
  // end.
  std::copy_n(bytes.begin(), std::min(bytes.size(), kBmpHeaderBytes), h.bytes.begin());
  return h;
}

// Width x height as the header announces them, 0 when either is negative
// (such files are refused before anything is sized).
std::int64_t announced_pixels(const Bytes& file) {
  const BmpHeader h = header_of(file);
  if (h.bi_width() < 0 || h.bi_height() < 0) return 0;
  // Widened before multiplying: 65536 x 65536 is 2^32, too much for 32 bits, while two positive
  // 32-bit sides fit in 64.
  return std::int64_t(h.bi_width()) * h.bi_height();
}

void put(const fs::path& path, const Bytes& bytes) {
  // The stream closes on return, so the bytes are in the file before the program opens it.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes get(const fs::path& path) {
  // A file that cannot be opened gives an empty vector, which complete_target_fault reports as a
  // target of 0 bytes.
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What is wrong with a complete target, or "".
std::string complete_target_fault(const Bytes& target) {
  if (target.size() < kBmpHeaderBytes) return "a target of " + std::to_string(target.size()) + " bytes";
  const BmpHeader t = header_of(target);
  const std::int64_t length = std::int64_t(t.bf_off_bits()) + row_bytes(t.bi_width(), t.bi_bit_count()) * t.bi_height();
  if (t.bf_size() != target.size()) return "bfSize differs from the target's length";
  if (length != std::int64_t(target.size())) return "bfOffBits + rows differ from the target's length";
  // Counts pixels, not bytes, as open_and_check writes it: 10 x 10 at 24 bits must give 100.
  if (t.bi_size_image() != std::uint32_t(std::int64_t(t.bi_width()) * t.bi_height())) return "biSizeImage";
  const bool too_big = t.bi_width() > kMaxImageSide || t.bi_height() > kMaxImageSide;
  // A reduction can leave no pixels (4 x 4 by 5): such a target is no source.
  const bool empty = t.bi_width() == 0 || t.bi_height() == 0;
  if (t.bi_size() != 40) return "not the 40-byte info header";
  // The target goes back through the source check, and the answer must be the refusal its sides
  // call for, or none for ordinary sides.
  if (check_source_header(t, target.size()) !=
      (too_big ? std::string_view(kTooWide) : empty ? std::string_view(kBadFormat) : std::string_view()))
    return "the target is not readable as a source";
  return {};
}

// The outcome of a run through the program: status, messages, files.
std::string outcome_fault(TestPlatform& pc, int status, const std::string& target,
                          const std::vector<std::pair<std::string, Bytes>>& sources) {
  const std::string& console = pc.console();
  if (status != kExitDone && status != kExitFailed) return "status " + std::to_string(status);
  if (console.find("Access or Data error!") != std::string::npos) return "runtime error: " + console;
  for (const auto& [name, bytes] : sources)
    if (get(pc.host_path(name)) != bytes) return name + " changed";
  // A refusal is recognised by its message; it then demands status kExitFailed and no target,
  // while a run without one demands kExitDone and a complete target.
  const bool refused = console.find(kBadFormat) != std::string::npos ||
                       console.find(kTooWide) != std::string::npos ||
                       console.find(kSameFile) != std::string::npos;
  const bool exists = fs::exists(pc.host_path(target));
  if (refused) {
    if (status != kExitFailed) return "a refusal with status 0";
    if (exists) return "a refused source left a target";
    return {};
  }
  if (status != kExitDone) return "status 1 without a message: " + console;
  if (!exists) return "no target";
  return complete_target_fault(get(pc.host_path(target)));
}

std::string run_open_and_check(TestPlatform& pc) {
  auto run = std::make_unique<ProgramState>();
  run->pc = &pc;
  run->operation = "/";
  run->scale_factor = 2;
  auto state = std::make_unique<FileState>();
  show_at_once(*state, *run);
  state->source_name = "A.BMP";
  state->target_name = "OUT.BMP";
  try {
    if (!open_and_check(*state, *run).empty()) {
      // open_and_check closes slot 1 when it refuses a header, so the handle must be back at
      // kNoFile.
      if (state->src_file[1] != kNoFile) return "a refused source left open";
      if (fs::exists(pc.host_path("OUT.BMP"))) return "a refused source left a target";
      return {};
    }
    const BmpHeader& d = state->dst_header;
    if (d.bf_size() != std::uint64_t(d.bf_off_bits()) + std::uint64_t(state->dst_row_bytes) * std::uint64_t(state->dst_height))
      return "target bfSize disagrees with its rows";
    if (std::int64_t(state->row_buffer.size()) != state->dst_row_bytes) return "row_buffer size";
    // Needs the target position right behind the header, where write_target_header left it.
    copy_palette(*state);
    // read_source_row fills src_row_bytes bytes, so the buffer needs that length, not the
    // target's.
    std::vector<std::uint8_t> row(std::size_t(state->src_row_bytes));
    for (std::int64_t r = 0; r < std::int64_t(state->src_height); ++r) read_source_row(*state, 1, r, row.data());
    close_file(*state, state->src_file[1]);
    close_file(*state, state->dst_file);
  } catch (const ProgramEnd&) {
    return "runtime error: " + pc.console();
  }
  return {};
}

}  // namespace

// Matches the whole name; the pointer refers to the constant table, so callers may keep it.
const FamilyInfo* find_family(std::string_view name) {
  for (const FamilyInfo& f : kFamilies)
    if (name == f.name) return &f;
  return nullptr;
}

std::string run_input(Family family, const std::uint8_t* data, std::size_t size) {
  if (family == Family::listing) return run_listing(data, size);
  const FamilyInfo* info = nullptr;
  for (const FamilyInfo& f : kFamilies)
    if (f.family == family) info = &f;
  // Input too short for its control bytes counts as sound: cut needs 5, so 4 bytes are skipped and
  // exactly 5 give an empty file.
  if (info == nullptr || size < info->control_bytes) return {};
  const std::uint8_t* control = data;
  const Bytes file(data + info->control_bytes, data + size);

  TestPlatform& pc = machine();
  // A leftover OUT.BMP would look like a target left by a refused source, and old console text
  // like a new refusal.
  for (const auto& e : fs::directory_iterator(pc.host_path(""))) fs::remove_all(e.path());
  pc.clear_console();

  // Control byte 4 gives 4 % 3 = 1, so n = 3; families without control bytes must not read
  // control[0].
  const int n = std::array<int, 3>{2, 3, 5}[info->control_bytes > 0 ? control[0] % 3 : 0];
  std::vector<std::pair<std::string, Bytes>> sources;
  if (family == Family::mix) {
    // With an odd length the second member gets the extra byte: 5 bytes split into 2 and 3.
    const std::size_t half = file.size() / 2;
    sources = {{"A.BMP", Bytes(file.begin(), file.begin() + std::ptrdiff_t(half))},
               {"B.BMP", Bytes(file.begin() + std::ptrdiff_t(half), file.end())}};
  } else {
    sources = {{"A.BMP", file}};
  }
  for (const auto& [name, bytes] : sources) {
    // Enlarging multiplies pixels by n * n, so for n = 5 a source may announce at most 65536 / 25
    // = 2621.
    const std::int64_t limit = family == Family::enlarge ? kMaxFuzzPixels / (n * n) : kMaxFuzzPixels;
    if (announced_pixels(bytes) > limit) return {};
    put(pc.host_path(name), bytes);
  }

  int status = 0;
  std::string target = "OUT.BMP";
  switch (family) {
    case Family::open_and_check:
      return run_open_and_check(pc);
    case Family::reduce:
      // Control byte 4 has bit 2 set as well as n = 3, giving the line "/31 A.BMP OUT.BMP".
      status = test::run_line(pc, "/" + std::to_string(n) + ((control[0] & 4) != 0 ? "1" : "0") + " A.BMP OUT.BMP");
      break;
    case Family::enlarge:
      status = test::run_enlarge(pc, "A.BMP", target, n);
      break;
    case Family::format:
      status = test::run_line(pc, (control[0] & 1) != 0 ? "- A.BMP OUT.BMP /" : "- A.BMP OUT.BMP");
      break;
    case Family::cut: {
      static constexpr char kAnchors[] = "79513";
      // Ranges over 1 to 320: bytes 0x40 0x01 make 320, whose remainder 0 gives 1.
      const int dx = 1 + (control[1] | (control[2] << 8)) % 320;
      const int dy = 1 + (control[3] | (control[4] << 8)) % 320;
      status = test::run_line(pc, std::string("^") + kAnchors[control[0] % 5] + " A.BMP OUT.BMP " +
                                      std::to_string(dx) + " " + std::to_string(dy));
      break;
    }
    case Family::mix:
      target = "MIX.BMP";
      // MIX.BMP fits the pattern too, but the directory was emptied, so just the two members exist
      // at the start.
      status = test::run_line(pc, "& *.BMP MIX.BMP");
      break;
    case Family::listing:
      break;
  }
  return outcome_fault(pc, status, target, sources);
}

}  // namespace tavir::fuzz
