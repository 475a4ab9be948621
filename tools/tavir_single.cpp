// tavir-single: one reduction or enlargement of one file, run the way the
// interactive menu runs it (file list of one, then process_file_list), but
// with the console and keys of batch mode. Used by the end-to-end tests and
// the benchmark; enlargement has no command-line form in tavir itself.
//
//   tavir-single OP FACTOR SOURCE TARGET [1]
//     OP      "/" reduce or "*" enlarge
//     FACTOR  2, 3 or 5
//     1       (reduce only) block means; without it one pixel per block
//
// Paths may use "/" separators; they are read as "\" like tavir's command
// line. Exit status: 0 done, 1 after Esc, a refused source or a runtime
// error, 2 for a bad tool command line.
#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include "platform/real/real_platform.h"
#include "driver/process_file.h"
#include "core/program_end.h"
#include "core/program_state.h"

namespace {

constexpr char kUsage[] = "usage: tavir-single / | * 2 | 3 | 5 SOURCE TARGET [1]";

std::string dos_path(std::string_view arg) {
  std::string path(arg);
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// Fills the state from the arguments; false for a command line the tool
// does not take.
bool read_arguments(int argc, char** argv, tavir::ProgramState& state) {
  if (argc != 5 && argc != 6) return false;
  const std::string_view op = argv[1];
  const std::string_view factor = argv[2];
  if (op != "/" && op != "*") return false;
  if (factor != "2" && factor != "3" && factor != "5") return false;
  if (argc == 6 && (op != "/" || std::string_view(argv[5]) != "1")) return false;
  state.operation = std::string(op);
  state.scale_factor = double(factor[0] - '0');
  state.sum_mode = argc == 6 ? -1 : 0;
  state.file_names[1] = dos_path(argv[3]);
  state.file_count = 1;
  state.target_name = dos_path(argv[4]);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  tavir::RealPlatform pc(argc, argv);
  auto state = std::make_unique<tavir::ProgramState>();
  state->pc = &pc;
  if (!read_arguments(argc, argv, *state)) {
    pc.print_line(kUsage);
    return tavir::kExitUsage;
  }
  try {
    return tavir::process_file_list(*state) ? tavir::kExitDone : tavir::kExitFailed;
  } catch (const tavir::ProgramEnd& end) {
    return end.status;
  }
}
