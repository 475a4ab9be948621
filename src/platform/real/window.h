// The real back end's window as a separately loaded module: the SDL2 window
// (sdl_window.h) is built into tavir-window.so, the only part of the
// program that links SDL2, and RealPlatform loads it (dlopen) the first time
// a window is needed. Runs that never open a window, batch mode, so never
// pay for loading and relocating the display and audio libraries.
//
// Contract of the boundary (this header is all the two sides share)
//  - The program gives the window a WindowScreen: what to show and where the
//    host pointer goes. The module gives back a Window. Only plain values,
//    pointers and these two abstract classes cross; the module needs none of
//    the program's code, and no exception crosses either way.
//  - The module exports one C function, kWindowFactory: with the interface
//    version the program was built with, the screen, and a buffer for an
//    error text, it returns a new Window (the program deletes it), or
//    nullptr with the reason in the buffer (NUL-terminated, cut to fit),
//    e.g. "no display (DISPLAY is not set)". A version other than its own
//    is refused the same way.
//  - The program looks for the module (kWindowModule) next to its own
//    executable, then in ../lib/tavir/ from there, then in the install
//    directory it was built for; failing all, it writes one line,
//    "tavir: cannot open a window: ...", and ends with status 1, as it does
//    when the module cannot open a window.
//
// Usage (on the program's side, see real_platform.cpp):
//   auto open = reinterpret_cast<OpenWindowFn*>(dlsym(module, kWindowFactory));
//   char why[256];
//   Window* window = open(kWindowInterfaceVersion, &screen, why, sizeof why);
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavir {

inline constexpr int kWindowInterfaceVersion = 1;
inline constexpr const char* kWindowModule = "tavir-window.so";
inline constexpr const char* kWindowFactory = "tavir_open_window";

// The program's side: the emulated adapter's picture and the mouse driver.
class WindowScreen {
 public:
  virtual bool graphics() const = 0;
  // Notes what the picture now depends on (the adapter's generation, the
  // pointer, the text cursor's blink phase) and tells whether it differs
  // from what was noted last time (true the first time).
  virtual bool note_changes(bool cursor_on) = 0;
  // The picture with the mouse pointer drawn in: w × h pixels 0x00RRGGBB,
  // row by row, valid until the next call.
  virtual const std::uint32_t* render(bool cursor_on, int& w, int& h) = 0;
  // The host pointer is over picture pixel (x, y) with these buttons down
  // (1 left, 2 right).
  virtual void pointer_at(int x, int y, int buttons) = 0;
  // The mouse wheel turned by `steps` notches (negative: away from the user).
  virtual void wheel_turned(int steps) = 0;
  // False from a change of the buttons until the program has read them.
  virtual bool buttons_seen() const = 0;

 protected:
  ~WindowScreen() = default;
};

// The module's side: the window, as RealPlatform uses it.
class Window {
 public:
  virtual ~Window() = default;
  // Handles the pending host events, then redraws if anything visible changed.
  virtual void pump() = 0;
  // Waits up to `seconds` for a host event (handled at once), then pumps.
  virtual void wait(double seconds) = 0;
  // Copies the next waiting key (1 or 2 bytes) into `key` and returns its
  // length; 0 when none is waiting.
  virtual int take_key(char (&key)[2]) = 0;
  virtual bool take_hot_key() = 0;  // true once per Alt+X or close request
  virtual std::uint8_t shift_state() const = 0;
  virtual void tone(int frequency_hz, int ticks) = 0;
};

using OpenWindowFn = Window*(int version, WindowScreen* screen, char* error,
                             std::size_t error_size) noexcept;

}  // namespace tavir
