#include "streams/output_name.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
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

bool Admits(const CWayGuard& guard, const struct stat& entry) {
  return !guard.guarded || entry.st_uid == geteuid() || entry.st_uid == guard.keeper;
}

// The guard over the names in directory, which the way reached with guard.
CWayGuard Within(const CWayGuard& guard, const struct stat& directory) {
  return SharedSticky(directory) ? CWayGuard{true, directory.st_uid} : guard;
}

// The guard on arriving in directory, one of the names under within: a
// directory of the running user's own is theirs to answer for, whoever they
// let write in it.
CWayGuard Into(const CWayGuard& within, const struct stat& directory) {
  return directory.st_uid == geteuid() ? CWayGuard{} : within;
}

// An O_PATH descriptor, closed with its scope unless taken.
class CPathDescriptor {
 public:
  explicit CPathDescriptor(int descriptor) : descriptor_(descriptor) {}
  ~CPathDescriptor() {
    if (descriptor_ >= 0) close(descriptor_);
  }
  CPathDescriptor(const CPathDescriptor&) = delete;
  CPathDescriptor& operator=(const CPathDescriptor&) = delete;
  int Get() const { return descriptor_; }
  int Take() {
    const int descriptor = descriptor_;
    descriptor_ = -1;
    return descriptor;
  }
  void Reset(int descriptor) {
    if (descriptor_ >= 0) close(descriptor_);
    descriptor_ = descriptor;
  }

 private:
  int descriptor_;
};

// The guard a walk from the root would have on arriving in directory, found by
// climbing its parents: a name given relative to a working directory, or
// reached through "..", is trusted no more than the same place named from the
// root. false with EACCES where that walk would refuse a directory on the way.
bool GuardOfWayTo(int directory, CWayGuard* guard) {
  std::vector<struct stat> way;  // directory first, the root last
  CPathDescriptor current(fcntl(directory, F_DUPFD_CLOEXEC, 0));
  for (;;) {
    struct stat info;
    if (current.Get() < 0 || fstat(current.Get(), &info) != 0) return false;
    // The root is its own parent.
    if (!way.empty() && IsSameFile(info, way.back())) break;
    way.push_back(info);
    current.Reset(openat(current.Get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
  CWayGuard arrived;
  for (size_t below = way.size() - 1; below-- > 0;) {
    const CWayGuard within = Within(arrived, way[below + 1]);
    if (!Admits(within, way[below])) {
      errno = EACCES;
      return false;
    }
    arrived = Into(within, way[below]);
  }
  *guard = arrived;
  return true;
}

// Whether the process may override a sticky directory's rule on renames (CAP_FOWNER).
bool OverridesStickyRule() {
  __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) return geteuid() == 0;
  return (data[CAP_TO_INDEX(CAP_FOWNER)].effective & CAP_TO_MASK(CAP_FOWNER)) != 0;
}

// A regular file is replaced by a rename over its name, which a sticky
// directory allows only to the owner of the name or of the directory.
bool MayRenameOver(const struct stat& directory, const struct stat& file) {
  if ((directory.st_mode & S_ISVTX) == 0 || file.st_uid == geteuid() || directory.st_uid == geteuid()) return true;
  return OverridesStickyRule();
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

// Starts the walk at the root for an absolute path, and at the working
// directory for the name's first component; a relative link's target goes on
// from where the link is.
bool COutputTarget::StartAt(const std::string& path) {
  if (path[0] != '/' && directory_ >= 0) return true;
  const int directory = open(path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return false;
  if (directory_ >= 0) close(directory_);
  directory_ = directory;
  return GuardOfWayTo(directory_, &way_);
}

bool COutputTarget::EnterParent() {
  const int directory = openat(directory_, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return false;
  close(directory_);
  directory_ = directory;
  return GuardOfWayTo(directory_, &way_);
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
      if (!EnterParent()) return false;
      continue;
    }
    struct stat directory;
    if (fstat(directory_, &directory) != 0) return false;
    // What is checked is what is then read, entered or named: a name swapped
    // meanwhile changes nothing.
    CPathDescriptor opened(openat(directory_, component.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (opened.Get() < 0) {
      if (errno != ENOENT || !last) return false;
      if (lastFromLink) {
        errno = ELOOP;
        return false;
      }
      base_ = component;
      kind_ = EKind::kNew;
      return true;
    }
    struct stat entry;
    if (fstat(opened.Get(), &entry) != 0) return false;
    if (last && S_ISDIR(entry.st_mode)) {
      errno = EISDIR;
      return false;
    }
    const CWayGuard within = Within(way_, directory);
    if (!Admits(within, entry)) {
      errno = EACCES;
      return false;
    }
    if (S_ISLNK(entry.st_mode)) {
      char buffer[PATH_MAX];
      const ssize_t length = readlinkat(opened.Get(), "", buffer, sizeof buffer);
      if (length < 0) return false;
      // A target that fills the buffer may have been cut short.
      if (static_cast<size_t>(length) == sizeof buffer) {
        errno = ENAMETOOLONG;
        return false;
      }
      const std::string target(buffer, static_cast<size_t>(length));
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
      close(directory_);
      directory_ = opened.Take();
      way_ = Into(within, entry);
      continue;
    }
    if (!last) {
      errno = ENOTDIR;
      return false;
    }
    if (S_ISREG(entry.st_mode) && !MayRenameOver(directory, entry)) {
      errno = EPERM;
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
