/*
 * An Alt+X pressed while disabled or without a handler is not taken here.
 */
#include "core/hot_key.h"

#include "core/program_state.h"

namespace tavir {

void poll_hot_key(ProgramState& state) {
  if (!state.hot_key_enabled || state.hot_key_handler == nullptr) return;
  if (state.pc->take_hot_key()) state.hot_key_handler(state);
}

}  // namespace tavir
