// The viewers' keys.
//
// wait_for_key(state): waits for one key ("" never; one code-page-866 byte,
// or "\0" + scan code) through wait_event with no cursor, so Alt+X ends the
// program through its handler and the window serves its events while the
// viewer waits.
#pragma once

#include <string>

namespace tavir {

struct ProgramState;

std::string wait_for_key(ProgramState& state);

}  // namespace tavir
