// available_cpus(): the number of CPUs the calling process may run on, from
// its affinity mask (sched_getaffinity: `taskset -c 0-3 tavir ...` gives 4),
// not the machine's total; at least 1. When the mask cannot be read, the
// CPUs online.
#pragma once

namespace tavir {

int available_cpus();

}  // namespace tavir
