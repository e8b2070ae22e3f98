// The encoder's output buffering: compressed bytes collect in one block of up to
// 1 MiB, which goes to the attached stream in a single Write whenever it fills and
// once more at the end. A failed or short write raises COutBufferException, which
// the encoder catches inside Code and returns as its result.
#pragma once

#include <cstddef>
#include <cstdint>

#include "streams/object_model.h"
#include "streams/stream_interfaces.h"

// Carries the stream's result, or E_FAIL when it wrote fewer bytes than asked.
struct COutBufferException {
  HRESULT result;
};

class COutBuffer {
 public:
  static constexpr uint32_t kBlockSize = uint32_t{1} << 20;

  COutBuffer() = default;
  COutBuffer(const COutBuffer&) = delete;
  COutBuffer& operator=(const COutBuffer&) = delete;
  ~COutBuffer();

  // Allocates the block once; false when that fails.
  bool Allocate();
  void Attach(IWriteStream* stream) { stream_ = stream; }
  void Detach() { stream_.Reset(); }

  // Starts a new stream: nothing pending.
  void Reset();

  // The free part of the block, for a library that writes straight into it; Commit
  // records how much of it was filled.
  uint8_t* FreeSpace() { return block_ + filled_; }
  uint32_t FreeSize() const { return kBlockSize - filled_; }
  void Commit(uint32_t size) { filled_ += size; }

  // Copies data in, writing out every block that fills.
  void Put(const uint8_t* data, size_t size);
  // Writes out the pending bytes, if any.
  void Flush();

 private:
  CRefPtr<IWriteStream> stream_;
  uint8_t* block_ = nullptr;
  uint32_t filled_ = 0;
};
