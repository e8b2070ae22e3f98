#include "streams/file_streams.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "streams/errno_result.h"
#include "streams/stop_points.h"

namespace {

// Repeats a read or write call on fd (given the count moved so far) until size
// bytes are moved; every call is a stop point (events: what the call waits for)
// and EINTR is retried through it. A call that moves nothing ends the loop: the
// end of a file being read (nothingIsTheEnd), or a write that makes no progress
// without an error, reported as EIO rather than spun on. A stop fails with
// ECANCELED. *processed gets the count moved, also after a failure.
template <class Call>
bool MoveAll(int fd, short events, uint32_t size, uint32_t* processed, bool nothingIsTheEnd, Call&& call) {
  uint32_t done = 0;
  bool ok = true;
  while (done < size) {
    if (!AwaitTransfer(fd, events)) {
      ok = false;
      break;
    }
    const ssize_t count = call(done);
    if (count > 0) {
      done += static_cast<uint32_t>(count);
    } else if (count == 0) {
      if (!nothingIsTheEnd) {
        errno = EIO;
        ok = false;
      }
      break;
    } else if (errno != EINTR) {
      ok = false;
      break;
    }
  }
  *processed = done;
  return ok;
}

}  // namespace

CFile::~CFile() {
  if (isOpen_) close(fd_);
}

bool CFile::Close() {
  if (!isOpen_) return true;
  // Linux releases the descriptor even when close reports an error (EIO, EINTR),
  // so the file counts as closed either way; retrying could close another file.
  const bool closed = close(fd_) == 0;
  isOpen_ = false;
  fd_ = -1;
  return closed;
}

bool CFile::Attach(int fd) {
  isOpen_ = fd >= 0;
  fd_ = fd;
  return isOpen_;
}

bool CFile::GetLength(uint64_t* length) const {
  struct stat info;
  if (fstat(fd_, &info) != 0) return false;
  *length = static_cast<uint64_t>(info.st_size);
  return true;
}

bool CFile::Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) {
  int whence;
  switch (origin) {
    case 0: whence = SEEK_SET; break;
    case 1: whence = SEEK_CUR; break;
    case 2: whence = SEEK_END; break;
    default:
      // Linux gives 3 and 4 other meanings (SEEK_DATA, SEEK_HOLE).
      errno = EINVAL;
      return false;
  }
  const off_t position = lseek(fd_, static_cast<off_t>(offset), whence);
  if (position < 0) return false;
  *newPosition = static_cast<uint64_t>(position);
  return true;
}

bool CFile::SeekTo(uint64_t position, uint64_t* newPosition) {
  return Seek(static_cast<int64_t>(position), 0, newPosition);
}

bool CFileReader::Open(const char* name) {
  Close();
  const int fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // A directory opens for reading here but is no file to read; refuse it at once,
  // before a caller goes on to create its output.
  struct stat info;
  const bool statOk = fstat(fd, &info) == 0;
  if (!statOk || S_ISDIR(info.st_mode)) {
    const int reason = statOk ? EISDIR : errno;
    close(fd);
    errno = reason;
    return false;
  }
  return Attach(fd);
}

bool CFileReader::Read(void* data, uint32_t size, uint32_t* processed) {
  uint8_t* next = static_cast<uint8_t*>(data);
  return MoveAll(fd_, POLLIN, size, processed, true, [&](uint32_t done) { return read(fd_, next + done, size - done); });
}

namespace {

bool AllZero(const uint8_t* data, uint32_t size) {
  return data[0] == 0 && std::memcmp(data, data + 1, size - 1) == 0;
}

bool FileSizeLimited() {
  rlimit limit;
  return getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY;
}

}  // namespace

CFileWriter::~CFileWriter() {
  if (isOpen_) ReachFurthestPosition();
}

bool CFileWriter::Adopt(int fd, bool holesAllowed) {
  Close();
  if (!Attach(fd)) return false;
  struct stat info;
  leavesHoles_ = holesAllowed && fstat(fd_, &info) == 0 && S_ISREG(info.st_mode) && !FileSizeLimited();
  dataEnd_ = 0;
  furthestPosition_ = 0;
  return true;
}

bool CFileWriter::WriteAt(uint64_t position, const void* data, uint32_t size) {
  return WriteAtPosition(fd_, position, data, size);
}

bool WriteAtPosition(int fd, uint64_t position, const void* data, uint32_t size) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  uint32_t written = 0;
  return MoveAll(fd, POLLOUT, size, &written, false, [&](uint32_t done) {
    return pwrite(fd, bytes + done, size - done, static_cast<off_t>(position + done));
  });
}

bool CFileWriter::Close() {
  if (!isOpen_) return true;
  const bool extended = ReachFurthestPosition();
  const int reason = errno;
  const bool closed = CFile::Close();
  if (!extended) errno = reason;
  return extended && closed;
}

bool CFileWriter::ReachFurthestPosition() {
  if (!leavesHoles_) return true;
  struct stat info;
  if (fstat(fd_, &info) != 0) return false;
  if (static_cast<uint64_t>(info.st_size) >= furthestPosition_) return true;
  return ftruncate(fd_, static_cast<off_t>(furthestPosition_)) == 0;
}

bool CFileWriter::SkippableBlock(const uint8_t* data, uint32_t size, uint64_t position) const {
  return position % kHoleBlockSize == 0 && position >= dataEnd_ && size >= kHoleBlockSize &&
         AllZero(data, kHoleBlockSize);
}

bool CFileWriter::Write(const void* data, uint32_t size, uint32_t* processed) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  if (!leavesHoles_) return WriteAll(bytes, size, processed);
  *processed = 0;
  uint64_t start;
  if (!Seek(0, 1, &start)) return false;
  uint32_t done = 0;
  while (done < size) {
    const uint64_t position = start + done;
    uint32_t skipped = 0;
    while (SkippableBlock(bytes + done + skipped, size - done - skipped, position + skipped)) {
      skipped += kHoleBlockSize;
    }
    if (skipped != 0) {
      uint64_t reached;
      if (!SeekTo(position + skipped, &reached)) return false;
      done += skipped;
      *processed = done;
      furthestPosition_ = std::max(furthestPosition_, reached);
      continue;
    }
    // Data up to the next block that can be skipped, or to the end.
    uint32_t dataLength =
        std::min(size - done, kHoleBlockSize - static_cast<uint32_t>(position % kHoleBlockSize));
    while (done + dataLength < size &&
           !SkippableBlock(bytes + done + dataLength, size - done - dataLength, position + dataLength)) {
      dataLength += std::min<uint32_t>(size - done - dataLength, kHoleBlockSize);
    }
    uint32_t written = 0;
    const bool ok = WriteAll(bytes + done, dataLength, &written);
    done += written;
    *processed = done;
    dataEnd_ = std::max(dataEnd_, position + written);
    furthestPosition_ = std::max(furthestPosition_, position + written);
    if (!ok) return false;
  }
  return true;
}

bool CFileWriter::WriteAll(const uint8_t* data, uint32_t size, uint32_t* processed) {
  return MoveAll(fd_, POLLOUT, size, processed, false, [&](uint32_t done) { return write(fd_, data + done, size - done); });
}

HRESULT CFileReadStream::QueryInterface(const InterfaceId& iid, void** object) {
  return AnswerQuery(iid, object,
                     {{IID_ISeekableReadStream, static_cast<ISeekableReadStream*>(this)},
                      {IID_IStreamSize, static_cast<IStreamSize*>(this)}});
}

HRESULT CFileReadStream::Read(void* data, uint32_t size, uint32_t* processed) {
  uint32_t count = 0;
  const bool ok = file_.Read(data, size, &count);
  const HRESULT result = ok ? S_OK : TransferFailureResult();
  if (processed) *processed = count;
  return result;
}

HRESULT CFileReadStream::ReadPartial(void* data, uint32_t size, uint32_t* processed) {
  return Read(data, size, processed);
}

HRESULT CFileReadStream::Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) {
  if (origin >= 3) return STG_E_INVALIDFUNCTION;
  uint64_t position = 0;
  if (!file_.Seek(offset, origin, &position)) return ErrnoResult();
  if (newPosition) *newPosition = position;
  return S_OK;
}

HRESULT CFileReadStream::GetSize(uint64_t* size) {
  return file_.GetLength(size) ? S_OK : ErrnoResult();
}
