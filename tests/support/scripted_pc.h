// A test machine whose user acts while the program waits: every keyboard poll
// first runs the next step of a script (type a key, move or press the mouse,
// look at the screen), so a test can see what the screen shows between polls.
//
//   ScriptedPc pc;
//   pc.then([](ScriptedPc& m) { m.push_key("a"); });  // typed at the 1st poll
//   pc.then(look_at_the_screen);                       // the 2nd poll
//
// hold_until_shift_read(): the steps start only once the program has read the
// shift state (the line editor does so after discarding the keys typed ahead).
#pragma once

#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/emu/mouse_driver.h"
#include "platform/emu/vga.h"
#include "platform/test/test_platform.h"
#include "core/program_state.h"

namespace tavir::test {

class ScriptedPc : public TestPlatform {
 public:
  using Step = std::function<void(ScriptedPc&)>;

  void then(Step step) { steps_.push_back(std::move(step)); }
  // One step per key: each is typed at its own poll.
  void type_keys(const std::vector<std::string>& keys) {
    for (const std::string& key : keys) then([key](ScriptedPc& m) { m.push_key(key); });
  }
  void hold_until_shift_read() { running_ = false; }
  int polls() const { return polls_; }
  std::size_t steps_left() const { return steps_.size(); }

  std::string poll_key() override {
    // A wait that outlives its script by far would never end: fail instead.
    if (++polls_ > kMaxPolls) throw std::runtime_error("the program polls on and on");
    if (running_ && !steps_.empty()) {
      Step step = std::move(steps_.front());
      steps_.pop_front();
      step(*this);
    }
    return TestPlatform::poll_key();
  }
  std::uint8_t shift_state() override {
    running_ = true;
    return TestPlatform::shift_state();
  }

 private:
  static constexpr int kMaxPolls = 10000;
  std::deque<Step> steps_;
  bool running_ = true;
  int polls_ = 0;
};

// The machine in a video mode, with or without a mouse.
struct Machine {
  explicit Machine(int mode, bool with_mouse = true) {
    state.pc = &pc;
    pc.vga().set_mode(mode);
    if (with_mouse) {
      pc.mouse().set_installed(true);
      state.mouse_present = std::int16_t(pc.mouse().reset());
    }
  }

  ScriptedPc pc;
  ProgramState state;
};

}  // namespace tavir::test
