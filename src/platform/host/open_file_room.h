// open_file_room(): how many more files the calling process may hold open
// at once: the soft limit of its open files (RLIMIT_NOFILE, `ulimit -n`)
// less the descriptors open now (counted in /proc/self/fd, else by asking
// each descriptor below the limit), at least 0; kNoOpenFileLimit when the
// host sets no limit.
#pragma once

#include <climits>

namespace tavir {

inline constexpr int kNoOpenFileLimit = INT_MAX;

int open_file_room();

}  // namespace tavir
