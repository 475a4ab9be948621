/*
 * Unwinds by exception, so callers' destructors run before the process exits.
 */
#include "core/program_end.h"

namespace tavir {

void end_program(int status) { throw ProgramEnd{status}; }

}  // namespace tavir
