/*
 * Keeps keys in arrival order and judges a repeat's age only in take, so empty() may be false
 * although the next take finds nothing.
 */
#include "platform/real/key_queue.h"

#include <algorithm>

namespace tavir {

void KeyQueue::push(std::string key, int physical, bool repeat, std::uint64_t now_ms) {
  keys_.push_back({std::move(key), physical, repeat, now_ms});
}

void KeyQueue::release(int physical) {
  keys_.erase(std::remove_if(keys_.begin(), keys_.end(),
                             [physical](const Waiting& w) { return w.repeat && w.physical == physical; }),
              keys_.end());
}

bool KeyQueue::take(std::uint64_t now_ms, std::string& key) {
  while (!keys_.empty()) {
    Waiting front = std::move(keys_.front());
    keys_.pop_front();
    // A repeat pushed at 40 is still taken at 160 but dropped at 161; first presses skip the test.
    if (front.repeat && now_ms - front.at_ms > kFrameMs) continue;  // stale
    key = std::move(front.key);
    return true;
  }
  return false;
}

}  // namespace tavir
