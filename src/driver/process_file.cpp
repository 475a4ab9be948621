#include "driver/process_file.h"

#include <string>

#include "bmp/open_and_check.h"
#include "files/dos_path.h"
#include "convert/convert.h"
#include "cut/cut_fragment.h"
#include "resample/resample.h"
#include "report/progress.h"
#include "core/program_state.h"

namespace tavir {
namespace {

using Operation = void (*)(ProgramState&);

void change_format(ProgramState& state) {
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

constexpr DispatchEntry kDispatch[] = {
    {'/', true, resample_image},  // reduce
    {'*', true, resample_image},  // enlarge
    {'-', false, change_format},  // writes its own colour table
    {'^', true, cut_fragment},
};

}  // namespace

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
  if (state.file_count > 1) state.target_name = directory + name + ".dib";

  open_and_check(state);
  if (state.abort_flag != 0) return;

  for (const DispatchEntry& entry : kDispatch) {
    if (state.operation.empty() || entry.code != state.operation[0]) continue;
    if (entry.copies_palette) copy_palette(state);
    entry.run(state);
    break;
  }

  close_file(state, state.src_file[1]);
  close_file(state, state.dst_file);
  if (state.interactive != 0) return;
  console_line(state, "");
  if (state.stopped_by_esc) {
    report_error(state, state.source_name,
                 "stopped by Esc; " + state.pc->host_name(without_trailing_blanks(state.target_name)) +
                     " holds the rows written so far");
  }
}

}  // namespace tavir
