// The open descriptors of the test process, so the stream tests can check that a
// stream closed what it opened.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

// The descriptors of this process that refer to the file called name.
inline std::vector<int> DescriptorsOpenOn(const std::string& name) {
  std::vector<int> descriptors;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (const dirent* entry = readdir(dir)) {
      char target[4096];
      const std::string link = std::string("/proc/self/fd/") + entry->d_name;
      const ssize_t length = readlink(link.c_str(), target, sizeof target);
      if (length > 0 && std::string(target, static_cast<size_t>(length)) == name) {
        descriptors.push_back(std::atoi(entry->d_name));
      }
    }
    closedir(dir);
  }
  return descriptors;
}

inline int OpenDescriptorCount() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir)) ++count;
    closedir(dir);
  }
  return count;
}
