/*
 * Expands the mask in source_name into a file list, runs the chosen operation on it and ends the
 * program. A mix takes the whole list in one call; other operations go file by file through a
 * table. The steps share ProgramState: process_file sets the names the operation works with, and
 * abort_flag both stops the list and selects the exit status.
 */
#include "shell/batch.h"

#include <string>

#include "bmp/bmp_file.h"
#include "files/diva.h"
#include "files/fatr.h"
#include "convert/convert.h"
#include "region/cut.h"
#include "region/mix.h"
#include "resample/resample.h"
#include "shell/program_end.h"
#include "shell/program_state.h"
#include "shell/progress.h"

namespace tavir {
namespace {

using Operation = void (*)(ProgramState&);

void change_format(ProgramState& state) {
  // The command line's trailing "/" stores -1 here, so the test is for non-zero.
  if (state.gray != 0) {
    convert_gray(state);
  } else {
    convert_format(state);
  }
}

// One row per operation code that goes through the per-file driver: whether
// the source's colour table is copied first, and the operation itself.
struct DispatchEntry {
  char code;
  bool copies_palette;
  Operation run;
};

// Matched against the first character of operation. "&" has no row, since batch_run sends it to
// mix_files; a code without a row runs nothing.
constexpr DispatchEntry kDispatch[] = {
    {'/', true, resample_image},  // reduce
    {'*', true, resample_image},  // enlarge
    {'-', false, change_format},  // writes its own colour table
    {'^', true, cut_fragment},
};

// The directory part of a mask: up to and including its last "\", else its
// drive "X:", else nothing.
std::string directory_part(const std::string& mask) {
  // "IMG\*.BMP" gives "IMG\", "D:*.BMP" gives "D:" and "*.BMP" gives an empty prefix.
  const std::size_t slash = mask.rfind('\\');
  if (slash != std::string::npos) return mask.substr(0, slash + 1);
  if (mask.size() >= 2 && mask[1] == ':') return mask.substr(0, 2);
  return {};
}

[[noreturn]] void end_batch(ProgramState& state) {
  end_program(state.abort_flag != 0 ? kExitFailed : kExitDone);
}

}  // namespace

void batch_run(ProgramState& state) {
  Platform& pc = *state.pc;
  // Goes in as the room in the list and comes back as the number of names, which start at slot 1.
  std::int16_t count = kMaxListFiles;
  std::int16_t status = 0;
  build_file_list(pc, state.file_names.data(), count, 1, 0, state.source_name, status);
  state.file_count = count;
  const std::string prefix = directory_part(state.source_name);
  for (int i = 1; i <= state.file_count; ++i) state.file_names[std::size_t(i)] = prefix + state.file_names[std::size_t(i)];

  if (state.file_count <= 0) {
    pc.print_line("Access error or file not found");
    end_program(kExitFailed);
  }
  if (state.operation == "&") {
    if (state.file_count > kMaxMixFiles) {
      pc.print_line("Too many files!");
      pc.beep();
      end_program(kExitFailed);
    }
    // process_file_list does this reset for the other operations, but a mix bypasses it.
    state.abort_flag = 0;
    mix_files(state);
    end_batch(state);
  }
  process_file_list(state);
  end_batch(state);
}

void process_file_list(ProgramState& state) {
  state.abort_flag = 0;
  for (int i = 1; i <= state.file_count; ++i) {
    process_file(state, i);
    if (state.abort_flag != 0) break;
  }
}

void process_file(ProgramState& state, int slot) {
  state.source_name = without_trailing_blanks(state.file_names[std::size_t(slot)]);
  std::string directory, name, extension;
  std::int16_t status = 0;
  split_path(*state.pc, state.source_name, directory, name, extension, status);
  // Several sources cannot share the one typed target, or each result would replace the one
  // before.
  if (state.file_count > 1) state.target_name = directory + name + ".dib";

  open_and_check(state);
  if (state.abort_flag != 0) return;

  for (const DispatchEntry& entry : kDispatch) {
    if (state.operation.empty() || entry.code != state.operation[0]) continue;
    if (entry.copies_palette) copy_palette(state);
    entry.run(state);
    break;
  }

  // Also reached when the operation set abort_flag, so both files are closed before the list
  // stops.
  close_file(state, state.src_file[1]);
  close_file(state, state.dst_file);
  if (state.interactive == 0) state.pc->print_line("");
}

}  // namespace tavir
