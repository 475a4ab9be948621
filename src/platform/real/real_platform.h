// The real back end: POSIX files below "/", the console on standard output,
// keys from standard input, the monotonic clock.
//
// Keys: when standard input is a terminal and the program runs in the
// terminal's foreground process group, the terminal is switched to
// non-canonical, no-echo, non-blocking reading for the run and restored on
// every way out (also on SIGINT and SIGTERM); arrow and function keys arrive
// as one extended key ("\0" + PC scan code), a lone Esc as 27. A program in
// the background reads no keys and never touches the terminal. When standard
// input is a pipe or a file, every byte is a key and its end means no key.
//
// The console: the clear-screen sequence and BEL go out only to a terminal;
// a closed or broken standard output is ignored (no SIGPIPE).
//
// The window (sdl_window.h) opens when the program first enters a graphics
// mode, noticed whenever it polls keys, pauses or reads the shift state, and
// stays open (showing text mode too) until the program ends; batch mode never
// opens it. While it is open, keys, the shift state, the hot key and tones
// come from it, and console output in text mode also appears on its screen.
// The mouse counts as attached when a display is named (DISPLAY,
// WAYLAND_DISPLAY or SDL_VIDEODRIVER).
#pragma once

#include <memory>
#include <string>

#include "platform/emu/mouse_driver.h"
#include "platform/emu/vga.h"
#include "platform/platform.h"

namespace tavir {

class HostFileSystem;
class SdlWindow;

class RealPlatform : public Platform {
 public:
  RealPlatform(int argc, char** argv);
  ~RealPlatform() override;
  RealPlatform(const RealPlatform&) = delete;
  RealPlatform& operator=(const RealPlatform&) = delete;

  FileSystem& files() override;
  Vga& vga() override { return vga_; }
  MouseDriver& mouse() override { return mouse_; }
  std::string command_line() override { return command_line_; }
  void print(std::string_view text) override;
  void print_line(std::string_view text) override;
  void cursor_to_column_1() override;
  void clear_screen() override;
  void beep() override;
  void tone(int frequency_hz, int ticks) override;
  std::string poll_key() override;
  std::string wait_key() override;
  std::uint8_t shift_state() override;
  bool take_hot_key() override;
  double clock_seconds() override;
  void idle(double max_seconds) override;

 private:
  void write_out(std::string_view bytes);
  bool keys_from_terminal();
  bool fill_keys(int timeout_ms);
  // Opens the window once a graphics mode shows, and pumps its events.
  SdlWindow* watch_window();

  std::unique_ptr<HostFileSystem> files_;
  std::string command_line_;
  bool stdout_tty_ = false;
  bool stdin_tty_ = false;
  bool stdin_ended_ = false;
  std::string pending_;  // bytes read from standard input, not yet keys
  Vga vga_;
  MouseDriver mouse_;
  std::unique_ptr<SdlWindow> window_;
};

// The command line as DOS gave it: the arguments joined by single blanks,
// with "/" read as "\" in every argument after the first, except a "/" that
// is the very last character of the whole line.
std::string dos_command_line(int argc, char** argv);

}  // namespace tavir
