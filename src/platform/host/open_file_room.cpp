/*
 * Subtracts the descriptors in use from the soft limit; the answer is a snapshot that goes stale
 * once another file is opened or closed.
 */
#include "platform/host/open_file_room.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>

namespace tavir {
namespace {

// The descriptors open now; -1 when /proc does not tell.
int listed_descriptors() {
  DIR* fds = ::opendir("/proc/self/fd");
  if (fds == nullptr) return -1;
  int count = 0;
  while (const struct dirent* entry = ::readdir(fds))
    if (entry->d_name[0] != '.') ++count;
  ::closedir(fds);
  return count - 1;  // the listing's own
}

}  // namespace

int open_file_room() {
  struct rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      limit.rlim_cur >= rlim_t(kNoOpenFileLimit))
    return kNoOpenFileLimit;
  // The check above keeps the limit below INT_MAX, so the cast cannot overflow.
  const int most = int(limit.rlim_cur);
  int open = listed_descriptors();
  if (open < 0) {
    open = 0;
    for (int fd = 0; fd < most; ++fd)
      if (::fcntl(fd, F_GETFD) != -1) ++open;
  }
  // A limit lowered after files were opened can be below their count: 20 open under 16 gives 0,
  // not -4.
  return std::max(0, most - open);
}

}  // namespace tavir
