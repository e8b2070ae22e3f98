/* Preloaded into the program by the tests: open() and openat() with O_TMPFILE
   fail with EOPNOTSUPP, as on a file system without unnamed files, so the
   program falls back to a hidden name beside its output. Every other open is
   the real one. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stddef.h>
#include <sys/types.h>

static mode_t ModeArgument(int flags, va_list arguments) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(arguments, mode_t) : 0;
}

static int Refused(int flags) {
  if ((flags & O_TMPFILE) != O_TMPFILE) return 0;
  errno = EOPNOTSUPP;
  return 1;
}

int open(const char* path, int flags, ...) {
  static int (*real_open)(const char*, int, ...);
  if (real_open == NULL) real_open = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  if (Refused(flags)) return -1;
  return real_open(path, flags, mode);
}

int openat(int directory, const char* path, int flags, ...) {
  static int (*real_openat)(int, const char*, int, ...);
  if (real_openat == NULL) real_openat = (int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, "openat");
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  if (Refused(flags)) return -1;
  return real_openat(directory, path, flags, mode);
}
