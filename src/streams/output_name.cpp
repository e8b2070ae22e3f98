#include "streams/output_name.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

constexpr int kMaxLinkDepth = 40;

// A sticky directory that others than its owner may write: anyone there may
// have made the name.
bool SharedSticky(const struct stat& directory) {
  return (directory.st_mode & S_ISVTX) != 0 && (directory.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

bool Trusted(const struct stat& directory, const struct stat& entry) {
  return !SharedSticky(directory) || entry.st_uid == geteuid() || entry.st_uid == directory.st_uid;
}

bool SameFile(const struct stat& first, const struct stat& second) {
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Whether directory is the process's own descriptor directory, reached as
// /proc/self/fd, /proc/PID/fd or /proc/thread-self/fd.
bool OwnDescriptorDirectory(int directory) {
  struct stat info, own;
  if (fstat(directory, &info) != 0) return false;
  for (const char* path : {"/proc/self/fd", "/proc/thread-self/fd"}) {
    if (stat(path, &own) == 0 && SameFile(info, own)) return true;
  }
  return false;
}

// A descriptor number as the directory lists it: decimal digits, no sign.
bool ParseDescriptor(const std::string& text, int* descriptor) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  *descriptor = std::atoi(text.c_str());
  return true;
}

bool OpenForWriting(int descriptor) {
  const int flags = fcntl(descriptor, F_GETFL);
  if (flags < 0) return false;
  const int access = flags & O_ACCMODE;
  return (flags & O_PATH) == 0 && (access == O_WRONLY || access == O_RDWR);
}

}  // namespace

COutputTarget::~COutputTarget() {
  if (directory_ >= 0) close(directory_);
}

int COutputTarget::TakeDirectory() {
  const int directory = directory_;
  directory_ = -1;
  return directory;
}

// Opens the directory part of path (relative to from) and keeps its last
// component as base.
bool COutputTarget::EnterDirectoryOf(int from, const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string directoryPart = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int directory = openat(from, directoryPart.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return false;
  if (directory_ >= 0) close(directory_);
  directory_ = directory;
  base_ = slash == std::string::npos ? path : path.substr(slash + 1);
  if (base_.empty()) {
    errno = EISDIR;
    return false;
  }
  return true;
}

bool COutputTarget::Resolve(const char* name) {
  kind_ = EKind::kNone;
  if (!EnterDirectoryOf(AT_FDCWD, name)) return false;
  for (int depth = 0; depth < kMaxLinkDepth; depth++) {
    int descriptor;
    if (OwnDescriptorDirectory(directory_) && ParseDescriptor(base_, &descriptor)) {
      if (!OpenForWriting(descriptor)) {
        errno = EBADF;
        return false;
      }
      ownDescriptor_ = descriptor;
      kind_ = EKind::kOwnDescriptor;
      return true;
    }
    struct stat entry, directory;
    if (fstat(directory_, &directory) != 0) return false;
    if (fstatat(directory_, base_.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return false;
      if (depth > 0) {
        errno = ELOOP;
        return false;
      }
      kind_ = EKind::kNew;
      return true;
    }
    if (!Trusted(directory, entry)) {
      errno = EACCES;
      return false;
    }
    if (S_ISDIR(entry.st_mode)) {
      errno = EISDIR;
      return false;
    }
    if (!S_ISLNK(entry.st_mode)) {
      existing_ = entry;
      kind_ = EKind::kExisting;
      return true;
    }
    char target[PATH_MAX];
    const ssize_t length = readlinkat(directory_, base_.c_str(), target, sizeof target - 1);
    if (length < 0) return false;
    target[length] = '\0';
    if (!EnterDirectoryOf(directory_, target)) return false;
  }
  errno = ELOOP;
  return false;
}

int OwnDescriptorNamed(const char* name) {
  COutputTarget target;
  return target.Resolve(name) && target.Kind() == COutputTarget::EKind::kOwnDescriptor ? target.OwnDescriptor()
                                                                                       : -1;
}
