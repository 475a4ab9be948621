// display-bench: the viewers' two speed figures on the headless back end.
//
//   display-bench [RUNS [view | scroll]]
//
// 1. view_image of a 4096 x 4096 8-bit image (read and plotted whole), best
//    of RUNS, against reading the same file through the same file service
//    in 1 MiB reads (the floor). Target: at most 3 times the floor.
// 2. One scroll step on a 1024 x 768 4-bit image in the 374 x 280 window,
//    for steps of 2, 8, 32 and 128 rows: the difference between a scroller
//    run with 400 alternating Down and Up moves and one with none, per move,
//    against drawing that strip alone (its rows read with the same 1024-byte
//    reads and its pixels plotted, no copy). The reads of the moves are
//    counted: exactly the strip's rows. Target: at most 2 times the strip.
//    The block move alone (copy out, put back) is shown beside it.
// The images are generated in the test drive (a fresh temporary directory),
// so the page cache holds them. One line per figure on standard output.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/program_state.h"
#include "display/scroll_image.h"
#include "display/view_image.h"
#include "platform/emu/vga.h"
#include "platform/text/scan_codes.h"
#include "screen/load_font.h"
#include "support/bmp_fixture.h"
#include "support/counting_files.h"

namespace {

using tavir::ProgramState;
using tavir::test::CountingPc;
using tavir::test::ScriptedPc;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A picture of distinct indices without the fixture's random colours.
tavir::test::Image picture(int w, int h, int bits) {
  tavir::test::Image im(w, h, bits);
  for (std::size_t i = 0; i < im.palette.size(); ++i) im.palette[i] = std::uint32_t(i * 0x010203u) & 0xffffff;
  const int colours = bits == 8 ? 256 : 16;
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x) im.set(x, r, std::uint32_t((x * 7 + r * 13 + (x ^ r)) % colours));
  return im;
}

template <class Pc>
struct Machine {
  Pc pc;
  ProgramState state;
  Machine() {
    state.pc = &pc;
    state.interactive = -1;
    pc.vga().set_mode(tavir::kMode640x480);
    std::int16_t status = 0;
    tavir::load_font(state, "", 0, 12, status);
  }
};

double floor_read(Machine<tavir::TestPlatform>& m, const std::string& name) {
  tavir::FileSystem& files = m.pc.files();
  std::vector<std::uint8_t> buffer(1 << 20);
  const auto start = Clock::now();
  tavir::FileHandle h = tavir::kNoFile;
  if (files.open(name, tavir::OpenMode::read, h) != 0) std::abort();
  std::size_t got = 0, total = 0;
  do {
    files.read(h, buffer.data(), buffer.size(), got);
    total += got;
  } while (got > 0);
  files.close(h);
  const double t = seconds_since(start);
  if (total == 0) std::abort();
  return t;
}

void view_figure(int runs) {
  Machine<tavir::TestPlatform> m;  // files not counted: the view alone is timed
  tavir::test::write_file(m.pc.host_path("PAL8.BMP"), tavir::test::encode(picture(4096, 4096, 8)));
  double view = 1e9, floor = 1e9;
  for (int run = 0; run < runs; ++run) {
    floor = std::min(floor, floor_read(m, "PAL8.BMP"));
    m.state.operation = "V";
    m.state.source_name = "PAL8.BMP";
    m.pc.push_key("x");  // read while drawing: the view ends once the picture is complete
    const double clock = m.pc.virtual_time();
    const auto start = Clock::now();
    tavir::view_image(m.state);
    view = std::min(view, seconds_since(start));
    if (m.pc.keys_left() != 0 || m.pc.virtual_time() != clock) std::abort();  // it waited: no figure
  }
  std::printf("view 8-bit 4096x4096: %.4f s, file read %.4f s, view/read %.2f (target <= 3)\n", view, floor,
              view / floor);
}

constexpr int kLeft = 256, kTop = 64, kRight = 629, kBottom = 343;  // 374 x 280

// A scroller run: `pluses` "+" (step 2 << pluses), then `moves` moves
// alternating Down and Up, then Esc. Returns its time; `reads` the reads it made.
double scroll_run(const std::vector<std::uint8_t>& file, int pluses, int moves, std::size_t& reads) {
  Machine<CountingPc> m;  // a fresh machine: the scripted one counts its polls
  tavir::test::write_file(m.pc.host_path("SCROLL.BMP"), file);
  ScriptedPc& pc = m.pc;
  const std::string down = tavir::extended_key(tavir::kScanDown), up = tavir::extended_key(tavir::kScanUp);
  pc.then([](ScriptedPc&) {});  // the drop of keys typed ahead ends at an empty poll
  for (int i = 0; i < pluses; ++i) pc.then([](ScriptedPc& p) { p.push_key("+"); });
  for (int i = 0; i < moves; ++i) {
    pc.then([key = i % 2 == 0 ? down : up](ScriptedPc& p) { p.push_key(key); });
    pc.then([](ScriptedPc&) {});
  }
  pc.then([](ScriptedPc& p) { p.push_key("\x1b"); });
  const std::size_t before = m.pc.counted.reads.size();
  const auto start = Clock::now();
  if (tavir::scroll_image(m.state, "SCROLL.BMP", kLeft, kTop, kRight, kBottom) != 0) std::abort();
  const double t = seconds_since(start);
  reads = m.pc.counted.reads.size() - before;
  return t;
}

// The strip alone: d rows read as the scroller reads them and plotted.
double strip_alone(Machine<CountingPc>& m, int d, int repeats) {
  tavir::FileSystem& files = m.pc.files();
  tavir::Vga& vga = m.pc.vga();
  tavir::FileHandle h = tavir::kNoFile;
  if (files.open("SCROLL.BMP", tavir::OpenMode::read, h) != 0) std::abort();
  std::vector<std::uint8_t> row(1024);
  const auto start = Clock::now();
  for (int k = 0; k < repeats; ++k) {
    const int first = k % 2 == 0 ? 280 : 0;  // the strips of Down and Up alternately
    for (int r = first; r < first + d; ++r) {
      std::size_t got = 0;
      files.seek(h, 118 + std::uint64_t(767 - r) * 512);
      files.read(h, row.data(), row.size(), got);
      for (int b = 0; b < 187; ++b) {
        vga.set_pixel(kLeft + 2 * b, kTop + r % 280, row[std::size_t(b)] >> 4);
        vga.set_pixel(kLeft + 2 * b + 1, kTop + r % 280, row[std::size_t(b)] & 15);
      }
    }
  }
  const double t = seconds_since(start) / repeats;
  files.close(h);
  return t;
}

// The block move alone: the window less d rows copied out and put back d
// rows higher.
double copy_alone(Machine<CountingPc>& m, int d, int repeats) {
  tavir::Vga& vga = m.pc.vga();
  std::vector<std::uint8_t> saved;
  const auto start = Clock::now();
  for (int k = 0; k < repeats; ++k) {
    vga.get_image(kLeft, kTop + d, kRight, kBottom, saved);
    vga.put_image(kLeft, kTop, saved);
  }
  return seconds_since(start) / repeats;
}

void scroll_figures(int runs) {
  const std::vector<std::uint8_t> file = tavir::test::encode(picture(1024, 768, 4));
  Machine<CountingPc> m;
  tavir::test::write_file(m.pc.host_path("SCROLL.BMP"), file);
  constexpr int kMoves = 400;
  for (const int pluses : {0, 2, 4, 6}) {
    const int d = 2 << pluses;
    double with = 1e9, without = 1e9, strip = 1e9, copy = 1e9;
    std::size_t reads_with = 0, reads_without = 0;
    for (int run = 0; run < runs; ++run) {
      with = std::min(with, scroll_run(file, pluses, kMoves, reads_with));
      without = std::min(without, scroll_run(file, pluses, 0, reads_without));
      strip = std::min(strip, strip_alone(m, d, kMoves));
      copy = std::min(copy, copy_alone(m, d, kMoves));
    }
    const double step = (with - without) / kMoves;
    const std::size_t reads_per_move = (reads_with - reads_without) / kMoves;
    std::printf("scroll step of %3d rows, 1024x768 4-bit, 374x280 window: %.2f us a step, strip alone %.2f us, "
                "step/strip %.2f (target <= 2); reads a step %zu (strip rows %d); the copy alone %.2f us\n",
                d, step * 1e6, strip * 1e6, step / strip, reads_per_move, d, copy * 1e6);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const std::string only = argc > 2 ? argv[2] : "";
  if (only.empty() || only == "view") view_figure(runs);
  if (only.empty() || only == "scroll") scroll_figures(runs);
  return 0;
}
