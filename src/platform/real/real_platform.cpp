#include "platform/real/real_platform.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/host/available_cpus.h"
#include "platform/host/open_file_room.h"
#include "platform/host/host_fs.h"
#include "platform/host/host_keyboard.h"
#include "platform/real/window.h"
#include "platform/text/dos_masks.h"

#if defined(__SANITIZE_ADDRESS__)
// SDL's video start-up (in the window module) connects to D-Bus, whose
// library keeps a buffer that it never frees when no session bus exists: not
// ours to fix. The executable holds these, where the leak checker finds them.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

namespace tavir {

// The adapter's picture and the mouse driver, as the window sees them.
class VgaScreen final : public WindowScreen {
 public:
  VgaScreen(Vga& vga, MouseDriver& mouse) : vga_(vga), mouse_(mouse) {}

  bool graphics() const override { return vga_.graphics(); }

  bool note_changes(bool cursor_on) override {
    std::vector<std::uint32_t> pointer = {std::uint32_t(mouse_.x()), std::uint32_t(mouse_.y()),
                                          std::uint32_t(mouse_.visible() && mouse_.installed()),
                                          std::uint32_t(mouse_.hot_x()), std::uint32_t(mouse_.hot_y()),
                                          mouse_.text_screen_mask(), mouse_.text_pointer_mask()};
    pointer.insert(pointer.end(), mouse_.graphics_masks().begin(), mouse_.graphics_masks().end());
    const bool changed = vga_.generation() != shown_generation_ || pointer != shown_pointer_ ||
                         cursor_on != shown_cursor_on_;
    shown_generation_ = vga_.generation();
    shown_pointer_ = std::move(pointer);
    shown_cursor_on_ = cursor_on;
    return changed;
  }

  const std::uint32_t* render(bool cursor_on, int& w, int& h) override {
    vga_.render(picture_, w, h, cursor_on);
    mouse_.draw_pointer(vga_, picture_, w, h);
    return picture_.data();
  }

  // Graphics pixels in a graphics mode; 8 per text cell in text mode.
  void pointer_at(int x, int y, int buttons) override {
    if (vga_.graphics()) {
      mouse_.move_to(x, y);
    } else {
      mouse_.move_to(x / 8 * 8, y / vga_.font_rows() * 8);
    }
    mouse_.set_buttons(buttons);
  }
  void wheel_turned(int steps) override { mouse_.turn_wheel(steps); }
  bool buttons_seen() const override { return mouse_.buttons_seen(); }

 private:
  Vga& vga_;
  MouseDriver& mouse_;
  std::vector<std::uint32_t> picture_;
  std::uint64_t shown_generation_ = ~std::uint64_t(0);
  std::vector<std::uint32_t> shown_pointer_;  // position, visibility and shape
  bool shown_cursor_on_ = false;
};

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

// A closed reader of standard output cannot end the run (SIGPIPE), and a
// write past the file size limit fails with its error, which the run
// reports, instead of ending it with a half-made file (SIGXFSZ).
bool prepare_process() {
  open_standard_descriptors();
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  return true;
}

// Standard output and standard error are one terminal (the same device).
bool one_terminal(int a, int b) {
  struct stat sa, sb;
  return ::isatty(a) == 1 && ::isatty(b) == 1 && ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 &&
         sa.st_rdev == sb.st_rdev;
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

[[noreturn]] void no_window(const std::string& why) {
  std::fprintf(stderr, "tavir: cannot open a window: %s\n", why.c_str());
  std::fflush(stderr);
  throw PlatformStop{1};
}

// Where the window module may be, in order: next to the executable, in
// ../lib/tavir/ from there (an installed program), in the install directory
// the program was built for.
std::vector<std::string> module_candidates() {
  std::vector<std::string> dirs;
  char exe[4096];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    const std::string path(exe, std::size_t(n));
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
      const std::string dir = path.substr(0, slash + 1);
      dirs.push_back(dir);
      dirs.push_back(dir + "../lib/tavir/");
    }
  }
#ifdef TAVIR_WINDOW_MODULE_DIR
  dirs.push_back(std::string(TAVIR_WINDOW_MODULE_DIR) + "/");
#endif
  std::vector<std::string> out;
  for (const std::string& dir : dirs) out.push_back(dir + kWindowModule);
  return out;
}

// Loads the window module and opens the window, or ends the program with
// one line on standard error. The module stays loaded until the program ends.
std::unique_ptr<Window> open_window(WindowScreen& screen) {
  const std::vector<std::string> candidates = module_candidates();
  void* module = nullptr;
  for (const std::string& path : candidates) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) continue;
    module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      const char* why = ::dlerror();
      no_window(why != nullptr ? why : path + ": cannot be loaded");
    }
    break;
  }
  if (module == nullptr) {
    std::string why = std::string(kWindowModule) + " not found (looked for";
    for (std::size_t i = 0; i < candidates.size(); ++i)
      why += (i == 0 ? " " : ", ") + candidates[i];
    no_window(why + ")");
  }
  auto* open = reinterpret_cast<OpenWindowFn*>(::dlsym(module, kWindowFactory));
  if (open == nullptr) no_window(std::string(kWindowModule) + " has no " + kWindowFactory);
  char why[512] = "";
  Window* window = open(kWindowInterfaceVersion, &screen, why, sizeof why);
  if (window == nullptr) no_window(*why != '\0' ? why : "unknown failure");
  return std::unique_ptr<Window>(window);
}

// The command line of the arguments. The parser splits the line at blanks,
// so a source argument (the second) that holds one reaches it in its DOS
// form where its components exist ("holiday photo.bmp" is HOLIDA~1.BMP,
// "My Pictures/*.bmp" is MYPICT~1\*.bmp), and with kPathBlank for each blank
// left ('holiday photo 000?.bmp' stays one mask). A target needs nothing:
// it is the rest of the line. A byte kPathBlank of an argument's own is
// spelt twice in every argument, so that no file service reads it as a
// blank (spelled_for_line).
std::string command_line_of(std::vector<std::string> args, const HostFileSystem& files) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    const bool source = i == 2;
    if (source && args[i].find(' ') != std::string::npos) {
      std::string dos;
      if (files.dos_form(args[i], dos) == 0) args[i] = dos;
    }
    args[i] = spelled_for_line(args[i], source);
  }
  std::vector<const char*> pointers;
  for (const std::string& a : args) pointers.push_back(a.c_str());
  return dos_command_line(int(pointers.size()), pointers.data());
}

}  // namespace

RealPlatform::RealPlatform(int argc, char** argv)
    : prepared_(prepare_process()),
      errors_on_console_(one_terminal(STDOUT_FILENO, STDERR_FILENO)),
      files_(std::make_unique<HostFileSystem>("/", host_cwd())),
      console_(std::make_unique<HostConsole>(STDOUT_FILENO)),
      keyboard_(std::make_unique<HostKeyboard>(STDIN_FILENO, STDOUT_FILENO)),
      argv_(argv, argv + argc) {
  mouse_.set_installed(display_named());
}

RealPlatform::~RealPlatform() { window_.reset(); }

std::vector<std::string> RealPlatform::arguments() {
  return argv_.empty() ? argv_ : std::vector<std::string>(argv_.begin() + 1, argv_.end());
}

// The line of the arguments after the options, as if the program had been
// called with them alone.
std::string RealPlatform::command_line_after(std::size_t skipped) {
  std::vector<std::string> args = argv_;
  if (args.empty()) args.emplace_back();
  args.erase(args.begin() + 1, args.begin() + std::ptrdiff_t(std::min(skipped + 1, args.size())));
  return command_line_of(std::move(args), *files_);
}

std::string RealPlatform::environment(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  return value != nullptr ? value : "";
}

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

void RealPlatform::print_error_line(std::string_view text) {
  console_->flush();
  std::string line(text);
  line += '\n';
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n > 0) {
      rest.remove_prefix(std::size_t(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;  // a closed or broken standard error: the run goes on
    }
  }
}

std::string RealPlatform::finish_console() {
  console_->flush();
  const int error = console_->write_error();
  return error == 0 ? std::string() : std::string(std::strerror(error));
}

int RealPlatform::available_cpus() { return tavir::available_cpus(); }

int RealPlatform::open_file_room() { return tavir::open_file_room(); }

std::string RealPlatform::host_name(std::string_view dos_path) { return files_->host_name(dos_path); }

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

Window* RealPlatform::watch_window() {
  if (!window_ && vga_.graphics()) {
    if (!screen_) screen_ = std::make_unique<VgaScreen>(vga_, mouse_);
    console_->flush();  // what the console gathered comes before the window's own lines
    window_ = open_window(*screen_);
  }
  if (window_) window_->pump();
  return window_.get();
}

std::uint8_t RealPlatform::shift_state() {
  Window* window = watch_window();
  return window ? window->shift_state() : 128;  // Insert on
}

bool RealPlatform::take_hot_key() {
  Window* window = watch_window();
  return window ? window->take_hot_key() : false;
}

std::string RealPlatform::poll_key() {
  if (Window* window = watch_window()) {
    char key[2];
    return std::string(key, std::size_t(window->take_key(key)));
  }
  return keyboard_->poll_key();
}

bool RealPlatform::keys_may_come() { return window_ != nullptr || keyboard_->reads_keys(); }

std::string RealPlatform::wait_key() {
  console_->flush();
  if (window_) {
    for (;;) {
      std::string key = poll_key();
      if (!key.empty()) return key;
      idle(1);  // the window wakes at once for a key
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
  if (Window* window = watch_window()) {
    // The whole pause in one wait: it ends early for a host event (a key,
    // the pointer, the window), which is all that can end a pause early.
    window->wait(max_seconds > 0 ? max_seconds : 0.0005);
    return;
  }
  double s = max_seconds < 0.01 ? max_seconds : 0.01;
  if (s <= 0) s = 0.0005;
  struct timespec ts{time_t(s), long((s - double(time_t(s))) * 1e9)};
  ::nanosleep(&ts, nullptr);
}

}  // namespace tavir
