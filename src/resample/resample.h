// Reduction ("/") and enlargement ("*") by 2, 3 or 5.
#pragma once

namespace tavir {

struct ProgramState;

void resample_image(ProgramState& state);

}  // namespace tavir
