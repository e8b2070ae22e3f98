// Files as byte streams: a thin layer over one POSIX file descriptor (CFile,
// CFileReader, CFileWriter) and the reference-counted input stream built on it
// (CFileReadStream); the output's stream object is COutputFile (output_file.h),
// which writes through a CFileWriter. Nothing here buffers; every read and write
// goes to the operating system, repeated only where the system returns a short
// count or is interrupted, except that a writer on a regular file adopted empty
// leaves aligned blocks of zeros as holes. Every call is a stop point
// (stop_points.h): a stop fails it with ECANCELED, and the streams return
// E_ABORT. Other failures come back as the errno value.
#pragma once

#include <cstdint>

#include "streams/file_identity.h"
#include "streams/object_model.h"
#include "streams/stream_interfaces.h"

// Writes size bytes at position of the file behind fd without moving its file
// position; false with errno set on failure.
bool WriteAtPosition(int fd, uint64_t position, const void* data, uint32_t size);

// Owns one file descriptor. isOpen_ is true exactly when fd_ refers to an open file.
// Operations return false on failure with errno holding the reason.
class CFile {
 public:
  CFile() = default;
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;
  virtual ~CFile();

  // Closes the file if one is open. The file counts as closed afterwards even
  // when close reports an error (a write the file system failed late): Linux
  // releases the descriptor either way.
  virtual bool Close();

  bool GetLength(uint64_t* length) const;
  int Descriptor() const { return fd_; }
  bool Identify(CFileIdentity* identity) const { return IdentifyDescriptor(fd_, identity); }
  // origin: 0 from the start, 1 from the current position, 2 from the end.
  bool Seek(int64_t offset, uint32_t origin, uint64_t* newPosition);
  bool SeekTo(uint64_t position, uint64_t* newPosition);

 protected:
  // Takes ownership of fd from open(); a negative fd leaves the file closed.
  bool Attach(int fd);

  bool isOpen_ = false;
  int fd_ = -1;
};

class CFileReader : public CFile {
 public:
  // Opens an existing file (never a directory) for reading.
  bool Open(const char* name);
  // Reads until size bytes, the end of the file or an error; *processed gets the
  // count read, also after a failure.
  bool Read(void* data, uint32_t size, uint32_t* processed);
};

// When the file is a regular one (not a device or a FIFO) and no file-size limit
// applies, Write skips every block of kHoleBlockSize zero bytes that starts at a
// multiple of kHoleBlockSize in the file and lies past all data written so far,
// seeking over it instead; the file's length then reaches the furthest position
// when the writer is closed or destroyed, so it reads back exactly as if every
// byte had been written. Under a size limit every byte is written, so that going
// past the limit fails in Write as before.
class CFileWriter : public CFile {
 public:
  static constexpr uint32_t kHoleBlockSize = 4096;

  ~CFileWriter() override;

  // Takes ownership of fd, an empty file just made or a device, FIFO or pipe;
  // holesAllowed lets an empty regular file get holes (unless a size limit applies).
  bool Adopt(int fd, bool holesAllowed);
  // Writes size bytes at position without moving the file position; the bytes
  // must lie inside data already written.
  bool WriteAt(uint64_t position, const void* data, uint32_t size);
  // Writes all size bytes or fails; *processed gets the count written or skipped.
  bool Write(const void* data, uint32_t size, uint32_t* processed);
  // Gives the file its full length first; false when that or the close fails
  // (the file is closed either way).
  bool Close() override;
  // Extends the file to the furthest position reached when holes left it short.
  bool ReachFurthestPosition();

 private:
  bool WriteAll(const uint8_t* data, uint32_t size, uint32_t* processed);
  // Whether the first kHoleBlockSize of size bytes at file position position may
  // be seeked over: an aligned block of zeros past all data written.
  bool SkippableBlock(const uint8_t* data, uint32_t size, uint64_t position) const;

  bool leavesHoles_ = false;
  uint64_t dataEnd_ = 0;           // no byte at or past this position was written
  uint64_t furthestPosition_ = 0;  // the length the file must have
};

class CFileReadStream final : public CUnknownImpl<ISeekableReadStream, IStreamSize> {
 public:
  bool Open(const char* name) { return file_.Open(name); }

  HRESULT QueryInterface(const InterfaceId& iid, void** object) override;
  HRESULT Read(void* data, uint32_t size, uint32_t* processed) override;
  HRESULT ReadPartial(void* data, uint32_t size, uint32_t* processed) override;
  HRESULT Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) override;
  HRESULT GetSize(uint64_t* size) override;
  bool Identify(CFileIdentity* identity) const { return file_.Identify(identity); }

 private:
  CFileReader file_;
};
