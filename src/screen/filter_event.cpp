/*
 * Rewrites a key that was just read, then tests it and a mouse snapshot against the caller's event
 * mask. Both rewrites edit the caller's string in place and come before the test, so a refused
 * call has changed the key too. A refusal in graphics passes through delay, which keeps polling
 * the hot key; in text mode it returns at once.
 */
#include "screen/filter_event.h"

#include <array>
#include <utility>

#include "core/hot_key.h"
#include "core/program_state.h"
#include "platform/text/dos_chars.h"

namespace tavir {
namespace {

// The Russian layout under Scroll Lock: the key typed on a Latin keyboard and
// the code-page-866 character it gives.
constexpr std::array<std::pair<char, std::uint8_t>, 69> kRussianLayout{{
    {'a', 228}, {'b', 168}, {'c', 225}, {'d', 162}, {'e', 227}, {'f', 160}, {'g', 175},
    {'h', 224}, {'i', 232}, {'j', 174}, {'k', 171}, {'l', 164}, {'m', 236}, {'n', 226},
    {'o', 233}, {'p', 167}, {'q', 169}, {'r', 170}, {'s', 235}, {'t', 165}, {'u', 163},
    {'v', 172}, {'w', 230}, {'x', 231}, {'y', 173}, {'z', 239},
    {'A', 148}, {'B', 136}, {'C', 145}, {'D', 130}, {'E', 147}, {'F', 128}, {'G', 143},
    {'H', 144}, {'I', 152}, {'J', 142}, {'K', 139}, {'L', 132}, {'M', 156}, {'N', 146},
    {'O', 153}, {'P', 135}, {'Q', 137}, {'R', 138}, {'S', 155}, {'T', 133}, {'U', 131},
    {'V', 140}, {'W', 150}, {'X', 151}, {'Y', 141}, {'Z', 159},
    {'"', 157}, {'#', 58}, {'$', 59}, {'&', 46}, {'\'', 237}, {',', 161}, {'.', 238},
    {':', 134}, {';', 166}, {'<', 129}, {'>', 158}, {'@', 34}, {'[', 229}, {']', 234},
    {'^', 44}, {'{', 149}, {'}', 154},
}};

// Reads key[0] without a check, so the caller must pass a non-empty string.
void to_russian_layout(std::string& key) {
  for (const auto& [latin, cyrillic] : kRussianLayout) {
    if (key[0] == latin) {
      key[0] = char(cyrillic);
      // Stopping at the first match matters: '#' has just become ':' (58), itself a later entry,
      // and would go on to 134.
      return;
    }
  }
}

bool holds(std::int16_t mask, std::int16_t bit, bool event) { return (mask & bit) != 0 && event; }

}  // namespace

void delay(ProgramState& state, double seconds) {
  Platform& pc = *state.pc;
  const double start = pc.clock_seconds();
  for (;;) {
    // Polled before the clock is read, so even a zero or negative pause notices the hot key once.
    poll_hot_key(state);
    const double passed = pc.clock_seconds() - start;
    if (passed > seconds) return;
    // The extra millisecond aims past the end, because the test above needs strictly more than
    // `seconds`: with 0.04 of 0.1 s gone it asks for 0.061.
    pc.idle(seconds - passed + 0.001);
  }
}

std::int16_t filter_event(ProgramState& state, std::string& key, std::uint8_t shift_state,
                          std::int16_t mask, std::int16_t screen, std::int16_t buttons,
                          std::int16_t x, std::int16_t y, std::int16_t buttons_at_start,
                          std::int16_t x_at_start, std::int16_t y_at_start) {
  if ((shift_state & kShiftScrollLock) != 0 && key.size() == 1) to_russian_layout(key);
  if ((mask & kEventUpperCase) != 0 && key.size() == 1) key[0] = ascii_upper(key[0]);
  if ((mask & kEventsOfAnyKind) == 0) return -1;

  const bool left = (buttons & 1) != 0;
  const bool right = (buttons & 2) != 0;
  // The down and up bits test the present level, not a transition: kEventLeftUp holds whenever the
  // left button is not pressed, even if it never was. Only the changed and moved bits compare with
  // the start of the wait, so a press and release between two calls goes unnoticed.
  const bool accepted =
      holds(mask, kEventChar, key.size() == 1) || holds(mask, kEventExtended, key.size() == 2) ||
      holds(mask, kEventLeftDown, left) || holds(mask, kEventRightDown, right) ||
      holds(mask, kEventLeftUp, !left) || holds(mask, kEventRightUp, !right) ||
      holds(mask, kEventLeftChanged, left != ((buttons_at_start & 1) != 0)) ||
      holds(mask, kEventRightChanged, right != ((buttons_at_start & 2) != 0)) ||
      holds(mask, kEventMoved, x != x_at_start || y != y_at_start);
  if (accepted) return -1;
  if (screen < 0) delay(state, 0.1);
  return 0;
}

}  // namespace tavir
