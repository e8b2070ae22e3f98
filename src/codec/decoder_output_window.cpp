#include "codec/decoder_output_window.h"

#include <algorithm>
#include <cstring>

#include "base/block_alloc.h"

namespace {
// Large enough that ordinary files never wait on growth, small enough that a header
// claiming a huge dictionary costs nothing until the data really fill the window.
constexpr size_t kInitialWindowSize = 1u << 20;
}  // namespace

CDecoderOutputWindow::~CDecoderOutputWindow() { FreePages(buffer_); }

bool CDecoderOutputWindow::Reallocate(size_t capacity) {
  uint8_t* grown = static_cast<uint8_t*>(AllocPages(capacity));
  if (!grown) return false;
  if (buffer_) std::memcpy(grown, buffer_, position_);
  FreePages(buffer_);
  buffer_ = grown;
  capacity_ = capacity;
  return true;
}

bool CDecoderOutputWindow::Start(size_t limit) {
  limit_ = limit;
  position_ = flushedPosition_ = 0;
  const size_t first = std::min(limit, kInitialWindowSize);
  if (capacity_ < first && !Reallocate(first)) {
    size_ = 0;
    return false;
  }
  size_ = std::min(capacity_, limit_);
  return true;
}

void CDecoderOutputWindow::AttachOutStream(IWriteStream* stream) { stream_ = stream; }

void CDecoderOutputWindow::DetachOutStream() { stream_.Reset(); }

void CDecoderOutputWindow::Flush() {
  const size_t pending = Pending();
  if (pending == 0) return;
  // Counted as written before the call: after a failure nothing is written twice.
  const uint8_t* data = buffer_ + flushedPosition_;
  flushedPosition_ = position_;
  uint32_t processed = 0;
  const HRESULT result = stream_->Write(data, static_cast<uint32_t>(pending), &processed);
  if (result != S_OK) throw CLZOutWindowException(result);
  if (processed != pending) throw CLZOutWindowException(E_FAIL);
}

bool CDecoderOutputWindow::MakeRoom() {
  if (size_ < limit_) {
    const size_t grown = size_ > limit_ / 2 ? limit_ : size_ * 2;
    if (capacity_ < grown && !Reallocate(grown)) return false;
    size_ = grown;
    return true;
  }
  position_ = flushedPosition_ = 0;
  return true;
}
