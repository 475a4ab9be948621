/*
 * Rewrites the key just read, then tests it and the mouse against the mask. Button-up and
 * button-down events look at the present buttons alone, while changed and moved events compare
 * with the state at the start of the wait. A refusal in graphics goes through delay, which also
 * polls the hot key.
 */
#include "screen/filter_event.h"

#include "core/hot_key.h"
#include "core/program_state.h"
#include "platform/text/dos_chars.h"
#include "platform/text/russian_layout.h"

namespace tavir {
namespace {

bool holds(std::int16_t mask, std::int16_t bit, bool event) { return (mask & bit) != 0 && event; }

}  // namespace

void delay(ProgramState& state, double seconds) {
  Platform& pc = *state.pc;
  const double start = pc.clock_seconds();
  for (;;) {
    poll_hot_key(state);
    const double passed = pc.clock_seconds() - start;
    if (passed > seconds) return;
    // The extra millisecond aims past the deadline, because the test above needs strictly more
    // than `seconds`; an idle that ends early just goes round again.
    pc.idle(seconds - passed + 0.001);
  }
}

std::int16_t filter_event(ProgramState& state, std::string& key, std::uint8_t shift_state,
                          std::int16_t mask, std::int16_t screen, std::int16_t buttons,
                          std::int16_t x, std::int16_t y, std::int16_t buttons_at_start,
                          std::int16_t x_at_start, std::int16_t y_at_start) {
  if ((shift_state & kShiftScrollLock) != 0 && key.size() == 1) key[0] = russian_layout(key[0]);
  if ((mask & kEventLatinLetters) != 0 && key.size() == 1) key[0] = latin_letter_key(key[0]);
  if ((mask & kEventUpperCase) != 0 && key.size() == 1) key[0] = ascii_upper(key[0]);
  // Comes after the rewrites, so a mask without event bits still gets its key translated; even an
  // empty key is then accepted.
  if ((mask & kEventsOfAnyKind) == 0) return -1;

  const bool left = (buttons & 1) != 0;
  const bool right = (buttons & 2) != 0;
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
