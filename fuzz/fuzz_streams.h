// Memory streams for the fuzz harnesses: a reader over the fuzzer's bytes that
// can hand them out in short pieces, as a pipe does, and a writer that keeps what
// it is given up to a limit and refuses to take more, so that a small input
// claiming a huge output costs neither time nor memory. Both are made with new
// and held by CRefPtr, as the program's own streams are.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "streams/object_model.h"
#include "streams/stream_interfaces.h"

class CFuzzReadStream final : public CUnknownImpl<IReadStream> {
 public:
  // pieceSize 0: every read gets all it asks for, as far as the data go.
  CFuzzReadStream(const uint8_t* data, size_t size, uint32_t pieceSize = 0)
      : data_(data), size_(size), pieceSize_(pieceSize) {}

  HRESULT Read(void* data, uint32_t size, uint32_t* processed) override {
    uint32_t done = 0;
    while (done < size) {
      uint32_t piece = 0;
      ReadPartial(static_cast<uint8_t*>(data) + done, size - done, &piece);
      if (piece == 0) break;
      done += piece;
    }
    if (processed) *processed = done;
    return S_OK;
  }
  HRESULT ReadPartial(void* data, uint32_t size, uint32_t* processed) override {
    size_t count = std::min<size_t>(size, size_ - position_);
    if (pieceSize_ != 0) count = std::min<size_t>(count, pieceSize_);
    if (count != 0) std::memcpy(data, data_ + position_, count);
    position_ += count;
    if (processed) *processed = static_cast<uint32_t>(count);
    return S_OK;
  }
  size_t Position() const { return position_; }

 private:
  const uint8_t* data_;
  size_t size_;
  uint32_t pieceSize_;
  size_t position_ = 0;
};

class CFuzzWriteStream final : public CUnknownImpl<IWriteStream> {
 public:
  explicit CFuzzWriteStream(size_t limit) : limit_(limit) {}

  // Takes what fits under the limit; a write that does not fit whole fails.
  HRESULT Write(const void* data, uint32_t size, uint32_t* processed) override {
    const size_t count = std::min<size_t>(size, limit_ - bytes_.size());
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), bytes, bytes + count);
    if (processed) *processed = static_cast<uint32_t>(count);
    if (count < size) {
      overflowed_ = true;
      return E_FAIL;
    }
    return S_OK;
  }
  HRESULT WritePartial(const void* data, uint32_t size, uint32_t* processed) override {
    return Write(data, size, processed);
  }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  bool Overflowed() const { return overflowed_; }

 private:
  size_t limit_;
  std::vector<uint8_t> bytes_;
  bool overflowed_ = false;
};
