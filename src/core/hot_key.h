// The Alt+X hot key: noticed between steps, whenever the program polls keys,
// pauses or reports progress. While it is enabled (interactive mode only), a
// pending Alt+X calls the bound handler (the exit screen), which never returns.
//
// poll_hot_key(state): a pending Alt+X, or one held by hold_hot_key, calls
// the handler.
// hold_hot_key(state): for an operation between its rows: a pending Alt+X
// is taken and held (true is returned), so that the operation stops as for
// Esc and leaves the same valid target; the next poll_hot_key, once the
// file is finished, calls the handler.
#pragma once

namespace tavir {

struct ProgramState;

void poll_hot_key(ProgramState& state);
bool hold_hot_key(ProgramState& state);

}  // namespace tavir
