// The tests' file services that change one or two calls (a full disk, a
// file that vanishes, read-only marks, counted reads) derive from the
// program's own forwarding service (platform/forwarding_files.h).
#pragma once

#include "platform/forwarding_files.h"

namespace tavir::test {

using ForwardingFiles = ::tavir::ForwardingFiles;

}  // namespace tavir::test
