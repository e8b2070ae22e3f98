// The stream decoder's output window: the sliding dictionary the LZMA decoder
// writes into and copies matches from. Decoded bytes leave it through the attached
// IWriteStream, each time the window fills and at the end of a stream. The window starts small and doubles as output
// accumulates, up to its limit, so memory follows the data actually decoded rather
// than the dictionary size a header claims. A failed write raises
// CLZOutWindowException.
#pragma once

#include <cstddef>
#include <cstdint>

#include "streams/object_model.h"
#include "streams/stream_interfaces.h"

// Carries the output stream's failed result (E_FAIL for a short write) out of the window.
class CLZOutWindowException {
 public:
  explicit CLZOutWindowException(HRESULT result) : result_(result) {}
  HRESULT Result() const { return result_; }

 private:
  HRESULT result_;
};

class CDecoderOutputWindow {
 public:
  CDecoderOutputWindow() = default;
  CDecoderOutputWindow(const CDecoderOutputWindow&) = delete;
  CDecoderOutputWindow& operator=(const CDecoderOutputWindow&) = delete;
  ~CDecoderOutputWindow();

  // Starts a new stream in a window that may grow to limit bytes; the buffer of an
  // earlier stream is reused when it is large enough. False when it cannot be
  // allocated.
  bool Start(size_t limit);

  void AttachOutStream(IWriteStream* stream);
  void DetachOutStream();

  uint8_t* Buffer() const { return buffer_; }
  size_t Size() const { return size_; }
  size_t Position() const { return position_; }
  void SetPosition(size_t position) { position_ = position; }
  bool IsFull() const { return position_ == size_; }

  size_t Pending() const { return position_ - flushedPosition_; }
  // Writes the pending bytes to the output stream; raises CLZOutWindowException.
  void Flush();

  // Called on a full window once nothing is pending: grows the window while it is
  // below its limit, else starts again at its beginning. False when growing fails.
  bool MakeRoom();

 private:
  bool Reallocate(size_t capacity);

  uint8_t* buffer_ = nullptr;
  size_t capacity_ = 0;  // bytes allocated
  size_t size_ = 0;      // bytes in use as the window of this stream
  size_t limit_ = 0;     // size the window may grow to
  size_t position_ = 0;
  size_t flushedPosition_ = 0;
  CRefPtr<IWriteStream> stream_;
};
