// The test back end: a drive C: rooted in a fresh temporary directory (with
// C:\WORK as the current directory), a captured console, scripted keys and a
// virtual clock that idle() advances at once, so pauses cost no real time.
//
// The screen is headless: the same emulated adapter and mouse driver as the
// real back end (the mouse installed; tests can uninstall it), a screenshot
// of what a window would show (the text cursor blinking with the virtual
// clock, the mouse pointer drawn when visible), and the text cells to read
// back. Mouse events wait in the key queue: when poll_key() meets one, it
// moves the driver's pointer and sets its buttons, and that poll returns "".
// As in the real back end, once the program has shown a graphics mode
// (noticed when it polls keys, pauses or reads the shift state) console
// output in text mode also appears on the screen.
//
// Console transcript: print() appends the text, print_line() the text and
// "\n", cursor_to_column_1() "\r", clear_screen() "\f", beep() "\a".
// Standard error is recorded apart (errors()); host_name gives paths below
// the current directory relative to it, others as full host paths.
//
// Example:
//   TestPlatform pc;
//   write_file(pc.host_path("A.BMP"), bytes);
//   pc.set_command_line("/21 A.BMP OUT.BMP");
//   ProgramState state;
//   int status = run_program(state, pc);
//   EXPECT_EQ(pc.console(), "\n\r 0%   ...");
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/emu/mouse_driver.h"
#include "platform/emu/vga.h"
#include "platform/platform.h"

namespace tavir {

class HostFileSystem;

class TestPlatform : public Platform {
 public:
  TestPlatform();
  ~TestPlatform() override;
  TestPlatform(const TestPlatform&) = delete;
  TestPlatform& operator=(const TestPlatform&) = delete;

  // The host directory that stands for C:\ .
  const std::filesystem::path& root() const { return root_; }
  // A host path below the current directory (C:\WORK by default).
  std::filesystem::path host_path(const std::string& relative) const;
  // Sets the current directory of C: ("WORK", "IMG\\NEW", "" for the root);
  // the host directories are created.
  void set_current_directory(const std::string& dos_directory);

  void set_command_line(std::string line) { command_line_ = std::move(line); }
  // Sets (or with "" clears) a variable of the environment the program sees.
  void set_environment(const std::string& name, std::string value) { environment_[name] = std::move(value); }
  // Queues keys: each byte of `keys` is one key.
  void push_keys(const std::string& keys);
  // Queues one key as the program reads it ("\0" + scan code for an extended key).
  void push_key(std::string key) { keys_.push_back({std::move(key)}); }
  // Queues a mouse event: the pointer at (x, y) in driver coordinates (clamped
  // to the driver's ranges), buttons bit 0 left, bit 1 right.
  void push_mouse(int x, int y, int buttons) { keys_.push_back({"", true, x, y, buttons}); }
  // Queues a turn of the mouse wheel by `steps` (negative: up), the pointer
  // and buttons as they are.
  void push_wheel(int steps) { keys_.push_back({"", false, 0, 0, 0, steps}); }
  std::size_t keys_left() const { return keys_.size(); }  // keys and mouse events
  void set_shift_state(std::uint8_t state) { shift_state_ = state; }
  // Makes the next take_hot_key() report Alt+X.
  void press_hot_key() { hot_key_ = true; }
  // What available_cpus() reports (1 unless set) and whether the console
  // counts as a terminal (no unless set).
  void set_available_cpus(int cpus) { cpus_ = cpus; }
  void set_console_terminal(bool terminal) { terminal_ = terminal; }
  // What open_file_room() reports (no limit unless set).
  void set_open_file_room(int room) { file_room_ = room; }
  // What console_width() reports (0, no width known, unless set).
  void set_console_width(int columns) { width_ = columns; }
  // What keys_may_come() reports: yes unless set (keys may be queued, or a
  // test's poll_key may make them, at any time).
  void set_keys_may_come(bool may) { keys_may_come_ = may; }

  const std::string& console() const { return console_; }
  void clear_console() {
    console_.clear();
    errors_.clear();
  }
  // Standard error: every print_error_line, each ended by "\n".
  const std::string& errors() const { return errors_; }
  int beeps() const { return beeps_; }
  double virtual_time() const { return clock_; }

  // The screen as a window would show it, 0xRRGGBB pixels.
  struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
  };
  Screenshot screenshot() const;
  // The characters of text row `row0` (0..24) of the visible page, trailing
  // blanks removed.
  std::string text_row(int row0) const;
  bool cursor_blink_on() const;

  FileSystem& files() override;
  Vga& vga() override { return vga_; }
  MouseDriver& mouse() override { return mouse_; }
  std::string command_line() override { return command_line_; }
  std::string environment(std::string_view name) override {
    const auto it = environment_.find(std::string(name));
    return it == environment_.end() ? std::string() : it->second;
  }
  void print(std::string_view text) override {
    console_ += text;
    echo(text);
  }
  void print_line(std::string_view text) override {
    console_ += text;
    console_ += '\n';
    echo(text);
    echo("\r\n");
  }
  void cursor_to_column_1() override {
    console_ += '\r';
    echo("\r");
  }
  void clear_screen() override;
  bool errors_on_console() override { return errors_on_console_; }
  // Standard error shown on the console (one terminal), or apart (the default).
  void set_errors_on_console(bool on) { errors_on_console_ = on; }
  void print_error_line(std::string_view text) override {
    errors_ += text;
    errors_ += '\n';
  }
  std::string host_name(std::string_view dos_path) override;
  void beep() override {
    console_ += '\a';
    ++beeps_;
  }
  void tone(int, int) override { ++beeps_; }
  std::string poll_key() override;
  bool keys_may_come() override { return keys_may_come_; }
  std::string wait_key() override { return poll_key(); }
  std::uint8_t shift_state() override {
    watch_screen();
    return shift_state_;
  }
  bool take_hot_key() override;
  int available_cpus() override { return cpus_; }
  int open_file_room() override { return file_room_; }
  bool console_is_terminal() override { return terminal_; }
  int console_width() override { return width_; }
  double clock_seconds() override { return clock_; }
  void idle(double max_seconds) override {
    watch_screen();
    clock_ += max_seconds > 0 ? max_seconds : 0.001;
  }

 private:
  struct ScriptedInput {
    std::string key;
    bool mouse = false;
    int x = 0, y = 0, buttons = 0;
    int wheel = 0;
  };
  void watch_screen() { shown_ = shown_ || vga_.graphics(); }
  void echo(std::string_view text);

  std::filesystem::path root_;
  std::filesystem::path cwd_host_;
  std::unique_ptr<HostFileSystem> files_;
  std::string command_line_;
  std::map<std::string, std::string> environment_;
  std::deque<ScriptedInput> keys_;
  std::string console_;
  std::string errors_;
  bool errors_on_console_ = false;
  int beeps_ = 0;
  std::uint8_t shift_state_ = 128;  // Insert on
  bool hot_key_ = false;
  int cpus_ = 1;
  int file_room_ = 1 << 20;
  bool terminal_ = false;
  int width_ = 0;
  bool keys_may_come_ = true;
  double clock_ = 1000.0;
  Vga vga_;
  MouseDriver mouse_;
  bool shown_ = false;  // a graphics mode has been shown
};

}  // namespace tavir
