#include "platform/real/real_platform.h"

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "platform/host/host_console.h"
#include "platform/host/host_fs.h"
#include "platform/host/host_keyboard.h"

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

}  // namespace

RealPlatform::RealPlatform(int argc, char** argv)
    : prepared_(prepare_process()),
      files_(std::make_unique<HostFileSystem>("/", host_cwd())),
      console_(std::make_unique<HostConsole>(STDOUT_FILENO)),
      keyboard_(std::make_unique<HostKeyboard>(STDIN_FILENO)),
      command_line_(dos_command_line(argc, argv)) {}

RealPlatform::~RealPlatform() = default;

FileSystem& RealPlatform::files() { return *files_; }

void RealPlatform::print(std::string_view text) { console_->print(text); }
void RealPlatform::print_line(std::string_view text) { console_->print_line(text); }
void RealPlatform::cursor_to_column_1() { console_->cursor_to_column_1(); }
void RealPlatform::clear_screen() { console_->clear_screen(); }
void RealPlatform::beep() { console_->beep(); }
void RealPlatform::tone(int, int) { console_->beep(); }

std::string RealPlatform::poll_key() {
  return key_source_ != nullptr ? key_source_->poll_key() : keyboard_->poll_key();
}

std::string RealPlatform::wait_key() {
  console_->flush();
  return key_source_ != nullptr ? key_source_->wait_key() : keyboard_->wait_key();
}

std::uint8_t RealPlatform::shift_state() {
  return key_source_ != nullptr ? key_source_->shift_state() : 128;  // Insert on
}

bool RealPlatform::take_hot_key() { return key_source_ != nullptr && key_source_->take_hot_key(); }

double RealPlatform::clock_seconds() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void RealPlatform::idle(double max_seconds) {
  console_->flush();
  const double s = max_seconds < 0.01 ? max_seconds : 0.01;
  if (s <= 0) return;
  struct timespec ts{time_t(s), long((s - double(time_t(s))) * 1e9)};
  ::nanosleep(&ts, nullptr);
}

}  // namespace tavir
