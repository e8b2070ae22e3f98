// Memory streams for the tests and the fuzz harnesses: a reader over a copy of
// some bytes that hands them out in pieces of a chosen size, as a pipe does, and
// can fail with a chosen result once a given number of bytes is out; and a writer
// that collects what it is given up to a limit and then fails or, on demand,
// reports a short write as success. Both record the size of every call. They are
// made with new and held by CRefPtr, as the program's own streams are.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "streams/object_model.h"
#include "streams/stream_interfaces.h"

// Each read delivers at most pieceSize bytes; once failOffset bytes have been
// delivered, every read fails with failResult.
class CTestReadStream final : public CUnknownImpl<IReadStream> {
 public:
  explicit CTestReadStream(std::vector<uint8_t> data) : data_(std::move(data)) {}

  HRESULT Read(void* data, uint32_t size, uint32_t* processed) override {
    requestSizes.push_back(size);
    if (processed) *processed = 0;
    if (position_ >= failOffset) return failResult;
    const size_t count = std::min<size_t>({size, pieceSize, data_.size() - position_, failOffset - position_});
    if (count != 0) std::memcpy(data, data_.data() + position_, count);
    position_ += count;
    if (processed) *processed = static_cast<uint32_t>(count);
    return S_OK;
  }
  HRESULT ReadPartial(void* data, uint32_t size, uint32_t* processed) override { return Read(data, size, processed); }

  size_t Position() const { return position_; }

  uint32_t pieceSize = UINT32_MAX;
  size_t failOffset = SIZE_MAX;
  HRESULT failResult = 5;  // EIO, as a file stream reports it
  std::vector<uint32_t> requestSizes;

 private:
  std::vector<uint8_t> data_;
  size_t position_ = 0;
};

// Takes what fits under acceptLimit. A write that does not fit whole sets
// limitReached and fails with failResult, or, when shortWrite is set, reports the
// bytes it took with S_OK.
class CTestWriteStream final : public CUnknownImpl<IWriteStream> {
 public:
  HRESULT Write(const void* data, uint32_t size, uint32_t* processed) override {
    writeSizes.push_back(size);
    if (processed) *processed = 0;
    const size_t room = acceptLimit - std::min(acceptLimit, written.size());
    const size_t count = std::min<size_t>(size, room);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (count != 0) written.insert(written.end(), bytes, bytes + count);
    if (processed) *processed = static_cast<uint32_t>(count);
    if (count == size) return S_OK;
    limitReached = true;
    return shortWrite ? S_OK : failResult;
  }
  HRESULT WritePartial(const void* data, uint32_t size, uint32_t* processed) override {
    return Write(data, size, processed);
  }

  size_t acceptLimit = SIZE_MAX;
  HRESULT failResult = 28;  // ENOSPC
  bool shortWrite = false;
  std::vector<uint8_t> written;
  std::vector<uint32_t> writeSizes;
  bool limitReached = false;
};
