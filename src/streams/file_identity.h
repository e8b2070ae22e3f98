// What a command needs to know about a file it reads or writes: which file it is
// (device and inode, so two names, a link or an open descriptor can be compared
// with another), whether it is a regular file, and its size. Taken from an open
// descriptor wherever there is one, so the answer is about the file actually
// read, not about whatever the name points to a moment later.
#pragma once

#include <cstdint>

struct CFileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool regular = false;
  uint64_t size = 0;
};

// false with errno set when the descriptor or the name cannot be examined; a
// name is followed through symbolic links.
bool IdentifyDescriptor(int fd, CFileIdentity* identity);
bool IdentifyName(const char* name, CFileIdentity* identity);

inline bool IsSameFile(const CFileIdentity& first, const CFileIdentity& second) {
  return first.device == second.device && first.inode == second.inode;
}
