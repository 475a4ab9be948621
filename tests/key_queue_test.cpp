// Held keys: scripts of presses, repeats, releases and takes against the
// keys the program gets. A repeat is taken only while the key is down and
// has not waited longer than a frame; a press is never lost.
#include "platform/real/key_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavir {
namespace {

// The queue tells keys apart by these numbers, so they must differ: a release names its key by
// number alone and has no text to match.
constexpr int kPgDn = 78, kA = 4, kB = 5;  // physical keys

// One call on the queue at a given time. Release and take leave the last members at their
// defaults, as neither passes a key in.
struct Step {
  enum Kind { press, repeat, release, take } kind;
  std::uint64_t ms;
  int physical = 0;
  std::string key = {};
};
Step press(std::uint64_t ms, int physical, std::string key) { return {Step::press, ms, physical, std::move(key)}; }
Step repeat(std::uint64_t ms, int physical, std::string key) { return {Step::repeat, ms, physical, std::move(key)}; }
Step release(std::uint64_t ms, int physical) { return {Step::release, ms, physical}; }
Step take(std::uint64_t ms) { return {Step::take, ms}; }

// Time is the ms value of each step, so nothing sleeps and the frame limit can be tested to the
// millisecond.
TEST(KeyQueue, RepeatsOnlyWhileHeldAndKeptUpWithPressesNeverLost) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<std::string> taken;  // what the takes got, in order ("" for nothing)
  };
  // The limit is inclusive: a repeat from 40 is taken at 40 + kFrameMs and dropped one millisecond
  // later. Two other cases bound kFrameMs itself: a repeat waits from 40 to 91 and must be taken,
  // another from 40 to 200 and must be dropped.
  const Case cases[] = {
      {"a held key taken as it repeats",
       {press(0, kPgDn, "D"), take(1), repeat(40, kPgDn, "D"), take(41), repeat(80, kPgDn, "D"), take(81)},
       {"D", "D", "D"}},
      {"repeats that came while the program drew are taken while the key is down",
       {press(0, kPgDn, "D"), repeat(40, kPgDn, "D"), repeat(80, kPgDn, "D"), take(90), take(91), take(92),
        take(93)},
       {"D", "D", "D", ""}},
      {"the release drops the repeats that wait",
       {press(0, kPgDn, "D"), take(1), repeat(40, kPgDn, "D"), repeat(80, kPgDn, "D"), release(90, kPgDn),
        take(91)},
       {"D", ""}},
      {"a repeat older than a frame is dropped",
       {press(0, kPgDn, "D"), take(1), repeat(40, kPgDn, "D"), take(40 + KeyQueue::kFrameMs + 1)}, {"D", ""}},
      {"a repeat within a frame is taken",
       {press(0, kPgDn, "D"), take(1), repeat(40, kPgDn, "D"), take(40 + KeyQueue::kFrameMs)}, {"D", "D"}},
      {"presses wait however long and however many",
       {press(0, kA, "a"), press(1, kA, "a"), press(2, kB, "b"), release(3, kA), take(500), take(501), take(502),
        take(503)},
       {"a", "a", "b", ""}},
      {"a release drops only the repeats of its own key",
       {press(0, kB, "b"), take(0), repeat(30, kB, "b"), press(31, kA, "a"), release(32, kA), take(33), take(34)},
       {"b", "b", "a"}},
      {"a press behind a stale repeat comes out",
       {press(0, kPgDn, "D"), take(1), repeat(40, kPgDn, "D"), press(45, kA, "a"), take(200)}, {"D", "a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new queue for each case, so no waiting key carries over.
    KeyQueue queue;
    std::vector<std::string> taken;
    for (const Step& s : c.steps) {
      switch (s.kind) {
        case Step::press: queue.push(s.key, s.physical, false, s.ms); break;
        case Step::repeat: queue.push(s.key, s.physical, true, s.ms); break;
        case Step::release: queue.release(s.physical); break;
        case Step::take: {
          std::string key;
          // A take that gets nothing is recorded as "", so the scripts need keys with text.
          taken.push_back(queue.take(s.ms, key) ? key : "");
          break;
        }
      }
    }
    // Comparing the whole list checks the order as well as the empty takes.
    EXPECT_EQ(taken, c.taken);
  }
}

}  // namespace
}  // namespace tavir
