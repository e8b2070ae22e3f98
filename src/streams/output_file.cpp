#include "streams/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

#include "streams/errno_result.h"
#include "streams/interrupt_signals.h"

namespace {

constexpr int kStdoutDescriptor = 1;
constexpr int kMaxLinkDepth = 40;
constexpr int kNameAttempts = 100;
// Leaves room in a file name's 255 bytes for the hidden name's dot and suffix.
constexpr size_t kMaxBaseInHiddenName = 200;

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows symbolic links until the name is none, so the file behind a link is
// replaced in its own directory and the link stays a link. A name that does not
// exist (or a link to one) is where a new file goes.
bool FollowLinks(std::string* path) {
  for (int depth = 0; depth < kMaxLinkDepth; depth++) {
    char target[PATH_MAX];
    const ssize_t length = readlink(path->c_str(), target, sizeof target - 1);
    if (length < 0) return errno == EINVAL || errno == ENOENT;
    target[length] = '\0';
    *path = target[0] == '/' ? std::string(target) : DirectoryOf(*path) + "/" + target;
  }
  errno = ELOOP;
  return false;
}

// ".out.kv.korvane-partial-1a2b3c" beside "out.kv": hidden, and it says what it
// is to whoever finds one a SIGKILL left behind.
std::string HiddenName(const std::string& directory, const std::string& base, int attempt) {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  const unsigned long tag =
      (static_cast<unsigned long>(getpid()) * 7919u + static_cast<unsigned long>(now.tv_nsec) + attempt * 104729u) &
      0xFFFFFFu;
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".korvane-partial-%06lx", tag);
  return directory + "/." + base.substr(0, kMaxBaseInHiddenName) + suffix;
}

void DiscardOnInterrupt(void* output) { static_cast<COutputFile*>(output)->Discard(); }

mode_t DefaultMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

COutputFile::~COutputFile() { Discard(); }

bool COutputFile::StandardOutputSeekable() {
  // A header can be patched in a redirected regular file, but not through
  // O_APPEND: Linux's pwrite then appends instead.
  struct stat info;
  const int flags = fcntl(kStdoutDescriptor, F_GETFL);
  return fstat(kStdoutDescriptor, &info) == 0 && S_ISREG(info.st_mode) && flags >= 0 && (flags & O_APPEND) == 0 &&
         lseek(kStdoutDescriptor, 0, SEEK_CUR) >= 0;
}

void COutputFile::OpenStandardOutput() {
  standardOutput_ = new CStdoutStream;
  open_ = true;
  seekable_ = StandardOutputSeekable();
  startPosition_ = seekable_ ? static_cast<uint64_t>(lseek(kStdoutDescriptor, 0, SEEK_CUR)) : 0;
}

bool COutputFile::Open(const char* name, const CFileIdentity* regularInput, bool holesAllowed) {
  struct stat info;
  const bool exists = stat(name, &info) == 0;
  if (exists && S_ISDIR(info.st_mode)) {
    errno = EISDIR;
    return false;
  }
  if (exists && !S_ISREG(info.st_mode)) {
    // A device, FIFO or pipe (also behind /dev/stdout) is written directly,
    // opened by the name given; truncation means nothing to it.
    if (!file_.Adopt(open(name, O_WRONLY | O_CLOEXEC), false)) return false;
    open_ = true;
    return true;
  }
  std::string path = name;
  if (!FollowLinks(&path)) return false;
  if (BaseOf(path).empty()) {
    errno = EISDIR;
    return false;
  }
  fromRegularInput_ = regularInput != nullptr;
  if (fromRegularInput_) input_ = *regularInput;
  replacesExisting_ = exists && IdentifyName(path.c_str(), &existing_);
  return OpenReplacement(path, holesAllowed);
}

bool COutputFile::OpenReplacement(const std::string& path, bool holesAllowed) {
  const std::string directory = DirectoryOf(path);
  CatchInterrupts();
  SetInterruptCleanup(DiscardOnInterrupt, this);
  // An unnamed file vanishes with the process, whatever ends it.
  int fd = open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  unnamedFile_ = fd >= 0;
  if (!unnamedFile_) {
    const CInterruptsBlocked blocked;
    for (int attempt = 0; attempt < kNameAttempts && fd < 0; attempt++) {
      const std::string hidden = HiddenName(directory, BaseOf(path), attempt);
      fd = open(hidden.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd >= 0) hiddenName_ = hidden;
      else if (errno != EEXIST) break;
    }
  }
  if (!file_.Adopt(fd, holesAllowed)) {
    const int reason = errno;
    SetInterruptCleanup(nullptr, nullptr);
    errno = reason;
    return false;
  }
  finalName_ = path;
  open_ = true;
  seekable_ = true;
  return true;
}

HRESULT COutputFile::Write(const void* data, uint32_t size, uint32_t* processed) {
  StopIfInterrupted();
  uint32_t count = 0;
  HRESULT result;
  if (standardOutput_) {
    result = standardOutput_->Write(data, size, &count);
  } else {
    result = file_.Write(data, size, &count) ? S_OK : ErrnoResult();
  }
  written_ += count;
  if (processed) *processed = count;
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
  if (standardOutput_) return WriteAtPosition(kStdoutDescriptor, startPosition_ + position, data, size);
  return file_.WriteAt(position, data, size);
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
  if (finalName_.empty()) {
    open_ = false;
    return file_.Close();
  }
  if (!file_.ReachFurthestPosition()) {
    const int reason = errno;
    Discard();
    errno = reason;
    return false;
  }
  ApplyAttributes();
  return NameAndClose();
}

// Failures are not fatal: a file system without owners or modes keeps what it has.
void COutputFile::ApplyAttributes() {
  const int fd = file_.Descriptor();
  if (replacesExisting_) {
    // The owner first: changing it clears the set-user-ID and set-group-ID bits.
    if (fchown(fd, existing_.owner, existing_.group) != 0) (void)fchown(fd, static_cast<uid_t>(-1), existing_.group);
    fchmod(fd, existing_.mode);
  } else {
    fchmod(fd, fromRegularInput_ ? (input_.mode & 0777) : DefaultMode());
  }
  if (fromRegularInput_) {
    const timespec times[2] = {{0, UTIME_OMIT}, {input_.modifiedSeconds, input_.modifiedNanoseconds}};
    futimens(fd, times);
  }
}

bool COutputFile::NameAndClose() {
  const CInterruptsBlocked blocked;
  bool ok = true;
  if (unnamedFile_) {
    char descriptorPath[64];
    std::snprintf(descriptorPath, sizeof descriptorPath, "/proc/self/fd/%d", file_.Descriptor());
    const std::string directory = DirectoryOf(finalName_);
    ok = false;
    for (int attempt = 0; attempt < kNameAttempts; attempt++) {
      const std::string hidden = HiddenName(directory, BaseOf(finalName_), attempt);
      if (linkat(AT_FDCWD, descriptorPath, AT_FDCWD, hidden.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
          linkat(file_.Descriptor(), "", AT_FDCWD, hidden.c_str(), AT_EMPTY_PATH) == 0) {
        hiddenName_ = hidden;
        ok = true;
        break;
      }
      if (errno != EEXIST) break;
    }
  }
  // A file system may report a failed write only when the file is closed.
  ok = ok && file_.Close();
  ok = ok && rename(hiddenName_.c_str(), finalName_.c_str()) == 0;
  if (!ok) {
    const int reason = errno;
    Discard();
    errno = reason;
    return false;
  }
  hiddenName_.clear();
  finalName_.clear();
  open_ = false;
  SetInterruptCleanup(nullptr, nullptr);
  return true;
}

void COutputFile::Discard() {
  if (!open_ || finalName_.empty()) return;
  const int reason = errno;
  file_.Close();
  if (!hiddenName_.empty()) unlink(hiddenName_.c_str());
  hiddenName_.clear();
  open_ = false;
  SetInterruptCleanup(nullptr, nullptr);
  errno = reason;
}
