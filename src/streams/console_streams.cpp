#include "streams/console_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "streams/errno_result.h"
#include "streams/stop_points.h"

namespace {

constexpr int kStdinDescriptor = 0;
constexpr int kStdoutDescriptor = 1;
constexpr int kStderrDescriptor = 2;

bool DescriptorOpen(int fd) { return fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

}  // namespace

void HoldClosedStandardDescriptors() {
  for (int fd = kStdoutDescriptor; fd <= kStderrDescriptor; fd++) {
    if (DescriptorOpen(fd)) continue;
    const int held = open("/dev/null", O_RDONLY | O_CLOEXEC);
    // A closed descriptor 0 takes the lowest number first.
    if (held < 0 || held == fd) continue;
    dup2(held, fd);
    close(held);
  }
}

bool StandardOutputWritable() {
  const int flags = fcntl(kStdoutDescriptor, F_GETFL);
  return flags != -1 && ((flags & O_ACCMODE) == O_WRONLY || (flags & O_ACCMODE) == O_RDWR);
}

HRESULT CStdinStream::Read(void* data, uint32_t size, uint32_t* processed) {
  if (processed) *processed = 0;
  ssize_t count;
  do {
    // Inside the loop, so a read interrupted by a signal checks for a stop again before it is
    // retried.
    if (!AwaitTransfer(kStdinDescriptor, POLLIN)) return E_ABORT;
    count = read(kStdinDescriptor, data, size);
  } while (count < 0 && errno == EINTR);
  if (processed) *processed = count > 0 ? static_cast<uint32_t>(count) : 0;
  if (count >= 0 || errno == EPIPE) return S_OK;
  return ErrnoResult();
}

HRESULT CStdinStream::ReadPartial(void* data, uint32_t size, uint32_t* processed) {
  return Read(data, size, processed);
}

HRESULT CStdoutStream::Write(const void* data, uint32_t size, uint32_t* processed) {
  if (processed) *processed = 0;
  const uint8_t* next = static_cast<const uint8_t*>(data);
  uint32_t remaining = size;
  while (remaining > 0) {
    // 70000 bytes go out as 32768, 32768 and 4464 when each request is taken whole.
    const uint32_t request = remaining < kStdoutChunkSize ? remaining : kStdoutChunkSize;
    if (!AwaitTransfer(kStdoutDescriptor, POLLOUT)) return E_ABORT;
    const ssize_t count = write(kStdoutDescriptor, next, request);
    if (count < 0) {
      if (errno == EINTR) continue;
      return ErrnoResult();
    }
    if (count == 0) break;
    next += count;
    remaining -= static_cast<uint32_t>(count);
    if (processed) *processed += static_cast<uint32_t>(count);
  }
  return S_OK;
}

HRESULT CStdoutStream::WritePartial(const void* data, uint32_t size, uint32_t* processed) {
  return Write(data, size, processed);
}

bool IdentifyStandardInput(CFileIdentity* identity) { return IdentifyDescriptor(kStdinDescriptor, identity); }

bool StandardInputRemainingSize(uint64_t* size) {
  CFileIdentity identity;
  const off_t position = lseek(kStdinDescriptor, 0, SEEK_CUR);
  if (position < 0 || !IdentifyDescriptor(kStdinDescriptor, &identity) || !identity.regular ||
      !identity.sizeTrusted) return false;
  // Size 100 at position 30 leaves 70; a position past the end gives 0, where a plain unsigned
  // subtraction would wrap.
  const uint64_t at = static_cast<uint64_t>(position);
  *size = identity.size > at ? identity.size - at : 0;
  return true;
}

bool StandardOutputIsTerminal() { return isatty(kStdoutDescriptor) == 1; }

bool CloseStandardOutput() {
  // The flush comes first because buffered text still needs the descriptor; the close runs even
  // when the flush fails.
  const bool flushed = std::fflush(stdout) == 0;
  const bool closed = close(kStdoutDescriptor) == 0 || errno == EBADF;
  return flushed && closed;
}
