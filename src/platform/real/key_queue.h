// KeyQueue: the keys the window has read and the program has not taken yet,
// with the rule for held keys. A key held down repeats (the desktop sends a
// press again and again); a repeat is only worth taking while the key is
// still down and the program keeps up with it:
//  - releasing the key drops its repeats that still wait;
//  - a repeat that has waited longer than a frame (kFrameMs) is dropped when
//    the program comes for a key. The program's frame is one step of its
//    waits: an unanswered poll pauses 0.1 s (the blinking cursor's phase),
//    so a repeat that came just after a poll waits that long for the next.
// So a list or a view stops when the key is released, however slowly it
// draws. A new press, every key typed without holding it, is never dropped.
// Pure code (no SDL), built into the window module and into the tests.
//
// Example (PgDn held while the program is busy, then released; 78 is its
// physical key, SDL's scancode of PageDown):
//   const std::string pg_dn = extended_key(kScanPageDown);  // "\0Q"
//   queue.push(pg_dn, 78, false, 0);     // taken at once
//   queue.push(pg_dn, 78, true, 40);     // waits
//   queue.push(pg_dn, 78, true, 80);     // waits
//   queue.release(78);                   // both go
//   queue.take(100, key) == false
#pragma once

#include <cstdint>
#include <deque>
#include <string>

namespace tavir {

class KeyQueue {
 public:
  static constexpr std::uint64_t kFrameMs = 120;  // one step of the waits (100 ms) and the time to draw

  // `physical` names the key on the keyboard (its scancode); `repeat`: the
  // desktop's repeat of a held key; `now_ms`: a monotonic clock.
  void push(std::string key, int physical, bool repeat, std::uint64_t now_ms);
  void release(int physical);
  // The next key to take, if any.
  bool take(std::uint64_t now_ms, std::string& key);
  bool empty() const { return keys_.empty(); }

 private:
  struct Waiting {
    std::string key;
    int physical = 0;
    bool repeat = false;
    std::uint64_t at_ms = 0;
  };
  std::deque<Waiting> keys_;
};

}  // namespace tavir
