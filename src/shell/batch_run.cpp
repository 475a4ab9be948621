#include "shell/batch_run.h"

#include <algorithm>
#include <string>

#include "bmp/open_and_check.h"
#include "core/file_state.h"
#include "core/operations.h"
#include "core/program_end.h"
#include "core/program_state.h"
#include "driver/process_file.h"
#include "files/dos_path.h"
#include "files/file_list.h"
#include "mix/mix_files.h"
#include "platform/text/dos_chars.h"
#include "platform/text/dos_masks.h"
#include "report/progress.h"

namespace tavir {
namespace {

// True when the mask matches more than `limit` files: the list was filled,
// and the search finds one more.
bool more_than(Platform& pc, const std::string& mask, int limit) {
  FindState search;
  FindEntry entry;
  int found = 0;
  for (int rc = pc.files().find_first(mask, 0, search, entry); rc == 0; rc = pc.files().find_next(search, entry))
    if (++found > limit) return true;
  return false;
}

// Every batch run ends with its console line ended, so that the shell's
// prompt starts on a line of its own.
[[noreturn]] void end_batch(ProgramState& state, bool every_file_done) {
  end_console_line(state);
  end_program(every_file_done ? kExitDone : kExitFailed);
}

// A source named exactly (no wild card) that is a file whose host name
// begins with "." : a hidden file, which no list takes, though it is there.
bool names_hidden_file(Platform& pc, const std::string& mask) {
  if (mask.find_first_of("*?") != std::string::npos) return false;
  FindState search;
  FindEntry entry;
  return pc.files().find_first(mask, kAttrHidden, search, entry) == 0 &&
         (entry.attr & (kAttrHidden | kAttrDirectory)) == kAttrHidden;
}

// The mix: one target from the whole list, on the main thread.
[[noreturn]] void mix_list(ProgramState& state) {
  FileState mix;
  show_at_once(mix, state);
  mix.target_name = without_trailing_blanks(state.target_name);
  const std::string_view refused = mix_files(mix, state);
  if (!refused.empty()) show_message(mix, refused);
  end_console_line(state);
  if (mix.abort_flag != 0) report_esc_stop(state, state.source_name, mix.target_name, true);
  end_batch(state, refused.empty() && mix.abort_flag == 0);
}

}  // namespace

void batch_run(ProgramState& state) {
  Platform& pc = *state.pc;
  const int limit = std::clamp(state.list_limit, 2, kMaxListFiles);
  auto count = static_cast<std::int16_t>(limit);
  ListStatus status{};
  // A mask means what the DOS rules make of it; the user is told before the
  // run when they drop part of it.
  if (const std::string note = ignored_after_star(state.source_name); !note.empty())
    report_error(state, state.source_name, note);
  // The list grows with the files found (no table of `limit` names made in
  // advance), and keeps the host name of each: the file its slot opens.
  build_file_list(pc.files(), state.file_names, &state.file_hosts, count, 1, 0, state.source_name, status);
  state.file_count = count;
  const std::string prefix = state.source_name.substr(0, name_start(state.source_name));
  for (int i = 1; i <= state.file_count; ++i) state.file_names[std::size_t(i)] = prefix + state.file_names[std::size_t(i)];

  const std::string mask = state.source_name;
  if (state.file_count <= 0) {
    if (status == ListStatus::bad_mask) {
      refusal_lines(state, mask, "File name too long");
    } else {
      refusal_lines(state, mask, "Access error or file not found",
                    names_hidden_file(pc, mask) ? "a hidden file: its name begins with \".\"" : "");
    }
    end_program(kExitFailed);
  }
  // Every matching file is processed, or none: more than the list holds (or
  // than a mix opens) is refused before any target is written.
  const OperationInfo* op = find_operation(state.operation);
  const bool whole_list = op != nullptr && op->whole_list;
  const bool too_many = whole_list ? state.file_count > kMaxMixFiles
                                   : status == ListStatus::filled && more_than(pc, mask, limit);
  if (too_many) {
    refusal_lines(state, mask, "Too many files!");
    pc.beep();
    end_program(kExitFailed);
  }
  if (whole_list) mix_list(state);
  end_batch(state, process_file_list(state));
}

}  // namespace tavir
