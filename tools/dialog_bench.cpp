// dialog-bench: how long the file dialog takes from Enter on a mask to the
// drawn list, on the headless test back end (a temp-dir drive), for a
// directory of long-named files, beside the time of one listing of that
// directory and the number of directory searches the step makes.
//
//   dialog-bench [COUNT ...]      (default: 200 20000)
//
// Prints one line per count: files, the dialog step (best of BENCH_RUNS,
// default 3, ms), one build_file_list of the mask (best of as many, ms),
// their ratio, and the find first calls of the step. Exit status 1 when a run does not reach the list.
//
// Run under callgrind with collection off at the start, it counts the
// instructions of exactly the timed parts, one dump each ("dialog step",
// "listing"), which a shared machine repeats to the instruction:
//   valgrind --tool=callgrind --collect-atstart=no dialog-bench 200
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/program_state.h"
#include "dialog/file_dialog.h"
#include "files/file_list.h"
#include "platform/forwarding_files.h"
#include "platform/emu/vga.h"
#include "screen/load_font.h"
#include "support/scripted_pc.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define COUNT_FROM_HERE() CALLGRIND_TOGGLE_COLLECT
#define COUNT_UP_TO_HERE(what) \
  do {                         \
    CALLGRIND_TOGGLE_COLLECT;  \
    CALLGRIND_DUMP_STATS_AT(what); \
  } while (false)
#else
#define COUNT_FROM_HERE() ((void)0)
#define COUNT_UP_TO_HERE(what) ((void)0)
#endif

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The test drive, counting the directory searches.
class CountingFiles : public tavir::ForwardingFiles {
 public:
  using ForwardingFiles::ForwardingFiles;
  int searches = 0;

  int find_first(std::string_view p, std::uint8_t a, tavir::FindState& s, tavir::FindEntry& e) override {
    ++searches;
    return inner_.find_first(p, a, s, e);
  }
};

class BenchPc : public tavir::test::ScriptedPc {
 public:
  BenchPc() : counting(ScriptedPc::files()) {}
  tavir::FileSystem& files() override { return counting; }
  CountingFiles counting;
};

struct Step {
  double ms = 0;
  int searches = 0;
  bool listed = false;
};

// One dialog: Enter on the mask; the first poll of the list ends the
// measurement; "C" then chooses its first file (after "." and "..").
Step dialog_step(BenchPc& pc) {
  auto state = std::make_unique<tavir::ProgramState>();
  state->pc = &pc;
  state->mouse_present = std::int16_t(pc.mouse().reset());
  std::int16_t font = 0;
  tavir::load_font(*state, "", 0, 12, font);
  Step step;
  Clock::time_point start;
  pc.hold_until_shift_read();
  pc.then([&](tavir::test::ScriptedPc& p) {
    p.push_key("\r");
    pc.counting.searches = 0;
    start = Clock::now();
    COUNT_FROM_HERE();
  });
  pc.then([&](tavir::test::ScriptedPc&) {
    COUNT_UP_TO_HERE("dialog step");
    step.ms = ms_since(start);
    step.searches = pc.counting.searches;
    step.listed = true;
  });
  pc.then([](tavir::test::ScriptedPc& p) { p.push_key("C"); });
  std::string path = "C:\\WORK\\*.bmp";
  std::int16_t backup = 0, is_new = 0;
  tavir::DialogStatus status{};
  tavir::file_dialog(*state, -1, path, state->dialog_options, backup, is_new, status);
  step.listed = step.listed && status == tavir::DialogStatus::done;
  return step;
}

double listing_ms(BenchPc& pc) {
  std::vector<std::string> entries(32768);
  std::int16_t count = 32767;
  tavir::ListStatus status{};
  const Clock::time_point start = Clock::now();
  COUNT_FROM_HERE();
  tavir::build_file_list(pc, entries.data(), count, 1, 0, "C:\\WORK\\*.bmp", status);
  COUNT_UP_TO_HERE("listing");
  return ms_since(start);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
  if (counts.empty()) counts = {200, 20000};
  std::printf("%-8s %12s %12s %8s %10s\n", "files", "dialog ms", "listing ms", "ratio", "searches");
  int failed = 0;
  for (const int count : counts) {
    BenchPc pc;
    pc.vga().set_mode(tavir::kMode640x480);
    for (int i = 0; i < count; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "Holiday photo %05d.bmp", i);
      std::ofstream(pc.host_path(name)) << "BM";
    }
    double best_dialog = 1e30, best_listing = 1e30;
    int searches = 0;
    const char* runs_text = std::getenv("BENCH_RUNS");
    const int runs = std::max(1, runs_text != nullptr ? std::atoi(runs_text) : 3);
    for (int run = 0; run < runs; ++run) {
      const Step step = dialog_step(pc);
      if (!step.listed) {
        std::fprintf(stderr, "dialog-bench: %d files: the list was not reached\n", count);
        ++failed;
        break;
      }
      best_dialog = std::min(best_dialog, step.ms);
      searches = step.searches;
      best_listing = std::min(best_listing, listing_ms(pc));
    }
    std::printf("%-8d %12.2f %12.2f %8.2f %10d\n", count, best_dialog, best_listing, best_dialog / best_listing,
                searches);
    std::fflush(stdout);
  }
  return failed == 0 ? 0 : 1;
}
