// The real back end's window (SDL2): shows the emulated adapter's picture
// with the mouse pointer, and turns the host keyboard and mouse into DOS keys,
// the shift state and driver coordinates. It lives in the window module
// (window.h), which alone links SDL2; the program reaches it through the
// module's factory only.
//
// Contract
//  - Opening asks SDL for x11 only (wayland, then x11, when WAYLAND_DISPLAY
//    is set), unless the user chose a driver with SDL_VIDEODRIVER: never an
//    invisible off-screen window. Without a display the constructor throws
//    NoWindow with the reason (the factory turns it into its error text;
//    RealPlatform prints "tavir: cannot open a window: ..." and ends with
//    status 1).
//  - The window: one size for the whole session, the largest whole multiple
//    of 640 x 480 that fits the display's usable area (at least 640 x 480),
//    chosen when it opens; mode changes never resize it. The user may resize
//    it, and Alt+Enter toggles full screen (neither reaches the program).
//  - The picture is WindowScreen::render() (the adapter's picture with the
//    mouse pointer). Every mode fills the same 4:3 area, centred in the
//    window with black bars around: the largest 4:3 area that fits, or a
//    whole multiple of 640 x 480 when one reaches 7/8 of its height
//    (picture_scale.h). Each axis is a whole multiple where it fits (640 x
//    480 at 2x in a 1280 x 960 window) and sharp-scaled otherwise (whole
//    pixels, then a linear step down: 640 x 480 in 1000 x 700, 320 x 200
//    stretched to 4:3, 640 x 350, text rows): every picture pixel the same
//    size, edges one blended window pixel wide.
//  - Idle costs nothing: the picture is sent only when
//    WindowScreen::note_changes() says it changed (the adapter's generation,
//    the pointer or the text cursor's blink phase), and then only the
//    rectangle whose pixels differ; wait() sleeps until a host event or, in
//    text mode, the cursor's next blink.
//  - Held keys: a repeat is taken only while the key is down and the program
//    keeps up with it (key_queue.h), so a list or a view stops when the key
//    is released; a new press is never lost.
//  - Keys by physical position (scancode), so they work under any layout:
//    arrows, Home, End, PgUp, PgDn, Ins, Del, F1..F10 give "\0" + PC scan
//    code; Enter 13, Ctrl+Enter 10, Esc 27, Backspace 8, Tab 9. Characters
//    come only from text input, turned from UTF-8 into code page 866 (those
//    without a place in it are dropped). Alt+X and closing the window are
//    hot keys, never keys; other Alt chords give nothing (the text that SDL
//    also sends for them is dropped).
//  - Shift state: 8 while Alt is held; Scroll Lock (16) and Insert (128) are
//    toggled by their keys, Insert starting on.
//  - The mouse: the host pointer over the picture goes to
//    WindowScreen::pointer_at() in picture pixels, with the button bits.
//  - tone() plays a square wave through SDL audio, opened at the first tone;
//    without an audio device it is silent.
//
// Usage (the module's factory; RealPlatform loads it once the program
// enters a graphics mode):
//   Window* window = new SdlWindow(screen);  // may throw NoWindow
//   window->pump();                          // in every key poll, pause, shift read
//   char key[2];
//   int length = window->take_key(key);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/real/key_queue.h"
#include "platform/real/picture_scale.h"
#include "platform/real/window.h"

#include <SDL_events.h>
#include <SDL_rect.h>

struct SDL_Window;
struct SDL_Surface;

namespace tavir {

// Why no window could be opened; caught by the module's factory.
struct NoWindow {
  std::string why;
};

class SdlWindow final : public Window {
 public:
  explicit SdlWindow(WindowScreen& screen);
  ~SdlWindow() override;
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  void pump() override;
  void wait(double seconds) override;
  int take_key(char (&key)[2]) override;
  bool take_hot_key() override;
  std::uint8_t shift_state() const override;
  void tone(int frequency_hz, int ticks) override;

 private:
  // True when the event changed the buttons.
  bool handle(const SDL_Event& event);
  void key_down(const SDL_Event& event);
  void text_input(const char* utf8);
  void pointer_to(int window_x, int window_y);
  void toggle_full_screen();
  bool lay_out();
  SDL_Rect draw(const std::uint32_t* picture, int x0, int y0, int x1, int y1);
  void present();
  bool open_audio();

  WindowScreen& screen_;
  SDL_Window* window_ = nullptr;
  SDL_Surface* canvas_ = nullptr;  // the window's pixels, ARGB
  void push_key(std::string key, SDL_Scancode physical, bool repeat);
  KeyQueue keys_;
  SDL_Scancode text_key_ = SDL_SCANCODE_UNKNOWN;  // the key whose text input comes next
  bool text_repeat_ = false;                      // and whether it is a repeat
  int hot_keys_ = 0;
  bool scroll_lock_ = false;
  bool insert_ = true;
  bool alt_chord_ = false;
  int buttons_ = 0;  // bit 0 left, bit 1 right, as the button events left them
  Uint64 button_changed_ms_ = 0;
  std::optional<SDL_Event> held_;  // a button event that waits for the program
  bool button_may_change();  // the last key press was an Alt chord: drop its text

  // Where the picture goes in the window, and what it shows now: the
  // picture's size (0 before the first), its pixels, and how its pixels
  // become window pixels.
  SDL_Rect area_{0, 0, 0, 0};
  int shown_w_ = 0, shown_h_ = 0;
  std::vector<std::uint32_t> shown_;
  PictureScale scale_;
  bool relayout_ = false;  // the window's size changed
  bool redraw_ = false;    // the window needs all its pixels again

  // Audio: -1 not tried, 0 none, else the SDL device id.
  long long audio_ = -1;
};

}  // namespace tavir
