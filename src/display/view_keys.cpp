/*
 * Narrows the general event wait to a plain key read for the viewers.
 */
#include "display/view_keys.h"

#include "core/program_state.h"
#include "screen/filter_event.h"
#include "screen/wait_event.h"

namespace tavir {

std::string wait_for_key(ProgramState& state) {
  std::int16_t a = 1, b = 1, buttons = 0, y = 0, x = 0;
  std::string key;
  // Only key is kept; whatever the call leaves in the other locals is dropped.
  wait_event(state, a, b, 0, kEventChar | kEventExtended, buttons, y, x, 0, -1, key);
  return key;
}

}  // namespace tavir
