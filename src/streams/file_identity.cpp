/*
 * Both lookups copy a stat result through FromStat; only the descriptor path then asks the file
 * system whether the size can be relied on, so a name lookup leaves sizeTrusted as the caller had
 * it.
 */
#include "streams/file_identity.h"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>

namespace {

void FromStat(const struct stat& info, CFileIdentity* identity) {
  identity->device = static_cast<uint64_t>(info.st_dev);
  identity->inode = static_cast<uint64_t>(info.st_ino);
  identity->regular = S_ISREG(info.st_mode);
  identity->size = static_cast<uint64_t>(info.st_size);
  // Drops the file-type bits: a regular file's 0100644 becomes 0644.
  identity->mode = static_cast<uint32_t>(info.st_mode & 07777);
  identity->owner = static_cast<uint32_t>(info.st_uid);
  identity->group = static_cast<uint32_t>(info.st_gid);
  identity->modifiedSeconds = info.st_mtim.tv_sec;
  identity->modifiedNanoseconds = info.st_mtim.tv_nsec;
  identity->changedSeconds = info.st_ctim.tv_sec;
  identity->changedNanoseconds = info.st_ctim.tv_nsec;
}

// The file systems whose files are made up by the kernel as they are read.
bool SizeTrusted(int fd) {
  struct statfs system;
  // A failed query keeps the size trusted instead of failing the identification.
  if (fstatfs(fd, &system) != 0) return true;
  switch (system.f_type) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case BPF_FS_MAGIC:
      return false;
    default:
      return true;
  }
}

}  // namespace

bool IdentifyDescriptor(int fd, CFileIdentity* identity) {
  struct stat info;
  if (fstat(fd, &info) != 0) return false;
  FromStat(info, identity);
  // Files that are not regular count as trusted without a query, so a user of the size must test
  // regular too, as StandardInputRemainingSize does.
  identity->sizeTrusted = !identity->regular || SizeTrusted(fd);
  return true;
}

bool IdentifyName(const char* name, CFileIdentity* identity) {
  struct stat info;
  if (stat(name, &info) != 0) return false;
  FromStat(info, identity);
  return true;
}
