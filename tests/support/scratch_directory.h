// A fresh directory per test, by default under $TMPDIR or /tmp, removed with everything in
// it when the object goes, with short-hands to write, read and list its files.
// Suites that run the real executable also get Run, which runs the program with
// this directory as its working directory.
#pragma once

#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "process_runner.h"
#include "test_files.h"

namespace korvane_test {

// The names in a directory of new outputs the program left unfinished: hidden
// names beside an output, made only where the file system has no unnamed files.
inline std::vector<std::string> PartialOutputFiles(const std::string& directory) {
  std::vector<std::string> found;
  for (const std::string& name : ListDirectory(directory)) {
    if (name[0] == '.' && name.find(".korvane-partial-") != std::string::npos) found.push_back(name);
  }
  return found;
}

// Returns once condition() holds, or false after a generous deadline.
template <typename Condition>
bool WaitUntil(Condition condition) {
  const double deadline = MonotonicSeconds() + 60;
  const timespec pause = {0, 200 * 1000};
  while (!condition()) {
    if (MonotonicSeconds() > deadline) return false;
    nanosleep(&pause, nullptr);
  }
  return true;
}

// Returns once the path exists, or false after a generous deadline.
inline bool WaitForPath(const std::string& path) {
  return WaitUntil([&] { return PathExists(path); });
}

class CScratchDirectory {
 public:
  // In base, by default $TMPDIR or /tmp. Throws when no directory can be made,
  // so no test runs against a wrong path.
  explicit CScratchDirectory(const std::string& base = DefaultBase()) {
    const std::string pattern = base + "/korvane_test_XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("cannot make a directory from " + pattern);
    path_ = buffer.data();
  }
  ~CScratchDirectory() {
    nftw(path_.c_str(), [](const char* name, const struct stat*, int, FTW*) { return remove(name); }, 16,
         FTW_DEPTH | FTW_PHYS);
  }
  CScratchDirectory(const CScratchDirectory&) = delete;
  CScratchDirectory& operator=(const CScratchDirectory&) = delete;

  const std::string& Path() const { return path_; }
  std::string PathOf(const std::string& name) const { return path_ + "/" + name; }
  bool Write(const std::string& name, const std::string& data) const { return WriteWholeFile(PathOf(name), data); }
  std::string Read(const std::string& name) const { return ReadWholeFile(PathOf(name)); }
  bool Exists(const std::string& name) const { return PathExists(PathOf(name)); }
  std::vector<std::string> Names() const { return ListDirectory(path_); }

#ifdef KORVANE_BINARY
  CProcessResult Run(const std::vector<std::string>& arguments, CProcessOptions options = {}) const {
    options.workingDirectory = path_;
    return RunKorvane(arguments, options);
  }
#endif

 private:
  static std::string DefaultBase() {
    const char* base = getenv("TMPDIR");
    return base != nullptr && *base != '\0' ? base : "/tmp";
  }

  std::string path_;
};

}  // namespace korvane_test
