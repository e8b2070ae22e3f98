#include "frontend/temp_file.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

namespace {

constexpr char kTempSuffix[] = ".tmp";
constexpr int kTempSuffixLength = sizeof(kTempSuffix) - 1;
// Another process may claim a freshly drawn name before the rename does.
constexpr int kRenameAttempts = 100;
// SIGHUP too: closing the terminal of a long run must not leave its file behind.
constexpr int kRemovingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The name of the temporary file that exists right now, empty when there is
// none: the one piece of state the signal handler needs. It is written only
// while the handled signals are blocked, so the handler never sees half a name.
char pendingTempName[PATH_MAX];
bool handlersInstalled = false;

extern "C" void RemoveTempFileAndReraise(int signalNumber) {
  if (pendingTempName[0] != '\0') unlink(pendingTempName);
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);  // delivered with the default action once the handler returns
}

// A signal that the parent set to be ignored (a background job) stays ignored.
void InstallHandlers() {
  if (handlersInstalled) return;
  handlersInstalled = true;
  for (int signalNumber : kRemovingSignals) {
    struct sigaction current;
    if (sigaction(signalNumber, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction removing;
    std::memset(&removing, 0, sizeof(removing));
    removing.sa_handler = RemoveTempFileAndReraise;
    sigemptyset(&removing.sa_mask);
    for (int other : kRemovingSignals) sigaddset(&removing.sa_mask, other);
    sigaction(signalNumber, &removing, nullptr);
  }
}

// Holds those signals back while a file comes into being or goes away
// together with its entry in pendingTempName.
class CSignalBlock {
 public:
  CSignalBlock() {
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int signalNumber : kRemovingSignals) sigaddset(&blocked, signalNumber);
    sigprocmask(SIG_BLOCK, &blocked, &previous_);
  }
  ~CSignalBlock() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  CSignalBlock(const CSignalBlock&) = delete;
  CSignalBlock& operator=(const CSignalBlock&) = delete;

 private:
  sigset_t previous_;
};

// The mkstemps pattern for a temporary file in directory, or an empty vector
// when the name would not fit the handler's buffer.
std::vector<char> TempNamePattern(const std::string& directory) {
  std::string pattern;
  if (directory != ".") {
    pattern = directory;
    if (pattern.back() != '/') pattern += '/';
  }
  pattern += "korvane_XXXXXX";
  pattern += kTempSuffix;
  if (pattern.size() >= sizeof(pendingTempName)) return {};
  return std::vector<char>(pattern.c_str(), pattern.c_str() + pattern.size() + 1);
}

// Fails with EEXIST when newName exists. File systems without RENAME_NOREPLACE
// get the same guarantee from link, which never replaces either.
bool RenameWithoutReplacing(const char* oldName, const char* newName) {
  if (renameat2(AT_FDCWD, oldName, AT_FDCWD, newName, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (link(oldName, newName) != 0) return false;
  if (unlink(oldName) == 0) return true;
  const int reason = errno;
  unlink(newName);
  errno = reason;
  return false;
}

}  // namespace

CTempFile::~CTempFile() { Remove(); }

bool CTempFile::CreateIn(const std::string& directory) {
  Remove();
  std::vector<char> name = TempNamePattern(directory);
  if (name.empty()) return false;
  InstallHandlers();
  CSignalBlock block;
  const int fd = mkstemps(name.data(), kTempSuffixLength);  // O_EXCL, mode 0600
  if (fd < 0) return false;
  close(fd);
  name_ = name.data();
  std::strcpy(pendingTempName, name.data());
  return true;
}

bool CTempFile::TakeOver(const char* fileName) {
  Remove();
  const std::vector<char> pattern = TempNamePattern(DirectoryOf(fileName));
  if (pattern.empty()) return false;
  InstallHandlers();
  for (int attempt = 0; attempt < kRenameAttempts; ++attempt) {
    std::vector<char> name = pattern;
    CSignalBlock block;
    // mkstemps draws the name; the rename, not the placeholder, claims it.
    const int fd = mkstemps(name.data(), kTempSuffixLength);
    if (fd < 0) return false;
    close(fd);
    unlink(name.data());
    if (RenameWithoutReplacing(fileName, name.data())) {
      name_ = name.data();
      std::strcpy(pendingTempName, name.data());
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

bool CTempFile::Remove() {
  if (name_.empty()) return true;
  CSignalBlock block;
  const bool removed = unlink(name_.c_str()) == 0;
  pendingTempName[0] = '\0';
  name_.clear();
  return removed;
}

std::string DirectoryOf(const std::string& fileName) {
  const std::string::size_type slash = fileName.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return fileName.substr(0, slash);
}
