// A fresh directory per test for end-to-end runs, removed with everything in it
// when the test ends, and small helpers to write, read and list its files.
// Header-only, so every test suite that drives the real executable can include it.
#pragma once

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "process_runner.h"

namespace korvane_test {

inline bool WriteBinaryFile(const std::string& path, const std::string& data) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(data.data(), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(file);
}

inline std::string ReadBinaryFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline bool PathExists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// The names in a directory, sorted, without "." and "..".
inline std::vector<std::string> ListDirectory(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(path.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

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
  CScratchDirectory() {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/korvane_test_XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) != nullptr) path_ = buffer.data();
  }
  ~CScratchDirectory() {
    if (!path_.empty()) RunProcess({"/bin/rm", "-rf", path_}, {});
  }
  CScratchDirectory(const CScratchDirectory&) = delete;
  CScratchDirectory& operator=(const CScratchDirectory&) = delete;

  const std::string& Path() const { return path_; }
  std::string PathOf(const std::string& name) const { return path_ + "/" + name; }
  bool Write(const std::string& name, const std::string& data) const { return WriteBinaryFile(PathOf(name), data); }
  std::string Read(const std::string& name) const { return ReadBinaryFile(PathOf(name)); }
  bool Exists(const std::string& name) const { return PathExists(PathOf(name)); }
  std::vector<std::string> Names() const { return ListDirectory(path_); }

#ifdef KORVANE_BINARY
  // Runs the program with this directory as the working directory.
  CProcessResult Run(const std::vector<std::string>& arguments, CProcessOptions options = {}) const {
    options.workingDirectory = path_;
    return RunKorvane(arguments, options);
  }
#endif

 private:
  std::string path_;
};

}  // namespace korvane_test
