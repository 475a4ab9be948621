#include "platform/host/available_cpus.h"

#include <sched.h>
#include <unistd.h>

#include <cstddef>

namespace tavir {

int available_cpus() {
  // A mask as large as the machine's CPU numbers, which may exceed the
  // 1024 of a plain cpu_set_t.
  const long configured = ::sysconf(_SC_NPROCESSORS_CONF);
  const std::size_t cpus = configured > 0 ? std::size_t(configured) : 1;
  cpu_set_t* mask = CPU_ALLOC(cpus);
  int count = 0;
  if (mask != nullptr) {
    const std::size_t bytes = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(bytes, mask);
    if (::sched_getaffinity(0, bytes, mask) == 0) count = CPU_COUNT_S(bytes, mask);
    CPU_FREE(mask);
  }
  if (count < 1) {
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    count = online > 0 ? int(online) : 1;
  }
  return count;
}

}  // namespace tavir
