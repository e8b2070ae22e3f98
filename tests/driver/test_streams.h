// Memory streams for the driver's tests: a reader that hands out its bytes in
// pieces of a chosen size (as a pipe does), a writer that collects what it gets
// and can be made to fail from a given write call on, and a reader that always
// fails. They are made on the stack and never released to zero.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "streams/object_model.h"
#include "streams/stream_interfaces.h"

class CPieceReadStream final : public CUnknownImpl<IReadStream> {
 public:
  explicit CPieceReadStream(std::vector<uint8_t> bytes, uint32_t pieceSize = UINT32_MAX)
      : bytes_(std::move(bytes)), pieceSize_(pieceSize) {
    AddRef();
  }
  HRESULT Read(void* data, uint32_t size, uint32_t* processed) override {
    const uint32_t count = std::min<uint64_t>({size, pieceSize_, bytes_.size() - position_});
    if (count != 0) std::memcpy(data, bytes_.data() + position_, count);
    position_ += count;
    if (processed != nullptr) *processed = count;
    readCalls_++;
    return S_OK;
  }
  HRESULT ReadPartial(void* data, uint32_t size, uint32_t* processed) override { return Read(data, size, processed); }
  size_t Position() const { return position_; }
  int ReadCalls() const { return readCalls_; }

 private:
  std::vector<uint8_t> bytes_;
  uint32_t pieceSize_;
  size_t position_ = 0;
  int readCalls_ = 0;
};

class CFailingReadStream final : public CUnknownImpl<IReadStream> {
 public:
  explicit CFailingReadStream(HRESULT failure) : failure_(failure) { AddRef(); }
  HRESULT Read(void*, uint32_t, uint32_t* processed) override {
    if (processed != nullptr) *processed = 0;
    return failure_;
  }
  HRESULT ReadPartial(void* data, uint32_t size, uint32_t* processed) override { return Read(data, size, processed); }

 private:
  HRESULT failure_;
};

class CCollectingWriteStream final : public CUnknownImpl<IWriteStream> {
 public:
  // Write calls numbered failFromCall and later fail with E_FAIL (0: the first).
  explicit CCollectingWriteStream(int failFromCall = -1) : failFromCall_(failFromCall) { AddRef(); }
  HRESULT Write(const void* data, uint32_t size, uint32_t* processed) override {
    const int call = calls_++;
    if (processed != nullptr) *processed = 0;
    if (failFromCall_ >= 0 && call >= failFromCall_) return E_FAIL;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), bytes, bytes + size);
    if (processed != nullptr) *processed = size;
    return S_OK;
  }
  HRESULT WritePartial(const void* data, uint32_t size, uint32_t* processed) override {
    return Write(data, size, processed);
  }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  int Calls() const { return calls_; }

 private:
  int failFromCall_;
  int calls_ = 0;
  std::vector<uint8_t> bytes_;
};
