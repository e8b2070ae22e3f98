#include "streams/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/stop_flag.h"
#include "base/signals_blocked.h"
#include "base/stop_signals.h"
#include "streams/errno_result.h"
#include "streams/output_name.h"
#include "streams/stop_points.h"

namespace {

constexpr int kStdoutDescriptor = 1;
constexpr int kNameAttempts = 100;
// Leaves room in a file name's 255 bytes for the hidden name's dot and suffix.
constexpr size_t kMaxBaseInHiddenName = 200;

// ".out.kv.korvane-partial-1a2b3c" beside "out.kv": hidden, and it says what it
// is to whoever finds one a SIGKILL left behind.
std::string HiddenName(const std::string& base, int attempt) {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  const unsigned long tag =
      (static_cast<unsigned long>(getpid()) * 7919u + static_cast<unsigned long>(now.tv_nsec) + attempt * 104729u) &
      0xFFFFFFu;
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".korvane-partial-%06lx", tag);
  return "." + base.substr(0, kMaxBaseInHiddenName) + suffix;
}

std::string DescriptorPath(int fd) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  return path;
}

// An unnamed file gets its name through /proc/self/fd; where that does not lead
// to it (no /proc), the name would fail only after all the work.
bool CanBeNamed(int fd) {
  struct stat direct, throughProc;
  return fstat(fd, &direct) == 0 && stat(DescriptorPath(fd).c_str(), &throughProc) == 0 &&
         IsSameFile(direct, throughProc);
}

// false with ECANCELED once a stop was requested: the steps of a finish stop there.
bool NotStopped() {
  if (!StopRequested()) return true;
  errno = ECANCELED;
  return false;
}

// umask can only be read by setting it, and it is the whole process's: it is
// read while the program loads, before any thread could make a file under a
// changed mask.
mode_t UmaskAtStartUp() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

const mode_t kUmask = UmaskAtStartUp();

mode_t DefaultMode() { return 0666 & ~kUmask; }

// A set-user-ID or set-group-ID bit means the old owner or group: it is kept
// only where the new file got that owner or group.
mode_t WithoutForeignSetIds(mode_t mode, int fd, const CFileIdentity& existing) {
  struct stat made;
  if (fstat(fd, &made) != 0) return mode & ~static_cast<mode_t>(S_ISUID | S_ISGID);
  if (made.st_uid != existing.owner) mode &= ~static_cast<mode_t>(S_ISUID);
  if (made.st_gid != existing.group) mode &= ~static_cast<mode_t>(S_ISGID);
  return mode;
}

// A file system may report a write it failed late only when the file is
// closed, at each close of a descriptor, not only the last: closing a copy
// checks the file while it keeps its descriptor, to be named by.
bool CloseCopy(int fd) {
  const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  return copy >= 0 && close(copy) == 0;
}

// Links the unnamed file open as fd into directory as name; false with errno
// set, EEXIST when the name is taken.
bool LinkUnnamed(int fd, int directory, const std::string& name) {
  if (linkat(AT_FDCWD, DescriptorPath(fd).c_str(), directory, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  return errno != EEXIST && linkat(fd, "", directory, name.c_str(), AT_EMPTY_PATH) == 0;
}

}  // namespace

COutputFile::~COutputFile() {
  Discard();
  if (directory_ >= 0) close(directory_);
}

bool COutputFile::DescriptorSeekable(int fd) {
  struct stat info;
  const int flags = fcntl(fd, F_GETFL);
  return fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && flags >= 0 && (flags & O_APPEND) == 0 &&
         lseek(fd, 0, SEEK_CUR) >= 0;
}

void COutputFile::OpenStandardOutput() {
  standardOutput_ = new CStdoutStream;
  open_ = true;
  seekable_ = DescriptorSeekable(kStdoutDescriptor);
  terminal_ = isatty(kStdoutDescriptor) == 1;
  startPosition_ = seekable_ ? static_cast<uint64_t>(lseek(kStdoutDescriptor, 0, SEEK_CUR)) : 0;
}

bool COutputFile::Open(const char* name, const CFileIdentity* regularInput, bool holesAllowed) {
  COutputTarget target;
  if (!target.Resolve(name)) return false;
  fromRegularInput_ = regularInput != nullptr;
  if (fromRegularInput_) input_ = *regularInput;
  switch (target.Kind()) {
    case COutputTarget::EKind::kOwnDescriptor:
      return OpenDescriptor(target.OwnDescriptor());
    case COutputTarget::EKind::kExisting: {
      const struct stat& old = target.Existing();
      if (!S_ISREG(old.st_mode)) return OpenExisting(target);
      replacesExisting_ = true;
      existing_.owner = old.st_uid;
      existing_.group = old.st_gid;
      // The old bits speak for the running user only on a file of theirs with
      // no other name: a planted hard link to someone's mode-0666 file must not
      // make the output writable by all.
      existing_.mode = old.st_nlink == 1 && old.st_uid == geteuid() ? old.st_mode & 07777 : DefaultMode();
      return OpenReplacement(target, holesAllowed);
    }
    case COutputTarget::EKind::kNew:
      return OpenReplacement(target, holesAllowed);
    case COutputTarget::EKind::kNone:
      break;
  }
  errno = EINVAL;
  return false;
}

// The descriptor's own open file, shared: the bytes go where it stands, as
// they would on the standard output stream.
bool COutputFile::OpenDescriptor(int descriptor) {
  if (descriptor == kStdoutDescriptor) {
    OpenStandardOutput();
  } else {
    if (!file_.Adopt(fcntl(descriptor, F_DUPFD_CLOEXEC, 0), false)) return false;
    open_ = true;
    seekable_ = DescriptorSeekable(descriptor);
    terminal_ = isatty(descriptor) == 1;
    startPosition_ = seekable_ ? static_cast<uint64_t>(lseek(descriptor, 0, SEEK_CUR)) : 0;
  }
  struct stat info;
  namedRegular_ = fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode);
  return true;
}

// A device, FIFO or other special file, written directly. A FIFO's open waits
// for its reader, as a shell's redirection does. What is opened must be what the
// name showed when it was checked: another file swapped in meanwhile is refused.
bool COutputFile::OpenExisting(COutputTarget& target) {
  const int fd = openat(target.Directory(), target.Base().c_str(), O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat opened;
  if (fstat(fd, &opened) != 0 || !IsSameFile(opened, target.Existing())) {
    close(fd);
    errno = EAGAIN;
    return false;
  }
  if (!file_.Adopt(fd, false)) return false;
  open_ = true;
  terminal_ = isatty(fd) == 1;
  return true;
}

bool COutputFile::OpenReplacement(COutputTarget& target, bool holesAllowed) {
  directory_ = target.TakeDirectory();
  base_ = target.Base();
  // An unnamed file vanishes with the process, whatever ends it.
  const int fd = openat(directory_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  unnamedFile_ = fd >= 0 && CanBeNamed(fd);
  if (fd >= 0 && !unnamedFile_) close(fd);
  const bool opened = unnamedFile_ ? file_.Adopt(fd, holesAllowed) : OpenHidden(holesAllowed);
  if (!opened) {
    const int reason = errno;
    close(directory_);
    directory_ = -1;
    base_.clear();
    errno = reason;
    return false;
  }
  open_ = true;
  seekable_ = true;
  return true;
}

// The new file has its hidden name from the start; the driver removes it on
// every stop signal a handler can see.
bool COutputFile::OpenHidden(bool holesAllowed) {
  for (int attempt = 0; attempt < kNameAttempts; attempt++) {
    const std::string hidden = HiddenName(base_, attempt);
    const int fd =
        openat(directory_, hidden.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      hiddenName_ = hidden;
      return file_.Adopt(fd, holesAllowed);
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

HRESULT COutputFile::Write(const void* data, uint32_t size, uint32_t* processed) {
  uint32_t count = 0;
  HRESULT result;
  if (standardOutput_) {
    result = standardOutput_->Write(data, size, &count);
  } else {
    result = file_.Write(data, size, &count) ? S_OK : TransferFailureResult();
  }
  written_ += count;
  if (processed) *processed = count;
  if (result != S_OK && writeError_ == 0) writeError_ = ErrnoOfResult(result);
  return result;
}

HRESULT COutputFile::WritePartial(const void* data, uint32_t size, uint32_t* processed) {
  return Write(data, size, processed);
}

bool COutputFile::WriteAt(uint64_t position, const void* data, uint32_t size) {
  if (!seekable_) {
    errno = ESPIPE;
    return false;
  }
  const int fd = standardOutput_ ? kStdoutDescriptor : file_.Descriptor();
  return WriteAtPosition(fd, startPosition_ + position, data, size);
}

bool COutputFile::PadTo(uint32_t alignment) {
  static const uint8_t kZeros[16] = {};
  const uint32_t remainder = static_cast<uint32_t>(written_ % alignment);
  if (remainder == 0) return true;
  return Write(kZeros, alignment - remainder, nullptr) == S_OK;
}

bool COutputFile::Finish() {
  if (!open_) return true;
  if (standardOutput_) {
    // The descriptor belongs to the process, which closes it (checked) as it ends.
    open_ = false;
    return true;
  }
  if (base_.empty()) {
    open_ = false;
    return file_.Close();
  }
  if (!NotStopped() || !file_.ReachFurthestPosition() || !ApplyAttributes()) return FailAndDiscard();
  return NameAndClose();
}

bool COutputFile::FailAndDiscard() {
  const int reason = errno;
  Discard();
  errno = reason;
  return false;
}

// Failures are not fatal: a file system without owners or modes keeps what it
// has. false only for a stop, which each step may meet.
bool COutputFile::ApplyAttributes() {
  const int fd = file_.Descriptor();
  if (replacesExisting_) {
    // The owner first: changing it clears the set-user-ID and set-group-ID bits.
    if (fchown(fd, existing_.owner, existing_.group) != 0) (void)fchown(fd, static_cast<uid_t>(-1), existing_.group);
    if (!NotStopped()) return false;
    fchmod(fd, WithoutForeignSetIds(existing_.mode, fd, existing_));
  } else {
    fchmod(fd, fromRegularInput_ ? (input_.mode & 0777) : DefaultMode());
  }
  if (!NotStopped()) return false;
  if (fromRegularInput_) {
    const timespec times[2] = {{0, UTIME_OMIT}, {input_.modifiedSeconds, input_.modifiedNanoseconds}};
    futimens(fd, times);
  }
  return NotStopped();
}

// The new file takes the output's name only once it is closed without error,
// with the stop signals blocked: a stop decided before holds, one that arrives
// later finds the output complete. An output that was not there is made by
// linking the unnamed file straight under its name, so not even SIGKILL can
// leave a hidden file then; one that was there is replaced by a rename from the
// hidden name, linked just before.
bool COutputFile::NameAndClose() {
  if (!NotStopped() || !CloseCopy(file_.Descriptor())) return FailAndDiscard();
  bool named;
  {
    const CSignalsBlocked blocked(StopSignalSet());
    named = NotStopped() && (unnamedFile_ ? NameUnnamed() : Rename());
  }
  if (!named) return FailAndDiscard();
  // Nothing was written since the checked close of a copy.
  (void)file_.Close();
  base_.clear();
  open_ = false;
  close(directory_);
  directory_ = -1;
  return true;
}

bool COutputFile::NameUnnamed() {
  if (!replacesExisting_) {
    if (LinkUnnamed(file_.Descriptor(), directory_, base_)) return true;
    // Another run made the output meanwhile: it is replaced, as one that was there.
    if (errno != EEXIST) return false;
  }
  for (int attempt = 0; attempt < kNameAttempts; attempt++) {
    const std::string hidden = HiddenName(base_, attempt);
    if (LinkUnnamed(file_.Descriptor(), directory_, hidden)) {
      hiddenName_ = hidden;
      return Rename();
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

// From the hidden name to the output's; the hidden name is gone either way
// once Discard has run after a failure.
bool COutputFile::Rename() {
  if (renameat(directory_, hiddenName_.c_str(), directory_, base_.c_str()) != 0) return false;
  hiddenName_.clear();
  return true;
}

void COutputFile::Discard() {
  if (!open_ || base_.empty()) return;
  const int reason = errno;
  file_.Close();
  if (!hiddenName_.empty()) unlinkat(directory_, hiddenName_.c_str(), 0);
  hiddenName_.clear();
  base_.clear();
  open_ = false;
  errno = reason;
}
