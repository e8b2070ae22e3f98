#include "streams/file_identity.h"

#include <sys/stat.h>

bool IsSameFile(const char* firstName, const char* secondName) {
  struct stat first;
  struct stat second;
  if (stat(firstName, &first) != 0 || stat(secondName, &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}
