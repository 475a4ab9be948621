#include "driver/process_file.h"

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bmp/open_and_check.h"
#include "core/operations.h"
#include "files/dos_path.h"
#include "convert/convert.h"
#include "cut/cut_fragment.h"
#include "resample/resample.h"
#include "core/program_state.h"
#include "platform/text/dos_chars.h"
#include "report/progress.h"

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

// The per-file handler of each operation, in the order of kOperations
// (core/operations.h, which also says whether the colour table is copied
// first).
struct Handler {
  OperationId id;
  Operation run;
};

constexpr Handler kHandlers[] = {
    {OperationId::reduce, resample_image},
    {OperationId::enlarge, resample_image},
    {OperationId::change_format, change_format},  // writes its own colour table
    {OperationId::cut, cut_fragment},
    {OperationId::mix, nullptr},  // the batch run mixes the whole list at once
};

constexpr bool one_handler_per_operation() {
  if (std::size(kHandlers) != std::size(kOperations)) return false;
  for (std::size_t i = 0; i < std::size(kHandlers); ++i)
    if (kHandlers[i].id != kOperations[i].id) return false;
  return true;
}
static_assert(one_handler_per_operation());


// A target of the list that would destroy a file of this run: one that is
// a source of the list (its own or another's), or one that the target of an
// earlier slot names too (two sources whose names differ only in case or
// extension). Returns the slot, and the message in `why`; 0 when none.
int clashing_target(ProgramState& state, std::string_view& why) {
  FileSystem& fs = state.pc->files();
  const FileStep step(fs);
  // The sources' identities are asked only once a target exists: a target
  // that does not exist can be no source.
  std::vector<FileId> sources;
  bool sources_known = false;
  std::set<std::string> targets;  // as the drive matches names: without case
  for (int i = 1; i <= state.file_count; ++i) {
    const std::string target = target_for(state, i);
    if (!targets.insert(ascii_upper(target)).second) {
      why = kSameTarget;
      return i;
    }
    FileId id;
    if (fs.identify(target, id) != 0) continue;
    for (int k = 1; !sources_known && k <= state.file_count; ++k) {
      FileId source;
      if (fs.identify(without_trailing_blanks(state.file_names[std::size_t(k)]), source) == 0)
        sources.push_back(source);
    }
    sources_known = true;
    for (const FileId& source : sources)
      if (source == id) {
        why = kSameFile;
        return i;
      }
  }
  return 0;
}

}  // namespace

// The host name of a source with its last extension replaced by ".dib"
// ("holiday photo.bmp" -> "holiday photo.dib"); a name whose only dot leads
// it keeps it whole.
std::string dib_name(const std::string& host_name) {
  const std::size_t dot = host_name.rfind('.');
  return (dot == std::string::npos || dot == 0 ? host_name : host_name.substr(0, dot)) + ".dib";
}

std::string target_for(ProgramState& state, int slot) {
  if (state.file_count <= 1) return without_trailing_blanks(state.target_name);
  const std::string source = without_trailing_blanks(state.file_names[std::size_t(slot)]);
  std::string directory, name, extension;
  PathStatus status{};
  split_path(*state.pc, source, directory, name, extension, status);
  // The source's own host name, stable from run to run (its alias is not).
  const std::string host = state.pc->host_name(source);
  return directory + dib_name(host.substr(host.rfind('/') + 1));
}

void process_file_list(ProgramState& state) {
  state.abort_flag = 0;
  // A target that is a source of this run would destroy that source before
  // (or after) it is read, and two slots with one target would keep only the
  // last result: refused before anything is written.
  std::string_view why;
  if (const int slot = state.file_count > 1 ? clashing_target(state, why) : 0; slot != 0) {
    state.abort_flag = -1;
    show_message(state, why, target_for(state, slot));
    return;
  }
  for (int i = 1; i <= state.file_count; ++i) {
    process_file(state, i);
    if (state.abort_flag != 0) break;
  }
}

void process_file(ProgramState& state, int slot) {
  // One step: the names of this file are looked up, checked and made with
  // one look at each directory for changes by others.
  const FileStep step(state.pc->files());
  if (state.file_count > 1) state.target_name = target_for(state, slot);
  state.source_name = without_trailing_blanks(state.file_names[std::size_t(slot)]);

  open_and_check(state);
  if (state.abort_flag != 0) return;

  if (const OperationInfo* op = find_operation(state.operation); op != nullptr && !op->whole_list) {
    const bool read = run_reading_sources(state, [&] {
      if (op->copies_palette) copy_palette(state);
      kHandlers[std::size_t(op->id)].run(state);
    });
    if (!read) return;  // refused as a source short from the start is
  }

  close_file(state, state.src_file[1]);
  const bool target_kept = finish_target(state);
  if (state.interactive != 0) return;
  console_line(state, "");
  if (state.stopped_by_esc) report_esc_stop(state, state.source_name, target_kept);
}

}  // namespace tavir
