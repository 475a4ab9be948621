// The real back end: POSIX files below "/" (C:\ is "/", the current
// directory the host working directory in its DOS form), the console on
// standard output (host_console.h), keys from standard input
// (host_keyboard.h: terminal mode, background runs, signals), the monotonic
// clock.
//
// At start it makes sure descriptors 0, 1 and 2 are open (on /dev/null if
// not), so that a file the program opens can never land on the console's
// descriptor, and ignores SIGPIPE, so that a closed reader of standard
// output cannot end the run.
//
// Batch mode has no Alt+X (take_hot_key is false) and the Insert toggle is
// on (shift_state 128). A window, while it is open, takes over the keys
// through set_key_source: poll_key, wait_key, shift_state and take_hot_key
// then ask it instead of standard input; set_key_source(nullptr) gives them
// back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace tavir {

class HostConsole;
class HostFileSystem;
class HostKeyboard;

// Keys from somewhere other than standard input (an SDL window).
class KeySource {
 public:
  virtual ~KeySource() = default;
  virtual std::string poll_key() = 0;
  virtual std::string wait_key() = 0;
  virtual std::uint8_t shift_state() = 0;
  virtual bool take_hot_key() = 0;
};

class RealPlatform : public Platform {
 public:
  RealPlatform(int argc, char** argv);
  ~RealPlatform() override;
  RealPlatform(const RealPlatform&) = delete;
  RealPlatform& operator=(const RealPlatform&) = delete;

  // Not owned; nullptr = standard input.
  void set_key_source(KeySource* source) { key_source_ = source; }

  FileSystem& files() override;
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
  bool prepared_;  // the standard descriptors and SIGPIPE, before anything opens
  std::unique_ptr<HostFileSystem> files_;
  std::unique_ptr<HostConsole> console_;
  std::unique_ptr<HostKeyboard> keyboard_;
  KeySource* key_source_ = nullptr;
  std::string command_line_;
};

}  // namespace tavir
