// What a command needs to know about a file it reads or writes: which file it is
// (device and inode, so two names, a link or an open descriptor can be compared
// with another), whether it is a regular file, its size, its permission bits and
// owner, and its modification and change times. Taken from an open
// descriptor wherever there is one, so the answer is about the file actually
// read, not about whatever the name points to a moment later.
#pragma once

#include <sys/stat.h>

#include <cstdint>

struct CFileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool regular = false;
  uint64_t size = 0;
  // false for a file of a kernel interface (/proc, /sys, debugfs, ...): its size
  // says nothing of what a read returns. Known from a descriptor only.
  bool sizeTrusted = true;
  uint32_t mode = 0;  // the permission bits with set-user-ID, set-group-ID and sticky
  uint32_t owner = 0;
  uint32_t group = 0;
  int64_t modifiedSeconds = 0;
  int64_t modifiedNanoseconds = 0;
  // The change time moves with every write, truncation or attribute change, even
  // when the size ends where it started.
  int64_t changedSeconds = 0;
  int64_t changedNanoseconds = 0;
};

// false with errno set when the descriptor or the name cannot be examined; a
// name is followed through symbolic links.
bool IdentifyDescriptor(int fd, CFileIdentity* identity);
bool IdentifyName(const char* name, CFileIdentity* identity);

// The same file, unchanged: same size and change time. Meaningful for regular
// files only: pipes and devices change their times on every transfer.
inline bool IsUnchangedFile(const CFileIdentity& first, const CFileIdentity& second) {
  return first.device == second.device && first.inode == second.inode && first.size == second.size &&
         first.changedSeconds == second.changedSeconds && first.changedNanoseconds == second.changedNanoseconds;
}

inline bool IsSameFile(const CFileIdentity& first, const CFileIdentity& second) {
  return first.device == second.device && first.inode == second.inode;
}

// The same for two stat results, taken by name or by descriptor.
inline bool IsSameFile(const struct stat& first, const struct stat& second) {
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}
