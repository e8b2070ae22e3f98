// Helpers the stream tests share: a private scratch directory removed after each
// test, whole-file reads and writes, and the process's open descriptors.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

class ScratchDirectory {
 public:
  ScratchDirectory() {
    // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
    // literal.
    char pattern[] = "/tmp/korvane_streams_XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~ScratchDirectory() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  // The destructor removes the directory, so a copy would delete it while the original is still in
  // use.
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  std::string File(const std::string& name) const { return path_ + "/" + name; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Replaces a file that already exists. The stream is closed on return, so the bytes are there for
// the next open.
inline void WriteWholeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Reads until the end of the data; a name that cannot be opened gives an empty vector.
inline std::vector<uint8_t> ReadWholeFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// stat follows links, so a link whose target is missing counts as absent.
inline bool FileExists(const std::string& name) {
  struct stat info;
  return stat(name.c_str(), &info) == 0;
}

// The same size and seed give the same bytes on each run. Bits 16 to 23 are used because the low
// bits of such a generator repeat after short periods. Seed 1 becomes 1103527590, which gives 198
// as the first byte.
inline std::vector<uint8_t> PatternBytes(size_t size, uint32_t seed = 1) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245u + 12345u;
    bytes[i] = static_cast<uint8_t>(seed >> 16);
  }
  return bytes;
}

// The descriptors of this process that refer to the file called name.
inline std::vector<int> DescriptorsOpenOn(const std::string& name) {
  std::vector<int> descriptors;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (const dirent* entry = readdir(dir)) {
      char target[4096];
      const std::string link = std::string("/proc/self/fd/") + entry->d_name;
      const ssize_t length = readlink(link.c_str(), target, sizeof target);
      // readlink adds no terminator, so the length bounds the string. It fails for "." and "..",
      // which are no links.
      if (length > 0 && std::string(target, static_cast<size_t>(length)) == name) {
        descriptors.push_back(std::atoi(entry->d_name));
      }
    }
    closedir(dir);
  }
  return descriptors;
}

// Counts "." and ".." and the descriptor opendir holds as well, so compare two results rather than
// use one alone.
inline int OpenDescriptorCount() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir)) ++count;
    closedir(dir);
  }
  return count;
}
