#include "platform/real/sdl_window.h"

#include <SDL.h>
#include <fcntl.h>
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

#include "platform/real/key_queue.h"
#include "platform/real/picture_scale.h"
#include "platform/text/cp866.h"
#include "platform/text/scan_codes.h"

namespace tavir {
namespace {

constexpr double kTickSeconds = 0.0549;       // one tick of the PC clock
constexpr double kCursorHalfPeriod = 0.267;   // the text cursor's blink
constexpr int kSampleRate = 44100;
// Every mode fills the same 4:3 area, the shape of the monitor the adapter
// drove; the window's size is a whole multiple of this.
constexpr int kBaseWidth = 640, kBaseHeight = 480;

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
    {SDL_SCANCODE_UP, kScanUp},           {SDL_SCANCODE_DOWN, kScanDown},
    {SDL_SCANCODE_LEFT, kScanLeft},       {SDL_SCANCODE_RIGHT, kScanRight},
    {SDL_SCANCODE_HOME, kScanHome},       {SDL_SCANCODE_END, kScanEnd},
    {SDL_SCANCODE_PAGEUP, kScanPageUp},   {SDL_SCANCODE_PAGEDOWN, kScanPageDown},
    {SDL_SCANCODE_INSERT, kScanInsert},   {SDL_SCANCODE_DELETE, kScanDelete},
    {SDL_SCANCODE_F1, function_key_scan(1)}, {SDL_SCANCODE_F2, function_key_scan(2)},
    {SDL_SCANCODE_F3, function_key_scan(3)}, {SDL_SCANCODE_F4, function_key_scan(4)},
    {SDL_SCANCODE_F5, function_key_scan(5)}, {SDL_SCANCODE_F6, function_key_scan(6)},
    {SDL_SCANCODE_F7, function_key_scan(7)}, {SDL_SCANCODE_F8, function_key_scan(8)},
    {SDL_SCANCODE_F9, function_key_scan(9)}, {SDL_SCANCODE_F10, function_key_scan(10)},
    // The keypad with Num Lock off.
    {SDL_SCANCODE_KP_8, kScanUp},         {SDL_SCANCODE_KP_2, kScanDown},
    {SDL_SCANCODE_KP_4, kScanLeft},       {SDL_SCANCODE_KP_6, kScanRight},
    {SDL_SCANCODE_KP_7, kScanHome},       {SDL_SCANCODE_KP_1, kScanEnd},
    {SDL_SCANCODE_KP_9, kScanPageUp},     {SDL_SCANCODE_KP_3, kScanPageDown},
    {SDL_SCANCODE_KP_0, kScanInsert},     {SDL_SCANCODE_KP_PERIOD, kScanDelete},
};

// The part of a display free for windows (640 x 480 when the display cannot
// tell).
SDL_Rect usable_area(int display) {
  SDL_Rect area{0, 0, kBaseWidth, kBaseHeight};
  if (SDL_GetDisplayUsableBounds(display, &area) != 0) area = SDL_Rect{0, 0, kBaseWidth, kBaseHeight};
  return area;
}

// The largest whole multiple of 640 x 480 within w x h, at least 1.
int whole_multiple(int w, int h) { return std::max(1, std::min(w / kBaseWidth, h / kBaseHeight)); }

bool is_keypad(SDL_Scancode sc) { return sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_PERIOD; }

}  // namespace

SdlWindow::SdlWindow(WindowScreen& screen) : screen_(screen) {
  start_video();
  // On X11 the picture goes to the server as an image of its own (shared
  // memory), rectangle by rectangle. SDL would otherwise draw it as an
  // OpenGL texture, the whole window every time, which without a graphics
  // card (a virtual machine, a remote display) is a software renderer with a
  // thread per core. SDL_FRAMEBUFFER_ACCELERATION in the environment still wins.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver != nullptr && std::string_view(driver) == "x11")
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // One size for the whole session, whatever the modes: the program never
  // resizes the window, only the user does.
  const SDL_Rect usable = usable_area(0);
  const int k = whole_multiple(usable.w, usable.h);
  window_ = SDL_CreateWindow("TAVIR", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, k * kBaseWidth,
                             k * kBaseHeight, SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
  if (window_ == nullptr) {
    const std::string why = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    no_window(why);
  }
  SDL_SetWindowMinimumSize(window_, kBaseWidth / 4, kBaseHeight / 4);
  SDL_StartTextInput();
  present();
}

SdlWindow::~SdlWindow() {
  if (audio_ > 0) SDL_CloseAudioDevice(SDL_AudioDeviceID(audio_));
  if (canvas_ != nullptr) SDL_FreeSurface(canvas_);
  SDL_DestroyWindow(window_);
  // SDL itself stays initialised: the window lives until the program ends
  // anyway, and SDL_Quit unloads the X11 libraries, leaving their last
  // allocations as leaks no checker can attribute.
}

// A change of the buttons waits until the program has read the one before
// (for at most kButtonHoldMs), and the events behind it wait with it: the
// program sees a press even when its release came in the same burst (a quick
// click, a touchpad tap), at the place where it was pressed.
namespace {
constexpr Uint64 kButtonHoldMs = 250;
bool is_button(const SDL_Event& event) {
  return event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP;
}
}  // namespace

bool SdlWindow::button_may_change() {
  if (screen_.buttons_seen() || SDL_GetTicks64() - button_changed_ms_ >= kButtonHoldMs) return true;
  return false;
}

void SdlWindow::pump() {
  if (held_) {
    if (!button_may_change()) {
      present();
      return;
    }
    handle(*held_);
    held_.reset();
  }
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) {
    if (is_button(event) && !button_may_change()) {
      held_ = event;
      break;
    }
    handle(event);
  }
  present();
}

void SdlWindow::wait(double seconds) {
  if (!screen_.graphics()) {  // wake for the text cursor's next blink
    const double now = double(SDL_GetTicks64()) / 1000.0;
    const double next = (std::floor(now / kCursorHalfPeriod) + 1) * kCursorHalfPeriod;
    seconds = std::min(seconds, next - now);
  }
  SDL_Event event;
  if (!held_ && SDL_WaitEventTimeout(&event, std::max(1, int(std::ceil(seconds * 1000)))) != 0) {
    if (is_button(event) && !button_may_change()) {
      held_ = event;
    } else {
      handle(event);
    }
  }
  pump();
}

int SdlWindow::take_key(char (&key)[2]) {
  std::string next;
  if (!keys_.take(SDL_GetTicks64(), next)) return 0;
  const int length = int(std::min(next.size(), sizeof key));
  std::memcpy(key, next.data(), std::size_t(length));
  return length;
}

void SdlWindow::push_key(std::string key, SDL_Scancode physical, bool repeat) {
  keys_.push(std::move(key), int(physical), repeat, SDL_GetTicks64());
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

bool SdlWindow::handle(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT: ++hot_keys_; break;
    case SDL_KEYDOWN: key_down(event); break;
    case SDL_KEYUP: keys_.release(int(event.key.keysym.scancode)); break;
    case SDL_TEXTINPUT: text_input(event.text.text); break;
    case SDL_MOUSEMOTION: pointer_to(event.motion.x, event.motion.y); break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      const int bit = event.button.button == SDL_BUTTON_LEFT ? 1 : event.button.button == SDL_BUTTON_RIGHT ? 2 : 0;
      if (bit == 0) break;
      buttons_ = event.type == SDL_MOUSEBUTTONDOWN ? buttons_ | bit : buttons_ & ~bit;
      button_changed_ms_ = SDL_GetTicks64();
      pointer_to(event.button.x, event.button.y);
      return true;
    }
    case SDL_MOUSEWHEEL:  // SDL: positive away from the user, as the desktop has it set
      if (event.wheel.y != 0) screen_.wheel_turned(-event.wheel.y);
      break;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) relayout_ = true;
      if (event.window.event == SDL_WINDOWEVENT_EXPOSED) redraw_ = true;
      break;
    default: break;
  }
  return false;
}

void SdlWindow::key_down(const SDL_Event& event) {
  const SDL_Scancode sc = event.key.keysym.scancode;
  const Uint16 mod = event.key.keysym.mod;
  const bool repeat = event.key.repeat != 0;
  text_key_ = sc;  // the text input that follows comes from this key
  text_repeat_ = repeat;
  alt_chord_ = (mod & KMOD_ALT) != 0;
  if (alt_chord_) {
    if (sc == SDL_SCANCODE_X && event.key.repeat == 0) ++hot_keys_;
    if ((sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER) && event.key.repeat == 0)
      toggle_full_screen();
    return;
  }
  switch (sc) {
    case SDL_SCANCODE_SCROLLLOCK:
      if (event.key.repeat == 0) scroll_lock_ = !scroll_lock_;
      return;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: push_key((mod & KMOD_CTRL) ? "\n" : "\r", sc, repeat); return;
    case SDL_SCANCODE_ESCAPE: push_key("\x1b", sc, repeat); return;
    case SDL_SCANCODE_BACKSPACE: push_key("\b", sc, repeat); return;
    case SDL_SCANCODE_TAB: push_key("\t", sc, repeat); return;
    default: break;
  }
  // With Num Lock on the keypad types digits (as text input).
  if (is_keypad(sc) && (mod & KMOD_NUM)) return;
  for (const ExtendedKey& k : kExtendedKeys) {
    if (k.host != sc) continue;
    if (k.scan == kScanInsert) {  // Insert: the keyboard's toggle, and a key; held, it does not repeat
      if (event.key.repeat != 0) return;
      insert_ = !insert_;
    }
    push_key(extended_key(k.scan), sc, repeat);
    return;
  }
}

void SdlWindow::text_input(const char* utf8) {
  if (alt_chord_) {  // the text of an Alt chord
    alt_chord_ = false;
    return;
  }
  // A character without a place in code page 866 drops alone. Held, the
  // key's text repeats as the key does.
  for (const char c : utf8_to_cp866(utf8, kDropUnknown)) push_key(std::string(1, c), text_key_, text_repeat_);
  text_repeat_ = false;
}

// The host pointer over the window, in picture pixels.
void SdlWindow::pointer_to(int window_x, int window_y) {
  if (shown_w_ == 0 || area_.w <= 0 || area_.h <= 0) return;
  const auto picture = [](int at, int start, int length, int size) {
    return std::clamp(int(std::int64_t(at - start) * size / length), 0, size - 1);
  };
  const int px = picture(window_x, area_.x, area_.w, shown_w_);
  const int py = picture(window_y, area_.y, area_.h, shown_h_);
  screen_.pointer_at(px, py, buttons_);
}

void SdlWindow::toggle_full_screen() {
  const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
  SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  relayout_ = true;  // the size-changed event follows, when the display allows it
}

// Places the picture area in the window at its present size; the canvas
// takes the window's size, black outside the area.
bool SdlWindow::lay_out() {
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  if (w <= 0 || h <= 0) return false;
  if (canvas_ == nullptr || canvas_->w != w || canvas_->h != h) {
    if (canvas_ != nullptr) SDL_FreeSurface(canvas_);
    canvas_ = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (canvas_ == nullptr) return false;
  }
  const Area area = picture_area(w, h);
  area_ = SDL_Rect{area.x, area.y, area.w, area.h};
  SDL_FillRect(canvas_, nullptr, 0xff000000u);
  shown_w_ = 0;  // laid out again for the next picture
  return true;
}

// Draws the window pixels that picture columns x0..x1 - 1 of rows
// y0..y1 - 1 show in onto the canvas; returns them.
SDL_Rect SdlWindow::draw(const std::uint32_t* picture, int x0, int y0, int x1, int y1) {
  const Span span = scale_.reach(x0, y0, x1, y1);
  scale_.draw(picture, span, static_cast<std::uint32_t*>(canvas_->pixels), canvas_->pitch);
  return SDL_Rect{span.x0, span.y0, span.x1 - span.x0, span.y1 - span.y0};
}

// Shows the picture when it changed, or when the window needs it again.
// Only the part that differs from what is shown is scaled and sent, so a
// blinking cursor costs a cell, not a frame.
void SdlWindow::present() {
  const double now = double(SDL_GetTicks64()) / 1000.0;
  const bool cursor_on = !screen_.graphics() && std::fmod(now, 2 * kCursorHalfPeriod) < kCursorHalfPeriod;
  const bool changed = screen_.note_changes(cursor_on);
  if (!changed && !relayout_ && !redraw_) return;
  if (relayout_ || canvas_ == nullptr) {
    if (!lay_out()) return;
    relayout_ = false;
  }
  SDL_Surface* target = SDL_GetWindowSurface(window_);
  if (target == nullptr) return;

  int w = 0, h = 0;
  const std::uint32_t* picture = screen_.render(cursor_on, w, h);
  const std::size_t pixels = std::size_t(w) * std::size_t(h);
  SDL_Rect dirty{0, 0, target->w, target->h};  // the window pixels to send
  if (w != shown_w_ || h != shown_h_) {
    shown_w_ = w;
    shown_h_ = h;
    scale_.lay_out(w, h, Area{area_.x, area_.y, area_.w, area_.h});
    draw(picture, 0, 0, w, h);
  } else {
    int y0 = 0, y1 = h, x0 = w, x1 = 0;
    const auto row_differs = [&](int y) {
      return std::memcmp(picture + std::size_t(y) * std::size_t(w),
                         shown_.data() + std::size_t(y) * std::size_t(w), std::size_t(w) * 4) != 0;
    };
    while (y0 < h && !row_differs(y0)) ++y0;
    while (y1 > y0 && !row_differs(y1 - 1)) --y1;
    for (int y = y0; y < y1; ++y) {
      const std::uint32_t* now_row = picture + std::size_t(y) * std::size_t(w);
      const std::uint32_t* was_row = shown_.data() + std::size_t(y) * std::size_t(w);
      int a = 0, b = w;
      while (a < x0 && now_row[a] == was_row[a]) ++a;
      while (b > std::max(x1, a) && now_row[b - 1] == was_row[b - 1]) --b;
      x0 = std::min(x0, a);
      x1 = std::max(x1, b);
    }
    if (x0 < x1) {
      const SDL_Rect drawn = draw(picture, x0, y0, x1, y1);
      if (!redraw_) dirty = drawn;
    } else if (!redraw_) {
      return;  // the same pixels (a pointer moved over nothing, or drawn back)
    }
  }
  shown_.assign(picture, picture + pixels);
  redraw_ = false;
  SDL_BlitSurface(canvas_, &dirty, target, &dirty);
  SDL_UpdateWindowSurfaceRects(window_, &dirty, 1);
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
