/* The floor of the benchmark: reads input bytes and writes a file of a given
 * size, with no computation in between.
 *
 *   floor OUT SIZE IN[@OFFSET+LENGTH] ...
 *
 * Every IN is read once from OFFSET (default 0) for LENGTH bytes (default:
 * to its end), in the order given (name a file twice for two passes). Then
 * SIZE bytes of the last buffer contents are written to OUT (created or
 * truncated). Plain read(2)/write(2) with 1 MiB buffers; exit 1 on error. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { kBuf = 1 << 20 };
static char buf[kBuf];

static int read_part(const char* arg) {
  char name[4096];
  long long offset = 0, length = -1;
  const char* at = strrchr(arg, '@');
  size_t n = at ? (size_t)(at - arg) : strlen(arg);
  if (n >= sizeof name) return -1;
  memcpy(name, arg, n);
  name[n] = 0;
  if (at && sscanf(at + 1, "%lld+%lld", &offset, &length) != 2) return -1;
  int fd = open(name, O_RDONLY);
  if (fd < 0) return -1;
  if (offset && lseek(fd, offset, SEEK_SET) < 0) return -1;
  for (;;) {
    size_t want = kBuf;
    if (length >= 0 && (long long)want > length) want = (size_t)length;
    if (want == 0) break;
    ssize_t got = read(fd, buf, want);
    if (got < 0) return -1;
    if (got == 0) break;
    if (length >= 0) length -= got;
  }
  return close(fd);
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fputs("usage: floor OUT SIZE IN[@OFFSET+LENGTH] ...\n", stderr);
    return 2;
  }
  for (int i = 3; i < argc; ++i)
    if (read_part(argv[i]) != 0) { perror(argv[i]); return 1; }
  long long size = atoll(argv[2]);
  int fd = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) { perror(argv[1]); return 1; }
  while (size > 0) {
    size_t n = size > kBuf ? kBuf : (size_t)size;
    ssize_t put = write(fd, buf, n);
    if (put <= 0) { perror(argv[1]); return 1; }
    size -= put;
  }
  if (close(fd) != 0) { perror(argv[1]); return 1; }
  return 0;
}
