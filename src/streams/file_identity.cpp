#include "streams/file_identity.h"

#include <sys/stat.h>

namespace {

void FromStat(const struct stat& info, CFileIdentity* identity) {
  identity->device = static_cast<uint64_t>(info.st_dev);
  identity->inode = static_cast<uint64_t>(info.st_ino);
  identity->regular = S_ISREG(info.st_mode);
  identity->size = static_cast<uint64_t>(info.st_size);
}

}  // namespace

bool IdentifyDescriptor(int fd, CFileIdentity* identity) {
  struct stat info;
  if (fstat(fd, &info) != 0) return false;
  FromStat(info, identity);
  return true;
}

bool IdentifyName(const char* name, CFileIdentity* identity) {
  struct stat info;
  if (stat(name, &info) != 0) return false;
  FromStat(info, identity);
  return true;
}
