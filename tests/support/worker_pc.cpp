/*
 * Drives the whole program once, in process, on a test machine and snapshots what it leaves, so
 * that two runs can be compared as values.
 */
#include "support/worker_pc.h"

#include <memory>

#include "core/program_state.h"
#include "shell/run_program.h"
#include "support/bmp_fixture.h"

namespace tavir::test {

BatchResult run_batch(TestPlatform& pc, const std::string& line, WorkerHooks* hooks) {
  // A machine may be used for several runs; earlier output must not count here.
  pc.clear_console();
  pc.set_command_line(line);
  auto state = std::make_unique<ProgramState>();
  state->worker_hooks = hooks;
  BatchResult result;
  result.status = run_program(*state, pc);
  result.console = pc.console();
  result.errors = pc.errors();
  const std::filesystem::path here = pc.host_path("");
  // Names relative to `here` let machines with different host directories compare equal;
  // directories themselves leave no entry.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(here))
    if (!entry.is_directory())
      result.files[std::filesystem::relative(entry.path(), here).string()] = read_file(entry.path());
  return result;
}

}  // namespace tavir::test
