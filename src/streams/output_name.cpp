#include "streams/output_name.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <deque>
#include <vector>

#include "streams/file_identity.h"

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

// Whether directory is the process's own descriptor directory, reached as
// /proc/self/fd, /proc/PID/fd or /proc/thread-self/fd.
bool OwnDescriptorDirectory(int directory) {
  struct stat info, own;
  if (fstat(directory, &info) != 0) return false;
  for (const char* path : {"/proc/self/fd", "/proc/thread-self/fd"}) {
    if (stat(path, &own) == 0 && IsSameFile(info, own)) return true;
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

// A path that can only end at a directory: it ends with a slash, "." or "..".
bool NamesADirectory(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  return last.empty() || last == "." || last == "..";
}

// Puts the components of path, in order, in front of those still to walk;
// empty ones and "." name no step.
void PushComponents(const std::string& path, std::deque<std::string>* components) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    const size_t slash = std::min(path.find('/', start), path.size());
    const std::string part = path.substr(start, slash - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = slash + 1;
  }
  components->insert(components->begin(), parts.begin(), parts.end());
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

// Continues the walk from the root for an absolute path.
bool COutputTarget::StartAt(const std::string& path) {
  if (path[0] != '/' && directory_ >= 0) return true;
  const int directory = open(path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return false;
  if (directory_ >= 0) close(directory_);
  directory_ = directory;
  return true;
}

// Steps into the directory component: a directory checked a moment ago, so a
// link swapped in for it is refused rather than followed.
bool COutputTarget::Enter(const std::string& component) {
  const int directory = openat(directory_, component.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (directory < 0) return false;
  close(directory_);
  directory_ = directory;
  return true;
}

bool COutputTarget::Resolve(const char* name) {
  kind_ = EKind::kNone;
  const std::string path = name;
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  if (NamesADirectory(path)) {
    errno = EISDIR;
    return false;
  }
  if (!StartAt(path)) return false;
  std::deque<std::string> components;
  PushComponents(path, &components);
  int links = 0;
  bool lastFromLink = false;  // the last component came from a link: it must exist
  while (!components.empty()) {
    const std::string component = components.front();
    components.pop_front();
    const bool last = components.empty();
    int descriptor;
    if (last && OwnDescriptorDirectory(directory_) && ParseDescriptor(component, &descriptor)) {
      if (!OpenForWriting(descriptor)) {
        errno = EBADF;
        return false;
      }
      ownDescriptor_ = descriptor;
      kind_ = EKind::kOwnDescriptor;
      return true;
    }
    if (component == "..") {
      if (!Enter(component)) return false;
      continue;
    }
    struct stat entry, directory;
    if (fstat(directory_, &directory) != 0) return false;
    if (fstatat(directory_, component.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT || !last) return false;
      if (lastFromLink) {
        errno = ELOOP;
        return false;
      }
      base_ = component;
      kind_ = EKind::kNew;
      return true;
    }
    // A directory on the way is no name anyone planted for this run; a link
    // anywhere, and the file at the end, may be.
    const bool mayBePlanted = S_ISLNK(entry.st_mode) || last;
    if (mayBePlanted && !Trusted(directory, entry)) {
      errno = EACCES;
      return false;
    }
    if (S_ISLNK(entry.st_mode)) {
      char target[PATH_MAX];
      const ssize_t length = readlinkat(directory_, component.c_str(), target, sizeof target - 1);
      if (length < 0) return false;
      target[length] = '\0';
      if (++links > kMaxLinkDepth) {
        errno = ELOOP;
        return false;
      }
      if (last && NamesADirectory(target)) {
        errno = EISDIR;
        return false;
      }
      lastFromLink = lastFromLink || last;
      if (!StartAt(target)) return false;
      PushComponents(target, &components);
      continue;
    }
    if (S_ISDIR(entry.st_mode)) {
      if (last) {
        errno = EISDIR;
        return false;
      }
      if (!Enter(component)) return false;
      continue;
    }
    if (!last) {
      errno = ENOTDIR;
      return false;
    }
    base_ = component;
    existing_ = entry;
    kind_ = EKind::kExisting;
    return true;
  }
  errno = EISDIR;
  return false;
}

int OwnDescriptorNamed(const char* name) {
  COutputTarget target;
  return target.Resolve(name) && target.Kind() == COutputTarget::EKind::kOwnDescriptor ? target.OwnDescriptor()
                                                                                       : -1;
}
