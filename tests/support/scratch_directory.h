// A fresh directory per test, under $TMPDIR or /tmp, removed with everything in
// it when the object goes, with short-hands to write, read and list its files.
// Suites that run the real executable also get Run, which runs the program with
// this directory as its working directory.
#pragma once

#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "process_runner.h"
#include "test_files.h"

namespace korvane_test {

// The names in a directory that look like the program's temporary files.
inline std::vector<std::string> KorvaneTempFiles(const std::string& directory) {
  std::vector<std::string> found;
  for (const std::string& name : ListDirectory(directory)) {
    const bool tmpSuffix = name.size() >= 4 && name.compare(name.size() - 4, 4, ".tmp") == 0;
    if (name.rfind("korvane_", 0) == 0 && tmpSuffix) found.push_back(name);
  }
  return found;
}

class CScratchDirectory {
 public:
  // Throws when no directory can be made, so no test runs against a wrong path.
  CScratchDirectory() {
    const char* base = getenv("TMPDIR");
    const std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/korvane_test_XXXXXX";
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
  std::string path_;
};

}  // namespace korvane_test
