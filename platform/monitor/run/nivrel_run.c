/* nivrel-run PROGRAM [ARGS...]: runs PROGRAM with the serial monitor's hook
 * library (libnivrel.so beside this launcher) preloaded. */
#define _GNU_SOURCE
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s PROGRAM [ARGS...]\n", argv[0]);
    return 2;
  }
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) {
    perror("nivrel-run: /proc/self/exe");
    return 127;
  }
  self[n] = 0;
  char* slash = strrchr(self, '/');
  if (slash) *slash = 0;
  char lib[PATH_MAX + 16];
  snprintf(lib, sizeof lib, "%s/libnivrel.so", self);
  if (access(lib, R_OK) != 0) {
    fprintf(stderr, "nivrel-run: %s not found\n", lib);
    return 127;
  }
  const char* old = getenv("LD_PRELOAD");
  size_t size = strlen(lib) + (old ? strlen(old) + 2 : 1);
  char* value = malloc(size);
  if (!value) return 127;
  if (old && *old)
    snprintf(value, size, "%s:%s", lib, old);
  else
    snprintf(value, size, "%s", lib);
  setenv("LD_PRELOAD", value, 1);
  execvp(argv[1], argv + 1);
  fprintf(stderr, "nivrel-run: %s: ", argv[1]);
  perror(NULL);
  return 127;
}
