// tavir: the executable is only this; the program is the core library
// running on the real back end.
#include <memory>

#include "platform/real/real_platform.h"
#include "core/program_state.h"
#include "shell/run_program.h"

int main(int argc, char** argv) {
  tavir::RealPlatform pc(argc, argv);
  auto state = std::make_unique<tavir::ProgramState>();
  return tavir::run_program(*state, pc);
}
