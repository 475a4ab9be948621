// KLAV: pauses and the event filter.
//
// delay(state, seconds): returns when more than `seconds` have passed on the
// machine's monotonic clock (so a wait across midnight ends); the Alt+X hot
// key is noticed while it waits.
#pragma once

namespace tavir {

struct ProgramState;

void delay(ProgramState& state, double seconds);

}  // namespace tavir
