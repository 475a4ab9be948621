// screen_driver: a small program of the test suite that runs the screen and
// input primitives on the real back end (the SDL2 window), for the window's
// end-to-end test (tests/window_e2e_test.sh) until the interactive menu
// exists.
//
// It switches to 640 x 480 graphics with the built-in font, shows a screen of
// text, edits a line, waits for a left click, shows each video mode of the
// adapter in turn until a key, then reads keys in 640 x 480 until Alt+X
// leaves through the exit screen. What it sees goes to standard output, one
// flushed line each:
//   ready edit      the line editor waits for keys (keys typed earlier are
//                   discarded by the editor)
//   got 41          a key the program has taken, as the keyboard gave it,
//                   together with the shift state that translates it
//   text 41 86 ...  the edited text as code-page-866 bytes in hex, after Enter
//   ready click     the wait for the left button has begun
//   click R C       the left button went down over row R, column C
//   ready mode M    mode M (hex: 10, 13, 3, then 12) fills its screen, blue
//                   inside a yellow frame (text mode: white on blue), and
//                   waits for a key
//   ready stripes   640 x 480 in stripes 3 pixels wide, black and white
//                   (upright ones in the upper half, lying ones in the
//                   lower), shown until the space bar (each key read says
//                   "key")
//   ready keys      reading keys until Alt+X
//   key 71          a key read, its bytes in hex ("key 00 3B" for F1)
// The exit screen then prints its own lines and ends the program (status 0).
// Its clock is virtual: pauses take no real time.
// "ready" is printed when the program first reads the shift state in that
// step: the editor does so only after discarding the keys typed ahead, and a
// wait at its first poll, so whatever the test does after reading the line
// reaches the program. After "got", toggling Scroll Lock no longer changes
// how that key is read.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "menu/exit_screen.h"
#include "screen/mouse_setup.h"
#include "platform/emu/vga.h"
#include "platform/real/real_platform.h"
#include "screen/put_text.h"
#include "screen/load_font.h"
#include "screen/filter_event.h"
#include "screen/wait_event.h"
#include "screen/edit_line.h"
#include "core/program_end.h"
#include "core/program_state.h"

namespace {

using tavir::Platform;

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

std::string hex(const std::string& bytes) {
  std::string out;
  char digits[4];
  for (const char c : bytes) {
    std::snprintf(digits, sizeof digits, " %02X", unsigned(std::uint8_t(c)));
    out += digits;
  }
  return out;
}

// The real machine, telling the test when the program has begun to read.
class AnnouncingPlatform : public Platform {
 public:
  explicit AnnouncingPlatform(Platform& pc) : pc_(pc) {}

  // `line` goes out at the next read of the shift state.
  void announce(std::string line) { pending_ = std::move(line); }

  // The shift state that the program reads right after taking a key is the
  // one that translates it (Scroll Lock): "got" goes out only then.
  std::uint8_t shift_state() override {
    const std::uint8_t state = pc_.shift_state();
    if (!pending_.empty()) {
      say(pending_);
      pending_.clear();
    }
    if (!last_key_.empty()) {
      say("got" + hex(last_key_));
      last_key_.clear();
    }
    return state;
  }
  std::string poll_key() override {
    std::string key = pc_.poll_key();
    if (!key.empty()) last_key_ = key;
    return key;
  }

  tavir::FileSystem& files() override { return pc_.files(); }
  tavir::Vga& vga() override { return pc_.vga(); }
  tavir::MouseDriver& mouse() override { return pc_.mouse(); }
  std::string command_line() override { return pc_.command_line(); }
  std::vector<std::string> arguments() override { return pc_.arguments(); }
  std::string command_line_after(std::size_t skipped) override { return pc_.command_line_after(skipped); }
  std::string environment(std::string_view name) override { return pc_.environment(name); }
  void print(std::string_view text) override { pc_.print(text); }
  void print_line(std::string_view text) override { pc_.print_line(text); }
  void cursor_to_column_1() override { pc_.cursor_to_column_1(); }
  void clear_screen() override { pc_.clear_screen(); }
  void print_error_line(std::string_view text) override { pc_.print_error_line(text); }
  std::string host_name(std::string_view dos_path) override { return pc_.host_name(dos_path); }
  void beep() override { pc_.beep(); }
  void tone(int frequency_hz, int ticks) override { pc_.tone(frequency_hz, ticks); }
  std::string wait_key() override { return pc_.wait_key(); }
  bool take_hot_key() override { return pc_.take_hot_key(); }
  // A virtual clock, as in the tests' own back end: each idle still waits
  // (at most 10 ms) and pumps the window, but the clock moves on by all the
  // time asked for, so the exit screen's pauses cost the test nothing.
  double clock_seconds() override { return clock_; }
  void idle(double max_seconds) override {
    pc_.idle(max_seconds);
    clock_ += max_seconds > 0 ? max_seconds : 0.001;
  }

 private:
  Platform& pc_;
  double clock_ = 0;
  std::string pending_;
  std::string last_key_;
};

void show_screen(tavir::ProgramState& state) {
  const std::int16_t fg = 15, bg = 1;
  // "Проверка экрана" and "Имя:" in code page 866.
  const std::string title = "TAVIR \x8f\xe0\xae\xa2\xa5\xe0\xaa\xa0 \xed\xaa\xe0\xa0\xad\xa0";
  const std::string prompt = "\x88\xac\xef:";
  tavir::put_text(state, std::string(80, ' '), 1, 1, fg, bg, -1, state.text_status);
  tavir::put_text(state, title, 1, 2, 14, bg, -1, state.text_status);
  tavir::put_text(state, prompt, 3, 2, fg, 0, -1, state.text_status);
  tavir::put_text(state, "Click anywhere, then press keys; Alt+X ends.", 5, 2, 7, 0, -1,
                  state.text_status);
}

// Fills the screen of the current mode edge to edge with something no window
// background looks like, so a screenshot shows where the picture is.
void fill_mode_screen(tavir::ProgramState& state) {
  tavir::Vga& vga = state.pc->vga();
  if (!vga.graphics()) {
    for (int row = 0; row < 25; ++row)
      for (int col = 0; col < 80; ++col)
        vga.set_cell(0, row, col, std::uint16_t(0x1f00 | "TAVIR text mode "[col % 16]));
    return;
  }
  const int w = vga.width(), h = vga.height();
  vga.fill_rect(0, 0, w - 1, h - 1, 14);
  vga.fill_rect(1, 1, w - 2, h - 2, 1);
  if (vga.mode() == tavir::kMode320x200) {
    for (int c = 0; c < 256; ++c) vga.fill_rect(32 + c, 80, 32 + c, 119, std::uint8_t(c));
  } else {
    std::int16_t status = 0;
    tavir::put_text(state, "TAVIR " + std::to_string(w) + " x " + std::to_string(h), 2, 3, 15, 1,
                    -1, status);
  }
}

// Stripes three pixels wide, black and white: upright ones in the upper
// half of the 640 x 480 screen, lying ones in the lower half, so that a
// screenshot shows how wide and how high the window makes each pixel.
void show_stripes(tavir::ProgramState& state) {
  tavir::Vga& vga = state.pc->vga();
  vga.fill_rect(0, 0, 639, 479, 0);
  for (int x = 3; x < 640; x += 6) vga.fill_rect(x, 0, std::min(x + 2, 639), 239, 15);
  for (int y = 243; y < 480; y += 6) vga.fill_rect(0, y, 639, std::min(y + 2, 479), 15);
}

void run(tavir::ProgramState& state, AnnouncingPlatform& pc) {
  tavir::PointerMasks masks{};
  std::int16_t status = 0;
  tavir::mouse_setup(state, state.mouse_pairs, masks, 0, 0, status);
  state.mouse_present = status;
  state.hot_key_handler = tavir::show_exit_screen;
  state.hot_key_enabled = true;

  pc.vga().set_mode(tavir::kMode640x480);
  tavir::load_font(state, "", 0, 12, status);
  show_screen(state);

  std::string text;
  pc.announce("ready edit");
  tavir::edit_line(state, text, 3, 7, 30, 15, 1, -1, status);
  say("text" + hex(text));

  state.mouse_pairs[tavir::kPairXRange] = tavir::mouse_pair(1, 80);
  state.mouse_pairs[tavir::kPairYRange] = tavir::mouse_pair(1, 34);
  state.mouse_pairs[tavir::kPairHotSpot] = tavir::hot_spot_pair(7, 8);
  tavir::mouse_setup(state, state.mouse_pairs, masks,
                     tavir::kMouseInCells | tavir::kMouseXRange | tavir::kMouseYRange | tavir::mouse_style(1) |
                         tavir::kMouseGraphics,
                     0, status);
  std::int16_t a = 1, b = 1, buttons = 0, y = 0, x = 0;
  std::string key;
  pc.announce("ready click");
  tavir::wait_event(state, a, b, 0, tavir::kEventLeftDown | tavir::kEventInCells, buttons, y, x, 0,
                    -1, key);
  say("click " + std::to_string(y) + " " + std::to_string(x));

  for (const int mode : {tavir::kMode640x350, tavir::kMode320x200, tavir::kModeText,
                         tavir::kMode640x480}) {
    pc.vga().set_mode(mode);
    fill_mode_screen(state);
    char name[16];
    std::snprintf(name, sizeof name, "ready mode %X", mode);
    pc.announce(name);
    a = 1;
    b = 1;
    tavir::wait_event(state, a, b, 0, tavir::kEventChar, buttons, y, x, 0,
                      mode == tavir::kModeText ? 0 : -1, key);
    say("key" + hex(key));
  }
  show_stripes(state);
  pc.announce("ready stripes");
  do {
    a = 1;
    b = 1;
    tavir::wait_event(state, a, b, 0, tavir::kEventChar, buttons, y, x, 0, -1, key);
    say("key" + hex(key));
  } while (key != " ");
  show_screen(state);

  pc.announce("ready keys");
  for (;;) {
    a = 7;
    b = 2;
    tavir::wait_event(state, a, b, 2, tavir::kEventChar | tavir::kEventExtended | tavir::kEventInCells,
                      buttons, y, x, 15, -1, key);
    say("key" + hex(key));
  }
}

}  // namespace

int main(int argc, char** argv) {
  tavir::RealPlatform real(argc, argv);
  AnnouncingPlatform pc(real);
  auto state = std::make_unique<tavir::ProgramState>();
  state->pc = &pc;
  try {
    run(*state, pc);
  } catch (const tavir::ProgramEnd& end) {
    return end.status;
  }
}
