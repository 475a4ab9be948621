/* The floor of the batch benchmark: what a run over every BMP file of a
 * directory cannot avoid, with no computation in between.
 *
 *   floor_batch DIR SIZE [PART COUNT]
 *
 * Lists DIR, and for every name ending in ".bmp" reads the whole file and
 * writes SIZE bytes of what it read to the same name with ".dib" instead
 * (created or truncated). With PART and COUNT, only the names at positions
 * PART, PART + COUNT, PART + 2 COUNT ... of the listing: COUNT processes
 * started at once with PART 0 to COUNT - 1 share the directory between them
 * (the parallel floor). Plain open/read/write/close; exit 1 on error. */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static char buf[1 << 20];

int main(int argc, char** argv) {
  if (argc != 3 && argc != 5) {
    fputs("usage: floor_batch DIR SIZE [PART COUNT]\n", stderr);
    return 2;
  }
  const long long size = atoll(argv[2]);
  const long part = argc == 5 ? atol(argv[3]) : 0;
  const long count = argc == 5 ? atol(argv[4]) : 1;
  if (size < 0 || size > (long long)sizeof buf || count < 1 || part < 0 || part >= count || chdir(argv[1]) != 0)
    return 1;
  DIR* d = opendir(".");
  if (!d) return 1;
  struct dirent* e;
  long position = -1;
  while ((e = readdir(d)) != NULL) {
    const size_t n = strlen(e->d_name);
    if (n < 4 || strcmp(e->d_name + n - 4, ".bmp") != 0 || n >= 4096) continue;
    if (++position % count != part) continue;
    int fd = open(e->d_name, O_RDONLY);
    if (fd < 0) return 1;
    while (read(fd, buf, sizeof buf) > 0) {
    }
    close(fd);
    char out[4096];
    memcpy(out, e->d_name, n - 4);
    strcpy(out + n - 4, ".dib");
    fd = open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || write(fd, buf, (size_t)size) != size || close(fd) != 0) return 1;
  }
  closedir(d);
  return 0;
}
