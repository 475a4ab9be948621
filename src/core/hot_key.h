// The Alt+X hot key: noticed between steps, whenever the program polls keys,
// pauses or reports progress. While it is enabled (interactive mode only), a
// pending Alt+X calls the bound handler (the exit screen), which never returns.
#pragma once

namespace tavir {

struct ProgramState;

void poll_hot_key(ProgramState& state);

}  // namespace tavir
