// Where an output name leads, found once and component by component from open
// directories (O_PATH), so that what is finally opened, linked or renamed is
// what was checked, whatever else changes names meanwhile. Each component is
// looked at without following it; a symbolic link, wherever it stands in the
// name, is read and its target walked the same way from the link's directory,
// up to a limit of links. On the way the rules that keep a directory others may
// write from becoming a trap are applied, whatever the machine's own settings:
// once the way passes a sticky directory writable by its group or by others,
// every name met after it (a directory entered, a link followed, the existing
// file at the end: a regular file, a FIFO, anything but a directory) must
// belong to the running user or to that sticky directory's owner, until the way
// enters a directory of the running user's own. Anyone else's name there may
// have been planted, and so may anything in a directory of theirs. A name
// relative to the working directory, or reached through "..", is judged by the
// way from the root to where it stands. An existing regular file in a sticky
// directory that neither it nor the directory belongs to the running user
// cannot be renamed over (without CAP_FOWNER) and is refused at once. A link that leads to no file
// never makes one: the run would create a file where the link's author chose.
// A name in the process's own descriptor directory (/proc/self/fd/N, and so
// /dev/fd/N, /dev/stdout, /dev/stderr and links to them) is that descriptor,
// never the name the kernel shows for its file.
#pragma once

#include <sys/stat.h>

#include <string>

// Whose names the way walked so far lets the walk trust.
struct CWayGuard {
  bool guarded = false;  // the way passed a sticky directory others may write...
  uid_t keeper = 0;      // ...that keeper owns, and no directory of the running user's since
};

class COutputTarget {
 public:
  enum class EKind {
    kNone,
    kNew,            // no file: one is made as base in directory
    kExisting,       // an existing file (info says which kind) named base in directory
    kOwnDescriptor,  // descriptor, open in this process
  };

  COutputTarget() = default;
  ~COutputTarget();
  COutputTarget(const COutputTarget&) = delete;
  COutputTarget& operator=(const COutputTarget&) = delete;

  // false with errno set: ELOOP for a link to no file or too many links, ENOENT
  // for a link whose target's directory is missing, EACCES where a rule above
  // refuses a name, EPERM for a file a sticky directory keeps from being
  // renamed over, EISDIR for a directory, ENAMETOOLONG for a link target longer
  // than a path may be, EBADF for an own descriptor that is not open for
  // writing, or what the system reported.
  bool Resolve(const char* name);

  EKind Kind() const { return kind_; }
  // The O_PATH descriptor of the directory that holds base, owned until taken.
  int Directory() const { return directory_; }
  int TakeDirectory();
  const std::string& Base() const { return base_; }
  // The existing file as lstat saw it (kExisting).
  const struct stat& Existing() const { return existing_; }
  int OwnDescriptor() const { return ownDescriptor_; }

 private:
  bool StartAt(const std::string& path);
  bool EnterParent();

  EKind kind_ = EKind::kNone;
  int directory_ = -1;
  CWayGuard way_;  // on the way to directory_
  std::string base_;
  struct stat existing_ = {};
  int ownDescriptor_ = -1;
};

// The descriptor an output name stands for when it is one of the process's
// own, else -1.
int OwnDescriptorNamed(const char* name);
