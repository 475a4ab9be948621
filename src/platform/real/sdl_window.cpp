#include "platform/real/sdl_window.h"

#include <SDL.h>
#include <fcntl.h>
#include <iconv.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <type_traits>
#include <vector>
#include <string_view>

namespace tavir {
namespace {

constexpr double kTickSeconds = 0.0549;       // one tick of the PC clock
constexpr double kCursorHalfPeriod = 0.267;   // the text cursor's blink
constexpr int kSampleRate = 44100;

[[noreturn]] void no_window(const std::string& why) { throw NoWindow{why}; }

// Runs `f` with standard error sent to /dev/null: audio and display
// libraries print screens of messages when they find no device.
template <typename F>
auto quietly(F f) {
  std::fflush(stderr);
  const int saved = ::dup(STDERR_FILENO);
  const int null = ::open("/dev/null", O_WRONLY);
  if (saved >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
  if (null >= 0) ::close(null);
  auto result = f();
  std::fflush(stderr);
  if (saved >= 0) {
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
  }
  return result;
}

// Starts SDL's video on a real display only (see the header).
void start_video() {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // Ctrl+C stays the terminal's
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  const char* user_driver = std::getenv("SDL_VIDEODRIVER");
  if (user_driver != nullptr && *user_driver != '\0') {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
      no_window(std::string("SDL_VIDEODRIVER=") + user_driver + ": " + SDL_GetError());
    return;
  }
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const bool has_display = display != nullptr && *display != '\0';
  const bool has_wayland = wayland != nullptr && *wayland != '\0';
  if (!has_display && !has_wayland) no_window("no display (DISPLAY is not set)");
  for (const char* driver : {"wayland", "x11"}) {
    if (std::string_view(driver) == "wayland" && !has_wayland) continue;
    if (std::string_view(driver) == "x11" && !has_display) continue;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
    // Quietly: the display libraries explain their failures on standard error.
    if (quietly([] { return SDL_InitSubSystem(SDL_INIT_VIDEO); }) == 0) return;
  }
  std::string why = "no display (cannot reach";
  if (has_wayland) why += std::string(" WAYLAND_DISPLAY=") + wayland;
  if (has_display) why += std::string(" DISPLAY=") + display;
  no_window(why + ")");
}

// PC scan codes of the extended keys, by physical key.
struct ExtendedKey {
  SDL_Scancode host;
  std::uint8_t scan;
};
constexpr ExtendedKey kExtendedKeys[] = {
    {SDL_SCANCODE_UP, 72},     {SDL_SCANCODE_DOWN, 80},     {SDL_SCANCODE_LEFT, 75},
    {SDL_SCANCODE_RIGHT, 77},  {SDL_SCANCODE_HOME, 71},     {SDL_SCANCODE_END, 79},
    {SDL_SCANCODE_PAGEUP, 73}, {SDL_SCANCODE_PAGEDOWN, 81}, {SDL_SCANCODE_INSERT, 82},
    {SDL_SCANCODE_DELETE, 83}, {SDL_SCANCODE_F1, 59},       {SDL_SCANCODE_F2, 60},
    {SDL_SCANCODE_F3, 61},     {SDL_SCANCODE_F4, 62},       {SDL_SCANCODE_F5, 63},
    {SDL_SCANCODE_F6, 64},     {SDL_SCANCODE_F7, 65},       {SDL_SCANCODE_F8, 66},
    {SDL_SCANCODE_F9, 67},     {SDL_SCANCODE_F10, 68},
    // The keypad with Num Lock off.
    {SDL_SCANCODE_KP_8, 72},   {SDL_SCANCODE_KP_2, 80},     {SDL_SCANCODE_KP_4, 75},
    {SDL_SCANCODE_KP_6, 77},   {SDL_SCANCODE_KP_7, 71},     {SDL_SCANCODE_KP_1, 79},
    {SDL_SCANCODE_KP_9, 73},   {SDL_SCANCODE_KP_3, 81},     {SDL_SCANCODE_KP_0, 82},
    {SDL_SCANCODE_KP_PERIOD, 83},
};

// The part of a display free for windows (the picture's own size when the
// display cannot tell).
SDL_Rect usable_area(int display, int w, int h) {
  SDL_Rect area{0, 0, w, h};
  if (SDL_GetDisplayUsableBounds(display, &area) != 0) area = SDL_Rect{0, 0, w, h};
  return area;
}

// The largest whole scale at which the picture fits, at least 1.
int scale_for(const SDL_Rect& area, int w, int h) {
  return std::max(1, std::min(area.w / w, area.h / h));
}

bool is_keypad(SDL_Scancode sc) { return sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_PERIOD; }

}  // namespace

SdlWindow::SdlWindow(WindowScreen& screen) : screen_(screen) {
  start_video();
  to_cp866_ = iconv_open("IBM866", "UTF-8");
  // Created at its final size: a window manager may place it only once.
  int w = 0, h = 0;
  screen_.render(false, w, h);
  const SDL_Rect area = usable_area(0, w, h);
  scale_ = scale_for(area, w, h);
  window_ = SDL_CreateWindow("TAVIR", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w * scale_,
                             h * scale_, SDL_WINDOW_SHOWN);
  if (window_ == nullptr) {
    const std::string why = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    no_window(why);
  }
  SDL_StartTextInput();
  present(true);
}

SdlWindow::~SdlWindow() {
  if (audio_ > 0) SDL_CloseAudioDevice(SDL_AudioDeviceID(audio_));
  if (scaled_ != nullptr) SDL_FreeSurface(scaled_);
  SDL_DestroyWindow(window_);
  // SDL itself stays initialised: the window lives until the program ends
  // anyway, and SDL_Quit unloads the X11 libraries, leaving their last
  // allocations as leaks no checker can attribute.
  if (to_cp866_ != reinterpret_cast<void*>(-1) && to_cp866_ != nullptr)
    iconv_close(static_cast<iconv_t>(to_cp866_));
}

void SdlWindow::pump() {
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) handle(event);
  present(false);
}

void SdlWindow::wait(double seconds) {
  SDL_Event event;
  if (SDL_WaitEventTimeout(&event, std::max(1, int(seconds * 1000))) != 0) handle(event);
  pump();
}

int SdlWindow::take_key(char (&key)[2]) {
  if (keys_.empty()) return 0;
  const std::string& front = keys_.front();
  const int length = int(std::min(front.size(), sizeof key));
  std::memcpy(key, front.data(), std::size_t(length));
  keys_.pop_front();
  return length;
}

bool SdlWindow::take_hot_key() {
  if (hot_keys_ == 0) return false;
  --hot_keys_;
  return true;
}

std::uint8_t SdlWindow::shift_state() const {
  std::uint8_t state = 0;
  if (scroll_lock_) state |= 16;
  if (insert_) state |= 128;
  if (SDL_GetModState() & KMOD_ALT) state |= 8;
  return state;
}

void SdlWindow::handle(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT: ++hot_keys_; break;
    case SDL_KEYDOWN: key_down(event); break;
    case SDL_TEXTINPUT: text_input(event.text.text); break;
    case SDL_MOUSEMOTION: pointer_to(event.motion.x, event.motion.y); break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: pointer_to(event.button.x, event.button.y); break;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
          event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
        present(true);
      break;
    default: break;
  }
}

void SdlWindow::key_down(const SDL_Event& event) {
  const SDL_Scancode sc = event.key.keysym.scancode;
  const Uint16 mod = event.key.keysym.mod;
  alt_chord_ = (mod & KMOD_ALT) != 0;
  if (alt_chord_) {
    if (sc == SDL_SCANCODE_X && event.key.repeat == 0) ++hot_keys_;
    return;
  }
  auto extended = [this](std::uint8_t scan) { keys_.push_back(std::string{'\0', char(scan)}); };
  switch (sc) {
    case SDL_SCANCODE_SCROLLLOCK:
      if (event.key.repeat == 0) scroll_lock_ = !scroll_lock_;
      return;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: keys_.push_back((mod & KMOD_CTRL) ? "\n" : "\r"); return;
    case SDL_SCANCODE_ESCAPE: keys_.push_back("\x1b"); return;
    case SDL_SCANCODE_BACKSPACE: keys_.push_back("\b"); return;
    case SDL_SCANCODE_TAB: keys_.push_back("\t"); return;
    default: break;
  }
  // With Num Lock on the keypad types digits (as text input).
  if (is_keypad(sc) && (mod & KMOD_NUM)) return;
  for (const ExtendedKey& k : kExtendedKeys) {
    if (k.host != sc) continue;
    if (k.scan == 82) {  // Insert: the keyboard's toggle, and a key; held, it does not repeat
      if (event.key.repeat != 0) return;
      insert_ = !insert_;
    }
    extended(k.scan);
    return;
  }
}

void SdlWindow::text_input(const char* utf8) {
  if (alt_chord_) {  // the text of an Alt chord
    alt_chord_ = false;
    return;
  }
  if (to_cp866_ == reinterpret_cast<void*>(-1) || to_cp866_ == nullptr) return;
  // One character at a time, so that one without a place in code page 866
  // drops alone.
  const std::string_view text(utf8);
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len = 1;
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    if (lead >= 0xf0) len = 4;
    else if (lead >= 0xe0) len = 3;
    else if (lead >= 0xc0) len = 2;
    len = std::min(len, text.size() - i);
    std::string in(text.substr(i, len));
    i += len;
    char out[8];
    char* in_ptr = in.data();
    char* out_ptr = out;
    std::size_t in_left = in.size(), out_left = sizeof out;
    iconv(static_cast<iconv_t>(to_cp866_), nullptr, nullptr, nullptr, nullptr);
    if (iconv(static_cast<iconv_t>(to_cp866_), &in_ptr, &in_left, &out_ptr, &out_left) ==
            std::size_t(-1) ||
        out_ptr - out != 1)
      continue;
    keys_.push_back(std::string(1, out[0]));
  }
}

// The host pointer over the window, in driver coordinates.
void SdlWindow::pointer_to(int window_x, int window_y) {
  const int px = std::clamp(window_x / scale_, 0, pic_w_ - 1);
  const int py = std::clamp(window_y / scale_, 0, pic_h_ - 1);
  const Uint32 buttons = SDL_GetMouseState(nullptr, nullptr);
  screen_.pointer_at(px, py,
                     ((buttons & SDL_BUTTON_LMASK) ? 1 : 0) | ((buttons & SDL_BUTTON_RMASK) ? 2 : 0));
}

void SdlWindow::fit_window(int w, int h) {
  const SDL_Rect usable = usable_area(std::max(SDL_GetWindowDisplayIndex(window_), 0), w, h);
  const int scale = scale_for(usable, w, h);
  if (scale != scale_ || w != pic_w_ || h != pic_h_) {
    SDL_SetWindowSize(window_, w * scale, h * scale);
    SDL_SetWindowPosition(window_, usable.x + std::max(0, (usable.w - w * scale) / 2),
                          usable.y + std::max(0, (usable.h - h * scale) / 2));
  }
  scale_ = scale;
  pic_w_ = w;
  pic_h_ = h;
  if (scaled_ != nullptr) SDL_FreeSurface(scaled_);
  scaled_ = SDL_CreateRGBSurfaceWithFormat(0, w * scale_, h * scale_, 32, SDL_PIXELFORMAT_ARGB8888);
}

void SdlWindow::present(bool force) {
  const double now = double(SDL_GetTicks64()) / 1000.0;
  const bool cursor_on = !screen_.graphics() && std::fmod(now, 2 * kCursorHalfPeriod) < kCursorHalfPeriod;
  if (!screen_.note_changes(cursor_on) && !force) return;

  int w = 0, h = 0;
  const std::uint32_t* picture = screen_.render(cursor_on, w, h);
  if (w != pic_w_ || h != pic_h_ || scaled_ == nullptr) fit_window(w, h);
  if (scaled_ == nullptr) return;

  SDL_LockSurface(scaled_);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(scaled_->pixels) +
                                                 std::ptrdiff_t(y) * scale_ * scaled_->pitch);
    for (int x = 0; x < w; ++x)
      std::fill_n(row + x * scale_, scale_, 0xff000000u | picture[std::size_t(y) * std::size_t(w) + std::size_t(x)]);
    for (int copy = 1; copy < scale_; ++copy)
      std::memcpy(reinterpret_cast<std::uint8_t*>(row) + std::ptrdiff_t(copy) * scaled_->pitch, row,
                  std::size_t(w) * std::size_t(scale_) * 4);
  }
  SDL_UnlockSurface(scaled_);
  SDL_Surface* target = SDL_GetWindowSurface(window_);
  if (target == nullptr) return;
  SDL_BlitSurface(scaled_, nullptr, target, nullptr);
  SDL_UpdateWindowSurface(window_);
}

bool SdlWindow::open_audio() {
  if (audio_ >= 0) return audio_ > 0;
  audio_ = quietly([] {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return -1LL;
    SDL_AudioSpec want{};
    want.freq = kSampleRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 1024;
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    return device == 0 ? 0LL : (long long)device;
  });
  if (audio_ < 0) audio_ = 0;
  if (audio_ > 0) SDL_PauseAudioDevice(SDL_AudioDeviceID(audio_), 0);
  return audio_ > 0;
}

void SdlWindow::tone(int frequency_hz, int ticks) {
  if (frequency_hz <= 0 || ticks <= 0 || !open_audio()) return;
  const SDL_AudioDeviceID device = SDL_AudioDeviceID(audio_);
  if (SDL_GetQueuedAudioSize(device) > std::uint32_t(kSampleRate) * 2 * 2) return;  // 2 s waiting
  const int samples = int(std::min(ticks, 200) * kTickSeconds * kSampleRate);
  const double half_period = kSampleRate / (2.0 * frequency_hz);
  std::vector<std::int16_t> wave(static_cast<std::size_t>(samples));
  for (int i = 0; i < samples; ++i) wave[std::size_t(i)] = (int(i / half_period) % 2) ? -3000 : 3000;
  SDL_QueueAudio(device, wave.data(), std::uint32_t(wave.size() * sizeof(std::int16_t)));
}

}  // namespace tavir

namespace {

void copy_error(const char* why, char* error, std::size_t error_size) {
  if (error == nullptr || error_size == 0) return;
  std::snprintf(error, error_size, "%s", why);
}

}  // namespace

// The module's factory (window.h): nothing thrown here leaves the module.
extern "C" __attribute__((visibility("default"))) tavir::Window* tavir_open_window(
    int version, tavir::WindowScreen* screen, char* error, std::size_t error_size) noexcept {
  if (version != tavir::kWindowInterfaceVersion) {
    char why[96];
    std::snprintf(why, sizeof why, "%s speaks window interface %d, not %d", tavir::kWindowModule,
                  tavir::kWindowInterfaceVersion, version);
    copy_error(why, error, error_size);
    return nullptr;
  }
  if (screen == nullptr) {
    copy_error("no screen to show", error, error_size);
    return nullptr;
  }
  try {
    return new tavir::SdlWindow(*screen);
  } catch (const tavir::NoWindow& e) {
    copy_error(e.why.c_str(), error, error_size);
  } catch (const std::exception& e) {
    copy_error(e.what(), error, error_size);
  } catch (...) {
    copy_error("unexpected failure", error, error_size);
  }
  return nullptr;
}

static_assert(std::is_same_v<decltype(tavir_open_window), tavir::OpenWindowFn>);
