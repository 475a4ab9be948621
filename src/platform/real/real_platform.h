// The real back end: POSIX files below "/" (C:\ is "/", the current
// directory the host working directory in its DOS form), the console on
// standard output (host_console.h), keys from standard input when it and
// standard output are both terminals (host_keyboard.h: terminal mode,
// background runs, signals), the monotonic clock.
//
// At start it makes sure descriptors 0, 1 and 2 are open (on /dev/null if
// not), so that a file the program opens can never land on the console's
// descriptor, and ignores SIGPIPE, so that a closed reader of standard
// output cannot end the run, and SIGXFSZ, so that a write past the file
// size limit (`ulimit -f`) fails with its error (61) and the run reports it. Batch mode has no Alt+X (take_hot_key is
// false) and the Insert toggle is on (shift_state 128).
//
// The window (sdl_window.h) opens when the program first enters a graphics
// mode, noticed whenever it polls keys, pauses or reads the shift state, and
// stays open (showing text mode too) until the program ends; batch mode never
// opens it. It comes from the window module (window.h), loaded only then, so
// the executable does not link SDL2; when the module cannot be found or
// loaded, or cannot open a window, the program writes one line,
// "tavir: cannot open a window: ...", and ends with status 1. While it is open, keys, the shift state, the hot key and tones
// come from it, and console output in text mode also appears on its screen.
// The mouse counts as attached when a display is named (DISPLAY,
// WAYLAND_DISPLAY or SDL_VIDEODRIVER). Standard error shows on the console
// (errors_on_console) when it and standard output are the same terminal.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/emu/mouse_driver.h"
#include "platform/emu/vga.h"
#include "platform/host/host_console.h"  // dos_command_line
#include "platform/platform.h"

namespace tavir {

class HostFileSystem;
class HostKeyboard;
class VgaScreen;
class Window;

class RealPlatform : public Platform {
 public:
  RealPlatform(int argc, char** argv);
  ~RealPlatform() override;
  RealPlatform(const RealPlatform&) = delete;
  RealPlatform& operator=(const RealPlatform&) = delete;

  FileSystem& files() override;
  Vga& vga() override { return vga_; }
  MouseDriver& mouse() override { return mouse_; }
  std::string command_line() override { return command_line_after(0); }
  std::vector<std::string> arguments() override;
  std::string command_line_after(std::size_t skipped) override;
  std::string environment(std::string_view name) override;
  void print(std::string_view text) override;
  void print_line(std::string_view text) override;
  void cursor_to_column_1() override;
  void clear_screen() override;
  void print_error_line(std::string_view text) override;
  bool errors_on_console() override { return errors_on_console_; }
  std::string finish_console() override;
  std::string host_name(std::string_view dos_path) override;
  void beep() override;
  void tone(int frequency_hz, int ticks) override;
  std::string poll_key() override;
  bool keys_may_come() override;
  std::string wait_key() override;
  std::uint8_t shift_state() override;
  bool take_hot_key() override;
  double clock_seconds() override;
  void idle(double max_seconds) override;
  int available_cpus() override;
  int open_file_room() override;
  bool console_is_terminal() override { return console_->is_terminal(); }
  int console_width() override { return console_->width(); }

 private:
  // Opens the window once a graphics mode shows, and pumps its events.
  Window* watch_window();
  // While the window shows text mode, the console is also its screen.
  bool console_on_window() const;

  bool prepared_;  // the standard descriptors and SIGPIPE, before anything opens
  bool errors_on_console_;  // standard output and standard error: one terminal
  std::unique_ptr<HostFileSystem> files_;
  std::unique_ptr<HostConsole> console_;
  std::unique_ptr<HostKeyboard> keyboard_;
  std::vector<std::string> argv_;  // the program's name and its arguments
  Vga vga_;
  MouseDriver mouse_;
  std::unique_ptr<VgaScreen> screen_;  // what the window shows
  std::unique_ptr<Window> window_;
};

}  // namespace tavir
