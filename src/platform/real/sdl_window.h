// The real back end's window (SDL2): shows the emulated adapter's picture
// with the mouse pointer, and turns the host keyboard and mouse into DOS keys,
// the shift state and driver coordinates.
//
// Contract
//  - Opening asks SDL for x11 only (wayland, then x11, when WAYLAND_DISPLAY
//    is set), unless the user chose a driver with SDL_VIDEODRIVER: never an
//    invisible off-screen window. Without a display it writes one line on
//    standard error, "tavir: cannot open a window: ...", and ends the program
//    with status 1 (throws ProgramEnd).
//  - The picture is Vga::render() plus MouseDriver::draw_pointer(), scaled
//    by the largest whole factor that fits the display (at least 1); it is
//    redrawn when the adapter's generation, the pointer or the text cursor's
//    blink phase changes. The window follows mode changes in size.
//  - Keys by physical position (scancode), so they work under any layout:
//    arrows, Home, End, PgUp, PgDn, Ins, Del, F1..F10 give "\0" + PC scan
//    code; Enter 13, Ctrl+Enter 10, Esc 27, Backspace 8, Tab 9. Characters
//    come only from text input, turned from UTF-8 into code page 866 (those
//    without a place in it are dropped). Alt+X and closing the window are
//    hot keys, never keys; other Alt chords give nothing (the text that SDL
//    also sends for them is dropped).
//  - Shift state: 8 while Alt is held; Scroll Lock (16) and Insert (128) are
//    toggled by their keys, Insert starting on.
//  - The mouse: the host pointer over the picture becomes driver
//    coordinates (graphics pixels; 8 per text cell) and button bits.
//  - tone() plays a square wave through SDL audio, opened at the first tone;
//    without an audio device it is silent.
//
// Usage (RealPlatform does this once the program enters a graphics mode):
//   SdlWindow window(vga, mouse);   // may throw ProgramEnd{1}
//   window.pump();                  // in every key poll, pause, shift read
//   std::string key = window.take_key();
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

struct SDL_Window;
struct SDL_Surface;
union SDL_Event;

namespace tavir {

class Vga;
class MouseDriver;

class SdlWindow {
 public:
  SdlWindow(Vga& vga, MouseDriver& mouse);
  ~SdlWindow();
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  // Handles the pending host events, then redraws if anything visible changed.
  void pump();
  // Waits up to `seconds` for a host event (handled at once), then pumps.
  void wait(double seconds);
  std::string take_key();  // "" when none is waiting
  bool take_hot_key();     // true once per Alt+X or close request
  std::uint8_t shift_state() const;
  void tone(int frequency_hz, int ticks);

 private:
  void handle(const SDL_Event& event);
  void key_down(const SDL_Event& event);
  void text_input(const char* utf8);
  void pointer_to(int window_x, int window_y);
  void present(bool force);
  void fit_window(int w, int h);
  bool open_audio();

  Vga& vga_;
  MouseDriver& mouse_;
  SDL_Window* window_ = nullptr;
  SDL_Surface* scaled_ = nullptr;  // the picture at window size, ARGB
  void* to_cp866_ = nullptr;       // iconv descriptor
  std::deque<std::string> keys_;
  int hot_keys_ = 0;
  bool scroll_lock_ = false;
  bool insert_ = true;
  bool alt_chord_ = false;  // the last key press was an Alt chord: drop its text

  // What the window shows, to redraw only on a change.
  int pic_w_ = 0, pic_h_ = 0, scale_ = 1;
  std::vector<std::uint32_t> picture_;
  std::uint64_t shown_generation_ = ~std::uint64_t(0);
  std::vector<std::uint32_t> shown_pointer_;  // position, visibility and shape
  bool shown_cursor_on_ = false;

  // Audio: -1 not tried, 0 none, else the SDL device id.
  long long audio_ = -1;
};

}  // namespace tavir
