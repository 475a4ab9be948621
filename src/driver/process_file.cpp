#include "driver/process_file.h"

#include <algorithm>
#include <unordered_set>
#include <string>
#include <string_view>
#include <vector>

#include "bmp/open_and_check.h"
#include "convert/convert.h"
#include "core/file_state.h"
#include "core/operations.h"
#include "core/program_state.h"
#include "cut/cut_fragment.h"
#include "driver/run_workers.h"
#include "files/dos_path.h"
#include "platform/platform.h"
#include "platform/text/dos_chars.h"
#include "platform/text/dos_masks.h"
#include "report/progress.h"
#include "resample/resample.h"

namespace tavir {
namespace {

using Operation = void (*)(FileState&, const ProgramState&);

void change_format(FileState& state, const ProgramState& run) {
  if (run.gray != 0) {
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
  Operation handle;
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


// The target of every slot (targets[1 .. file_count]), and the first that
// would destroy a file of this run: one that is a source of the list (its
// own or another's), or one that the target of an earlier slot names too
// (two sources whose names differ only in case or extension). Returns its
// slot, and the message in `why`; 0 when none.
int clashing_target(ProgramState& run, std::vector<std::string>& targets, std::string_view& why) {
  FileSystem& fs = run.pc->files();
  const FileStep step(fs);
  targets.assign(std::size_t(run.file_count) + 1, std::string());
  if (run.file_count == 1) targets[1] = target_for(run, 1);
  if (run.file_count <= 1) return 0;
  // The sources' identities are asked only once a target exists: a target
  // that does not exist can be no source.
  std::vector<FileId> sources;
  bool sources_known = false;
  std::unordered_set<std::string> seen;  // as the drive matches names: without case (Latin and Cyrillic)
  seen.reserve(std::size_t(run.file_count));
  TargetNames names(run);
  for (int i = 1; i <= run.file_count; ++i) {
    const std::string& target = targets[std::size_t(i)] = names.of(i);
    if (!seen.insert(host_capitals(target)).second) {
      why = kSameTarget;
      return i;
    }
    FileId id;
    if (fs.identify(target, id) != 0) continue;
    for (int k = 1; !sources_known && k <= run.file_count; ++k) {
      FileId source;
      if (fs.identify(without_trailing_blanks(run.file_names[std::size_t(k)]), source) == 0)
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

// The host name the listing found for a slot ("" when the list has none).
const std::string& host_of(const ProgramState& run, int slot) {
  static const std::string none;
  return std::size_t(slot) < run.file_hosts.size() ? run.file_hosts[std::size_t(slot)] : none;
}

// Files worked on at once: one for the interactive mode, a single file or
// --jobs=1; else --jobs, or as many as CPUs are available; never more than
// there are files.
int worker_count(ProgramState& run) {
  if (run.interactive != 0 || run.file_count <= 1 || run.jobs == 1) return 1;
  const int jobs = run.jobs > 0 ? run.jobs : run.pc->available_cpus();
  return std::min(jobs, int(run.file_count));
}

}  // namespace

// The host name of a source with its last extension replaced by ".dib"
// ("holiday photo.bmp" -> "holiday photo.dib"); a name whose only dot leads
// it keeps it whole.
std::string dib_name(const std::string& host_name) {
  const std::size_t dot = host_name.rfind('.');
  return (dot == std::string::npos || dot == 0 ? host_name : host_name.substr(0, dot)) + ".dib";
}

std::string target_for(ProgramState& run, int slot) {
  if (run.file_count <= 1) return without_trailing_blanks(run.target_name);
  return TargetNames(run).of(slot);
}

std::string TargetNames::of(int slot) {
  const std::string source = without_trailing_blanks(run_.file_names[std::size_t(slot)]);
  // The directory depends on the part before the name alone (and the
  // current directory): worked out once for the slots that share it, as
  // every slot of a batch list does (the mask's directory).
  const std::string_view prefix = std::string_view(source).substr(0, name_start(source));
  if (!known_ || prefix != prefix_) {
    std::string name, extension;
    PathStatus status{};
    split_path(*run_.pc, source, directory_, name, extension, status);
    prefix_ = prefix;
    known_ = true;
  }
  // The source's own host name, stable from run to run (its alias is not):
  // the one its listing found. The target is that one entry of the source's
  // directory, whatever bytes the name holds: a "\" in it is a byte of the
  // name, never a way into another directory.
  if (const std::string& found = host_of(run_, slot); !found.empty()) return entry_path(directory_, dib_name(found));
  const std::string host = run_.pc->host_name(source);
  return entry_path(directory_, dib_name(host.substr(host.rfind('/') + 1)));
}

bool process_file_list(ProgramState& run) {
  // A target that is a source of this run would destroy that source before
  // (or after) it is read, and two slots with one target would keep only the
  // last result: refused before anything is written.
  std::string_view why;
  std::vector<std::string> targets;
  if (const int slot = clashing_target(run, targets, why); slot != 0) {
    show_message(run, why, targets[std::size_t(slot)]);
    return false;
  }
  const int workers = worker_count(run);
  if (workers > 1) return run_workers(run, targets, workers);
  return process_one_after_another(run, targets);
}

bool process_one_after_another(ProgramState& run, const std::vector<std::string>& targets, int first, int last) {
  // The buffers of one file go on to the next.
  FileState buffers;
  for (int i = first; i <= (last != 0 ? last : run.file_count); ++i) {
    FileState state;
    show_at_once(state, run);
    state.slot = i;
    state.target_name = targets[std::size_t(i)];
    state.progress_name = progress_name_of(run, i);
    pass_buffers(buffers, state);
    const FileOutcome outcome = process_file(run, state);
    pass_buffers(state, buffers);
    if (outcome != FileOutcome::done) return false;
  }
  return true;
}

std::string progress_name_of(ProgramState& run, int slot) {
  if (run.file_count <= 1 || run.interactive != 0 || !run.pc->console_is_terminal()) return {};
  return without_trailing_blanks(run.file_names[std::size_t(slot)]);
}

FileOutcome process_file(ProgramState& run, FileState& state) {
  // One step: the names of this file are looked up, checked and made with
  // one look at each directory for changes by others.
  const FileStep step(*state.files);
  return commit_file(run, state, work_on_file(run, state), false);
}

FileOutcome work_on_file(const ProgramState& run, FileState& state) {
  state.source_name = without_trailing_blanks(run.file_names[std::size_t(state.slot)]);
  state.source_host = host_of(run, state.slot);
  if (const std::string_view why = open_and_check(state, run); !why.empty()) {
    show_message(state, why);
    return FileOutcome::refused;
  }
  if (const OperationInfo* op = find_operation(run.operation); op != nullptr && !op->whole_list) {
    // A source found cut while it is read is refused as a source short
    // from the start is.
    const std::string_view why = run_reading_sources(state, [&] {
      if (op->copies_palette) copy_palette(state);
      kHandlers[std::size_t(op->id)].handle(state, run);
    });
    if (!why.empty()) {
      show_message(state, why);
      return FileOutcome::refused;
    }
  }
  close_file(state, state.src_file[1]);
  settle_target(state);
  return state.abort_flag != 0 ? FileOutcome::stopped : FileOutcome::done;
}

FileOutcome commit_file(ProgramState& run, FileState& state, FileOutcome worked, bool esc) {
  show_kept(run, state);
  if (worked == FileOutcome::refused) return worked;
  const bool target_kept = state.dst_file != kNoFile;
  ProgramState* const shown_on = state.shown_on;
  state.shown_on = &run;  // a failure to close is shown at once
  close_file(state, state.dst_file);
  state.shown_on = shown_on;
  if (esc) worked = FileOutcome::stopped;
  if (run.interactive != 0) return worked;
  console_line(run, "");
  if (worked == FileOutcome::stopped) report_esc_stop(run, state.source_name, state.target_name, target_kept);
  return worked;
}

}  // namespace tavir
