/* Preloaded into the program by the tests: close() of the one file named by
   KORVANE_TEST_FAILING_CLOSE (an absolute path), or of a new file in its
   directory that has no name yet ("#inode (deleted)") or a hidden one, closes
   it and then reports EIO, as a network or FUSE file system does when a write
   fails late, or a quota runs out. Every other close() is the real one. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int close(int fd) {
  static int (*real_close)(int);
  if (real_close == NULL) real_close = (int (*)(int))dlsym(RTLD_NEXT, "close");
  const char* failing = getenv("KORVANE_TEST_FAILING_CLOSE");
  int matches = 0;
  if (failing != NULL) {
    char link[64];
    char target[PATH_MAX];
    snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, target, sizeof(target) - 1);
    if (length > 0) {
      target[length] = '\0';
      const char* slash = strrchr(failing, '/');
      const size_t directoryLength = slash == NULL ? 0 : (size_t)(slash - failing) + 1;
      const int newFile = strncmp(target, failing, directoryLength) == 0 &&
                          (target[directoryLength] == '#' || target[directoryLength] == '.');
      matches = strcmp(target, failing) == 0 || newFile;
    }
  }
  const int result = real_close(fd);
  if (!matches || result != 0) return result;
  errno = EIO;
  return -1;
}
