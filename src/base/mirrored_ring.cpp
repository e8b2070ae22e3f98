#include "base/mirrored_ring.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace {

size_t PageSize() {
  const long page = sysconf(_SC_PAGESIZE);
  return page > 0 ? static_cast<size_t>(page) : 4096;
}

// An anonymous file of size bytes that lives only as long as its descriptor
// and mappings: no name appears anywhere.
int AnonymousFile(size_t size) {
  const int fd = memfd_create("korvane-ring", MFD_CLOEXEC);
  if (fd < 0) return -1;
  if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

CMirroredRing::~CMirroredRing() { Release(); }

size_t CMirroredRing::RoundedSize(size_t minimumSize) {
  const size_t page = PageSize();
  const size_t size = minimumSize == 0 ? page : minimumSize;
  return (size + page - 1) / page * page;
}

bool CMirroredRing::Allocate(size_t minimumSize) {
  Release();
  const size_t size = RoundedSize(minimumSize);
  const int fd = AnonymousFile(size);
  if (fd < 0) return false;
  // The whole range is reserved first, then each third replaced by the file's
  // pages, so no other mapping can take a place between them.
  void* reserved = mmap(nullptr, 3 * size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  bool mapped = reserved != MAP_FAILED;
  uint8_t* base = mapped ? static_cast<uint8_t*>(reserved) : nullptr;
  for (int copy = 0; mapped && copy < 3; copy++) {
    void* at = mmap(base + copy * size, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0);
    mapped = at != MAP_FAILED;
  }
  const int saved = errno;
  close(fd);
  if (!mapped) {
    if (base) munmap(base, 3 * size);
    errno = saved;
    return false;
  }
  base_ = base;
  middle_ = base + size;
  size_ = size;
  return true;
}

void CMirroredRing::Release() {
  if (base_) munmap(base_, 3 * size_);
  base_ = nullptr;
  middle_ = nullptr;
  size_ = 0;
}
