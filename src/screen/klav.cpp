/*
 * Waits out a pause by alternating hot-key polls with idling until the clock has passed the
 * requested time.
 */
#include "screen/klav.h"

#include "shell/hot_key.h"
#include "shell/program_state.h"

namespace tavir {

void delay(ProgramState& state, double seconds) {
  Platform& pc = *state.pc;
  const double start = pc.clock_seconds();
  for (;;) {
    poll_hot_key(state);
    const double passed = pc.clock_seconds() - start;
    if (passed > seconds) return;
    pc.idle(seconds - passed + 0.001);
  }
}

}  // namespace tavir
