// Where an output name leads, found once and component by component from open
// directories (O_PATH), so that what is finally opened, linked or renamed is
// what was checked, whatever else changes names meanwhile. Each component is
// looked at without following it; a symbolic link, wherever it stands in the
// name, is read and its target walked the same way from the link's directory,
// up to a limit of links. On the way the rules that keep a directory others may
// write from becoming a trap are applied, whatever the machine's own settings:
// in a sticky directory writable by its group or by others, a symbolic link is
// followed, and an existing file (a regular file, a FIFO, anything but a
// directory) written or replaced, only when it belongs to the running user or
// to the directory's owner. A link that leads to no file never
// makes one: the run would create a file where the link's author chose. A name
// in the process's own descriptor directory (/proc/self/fd/N, and so /dev/fd/N,
// /dev/stdout, /dev/stderr and links to them) is that descriptor, never the name
// the kernel shows for its file.
#pragma once

#include <sys/stat.h>

#include <string>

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

  // false with errno set: ELOOP for a link to nothing or too many links, EACCES
  // where a rule above refuses, EISDIR for a directory, EBADF for an own
  // descriptor that is not open for writing, or what the system reported.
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
  bool Enter(const std::string& component);

  EKind kind_ = EKind::kNone;
  int directory_ = -1;
  std::string base_;
  struct stat existing_ = {};
  int ownDescriptor_ = -1;
};

// The descriptor an output name stands for when it is one of the process's
// own, else -1.
int OwnDescriptorNamed(const char* name);
