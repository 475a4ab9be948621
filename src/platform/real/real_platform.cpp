#include "platform/real/real_platform.h"

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/host/host_fs.h"
#include "platform/host/host_keyboard.h"
#include "platform/real/sdl_window.h"

namespace tavir {
namespace {

// Puts /dev/null on standard descriptors that are closed, before anything
// else can be opened onto them.
void open_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0) continue;
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) ::close(opened);  // fd was taken meanwhile
  }
}

bool prepare_process() {
  open_standard_descriptors();
  ::signal(SIGPIPE, SIG_IGN);
  return true;
}

std::vector<std::string> host_cwd() {
  std::vector<std::string> out;
  std::error_code ec;
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (ec) return out;
  for (const auto& part : cwd.relative_path())
    if (!part.empty()) out.push_back(part.string());
  return out;
}

bool display_named() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

}  // namespace

RealPlatform::RealPlatform(int argc, char** argv)
    : prepared_(prepare_process()),
      files_(std::make_unique<HostFileSystem>("/", host_cwd())),
      console_(std::make_unique<HostConsole>(STDOUT_FILENO)),
      keyboard_(std::make_unique<HostKeyboard>(STDIN_FILENO)),
      command_line_(dos_command_line(argc, argv)) {
  mouse_.set_installed(display_named());
}

RealPlatform::~RealPlatform() { window_.reset(); }

FileSystem& RealPlatform::files() { return *files_; }

bool RealPlatform::console_on_window() const { return window_ && !vga_.graphics(); }

void RealPlatform::print(std::string_view text) {
  if (console_on_window()) vga_.teletype(text);
  console_->print(text);
}

void RealPlatform::print_line(std::string_view text) {
  if (console_on_window()) {
    vga_.teletype(text);
    vga_.teletype("\r\n");
  }
  console_->print_line(text);
}

void RealPlatform::cursor_to_column_1() {
  if (console_on_window()) vga_.teletype("\r");
  console_->cursor_to_column_1();
}

void RealPlatform::clear_screen() {
  if (console_on_window()) vga_.clear_page(vga_.visible_page());
  console_->clear_screen();
}

void RealPlatform::beep() {
  if (window_) {
    window_->tone(800, 4);
  } else {
    console_->beep();
  }
}

void RealPlatform::tone(int frequency_hz, int ticks) {
  if (window_) {
    window_->tone(frequency_hz, ticks);
  } else {
    console_->beep();
  }
}

SdlWindow* RealPlatform::watch_window() {
  if (!window_ && vga_.graphics()) window_ = std::make_unique<SdlWindow>(vga_, mouse_);
  if (window_) window_->pump();
  return window_.get();
}

std::uint8_t RealPlatform::shift_state() {
  SdlWindow* window = watch_window();
  return window ? window->shift_state() : 128;  // Insert on
}

bool RealPlatform::take_hot_key() {
  SdlWindow* window = watch_window();
  return window ? window->take_hot_key() : false;
}

std::string RealPlatform::poll_key() {
  if (SdlWindow* window = watch_window()) return window->take_key();
  return keyboard_->poll_key();
}

std::string RealPlatform::wait_key() {
  console_->flush();
  if (window_) {
    for (;;) {
      std::string key = poll_key();
      if (!key.empty()) return key;
      idle(0.01);
    }
  }
  return keyboard_->wait_key();
}

double RealPlatform::clock_seconds() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void RealPlatform::idle(double max_seconds) {
  console_->flush();
  double s = max_seconds < 0.01 ? max_seconds : 0.01;
  if (s <= 0) s = 0.0005;
  if (SdlWindow* window = watch_window()) {
    window->wait(s);  // wakes early for a host event
    return;
  }
  struct timespec ts{time_t(s), long((s - double(time_t(s))) * 1e9)};
  ::nanosleep(&ts, nullptr);
}

}  // namespace tavir
