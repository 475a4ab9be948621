#include "shell/run_program.h"

#include <new>
#include <string>

#include "menu/exit_screen.h"
#include "menu/interactive_menu.h"
#include "screen/mouse_setup.h"
#include "platform/emu/vga.h"
#include "shell/batch_run.h"
#include "shell/command_line.h"
#include "core/program_end.h"
#include "core/program_state.h"
#include "platform/text/dos_chars.h"

namespace tavir {
namespace {

// The command line as typed: leading blanks removed, cut at the first NUL
// or carriage return.
std::string typed_command_line(const std::string& raw) {
  std::string line = raw.substr(0, raw.find_first_of(std::string("\0\r", 2)));
  const std::size_t first = line.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : line.substr(first);
}

[[noreturn]] void start(ProgramState& state) {
  Platform& pc = *state.pc;
  // The options of the Linux edition stand before the DOS line.
  const Options options = read_options(pc.arguments(), pc.environment("TAVIR_JOBS"));
  if (options.action == OptionAction::version) {
    pc.print_line(version_line());
    end_program(kExitDone);
  }
  state.jobs = options.jobs;
  state.hot_key_handler = show_exit_screen;  // Alt+X, enabled in interactive mode only
  pc.vga().set_mode(kModeText);
  pc.print_line("");
  if (options.action == OptionAction::help) show_usage(state, kExitDone);
  if (options.action == OptionAction::refused) refuse_line(state, options.refused, options.reason);
  // Words after the options make a batch run, which lists its directory
  // once: the file system need not watch what it keeps (the interactive
  // mode's dialog lists directories again and again and keeps the watch).
  // Before the line is made, which may look at directories already.
  if (options.words < pc.arguments().size()) pc.files().watch_listings(false);
  state.command_line_typed = typed_command_line(pc.command_line_after(options.words));
  state.command_line = ascii_upper(state.command_line_typed);
  // The menu's pointer: columns 1 to 80, rows 1 to 34, hot spot (7, 8).
  state.mouse_pairs[kPairXRange] = mouse_pair(1, 80);
  state.mouse_pairs[kPairYRange] = mouse_pair(1, 34);
  state.mouse_pairs[kPairHotSpot] = hot_spot_pair(7, 8);
  PointerMasks masks{};
  std::int16_t mouse_status = 0;
  mouse_setup(state, state.mouse_pairs, masks, 0, 0, mouse_status);
  state.mouse_present = mouse_status;
  if (state.command_line.empty()) {
    state.interactive = -1;
    state.hot_key_enabled = true;
    interactive_menu(state);
  }
  parse_command_line(state);
  batch_run(state);
}

int run_to_its_end(ProgramState& state, Platform& pc) {
  try {
    start(state);
  } catch (const ProgramEnd& end) {
    return end.status;
  } catch (const PlatformStop& stop) {
    return stop.status;
  } catch (const std::bad_alloc&) {
    // Out of memory: code 7 of the error handler, reported without it
    // (it would need memory itself).
    if (state.console_line_open) pc.print_line("");
    if (!pc.errors_on_console()) pc.print_line("Access or Data error! 7 0");
    pc.print_error_line("tavir: Access or Data error! 7 0");
    return kExitFailed;
  }
}

}  // namespace

int run_program(ProgramState& state, Platform& pc) {
  state.pc = &pc;
  const int status = run_to_its_end(state, pc);
  // Text that could not be written (standard output on a full disk) is a
  // failure of the run, whatever it did besides, as for every tool.
  const std::string unwritten = pc.finish_console();
  if (unwritten.empty()) return status;
  pc.print_error_line("tavir: write error: " + unwritten);
  return kExitFailed;
}

}  // namespace tavir
