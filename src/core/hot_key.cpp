/*
 * Passes a key press through the hot_key_held flag, so that one taken between rows still reaches
 * the handler later.
 */
#include "core/hot_key.h"

#include "core/program_state.h"

namespace tavir {

void poll_hot_key(ProgramState& state) {
  if (!state.hot_key_enabled || state.hot_key_handler == nullptr) return;
  if (state.hot_key_held || state.pc->take_hot_key()) {
    // Cleared before the call, as the handler does not return.
    state.hot_key_held = false;
    state.hot_key_handler(state);
  }
}

bool hold_hot_key(ProgramState& state) {
  if (!state.hot_key_enabled || state.hot_key_handler == nullptr) return false;
  // A press already held stays held, without taking another.
  if (!state.hot_key_held && state.pc->take_hot_key()) state.hot_key_held = true;
  return state.hot_key_held;
}

}  // namespace tavir
