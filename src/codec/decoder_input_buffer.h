// The stream decoder's input buffer: compressed bytes are read from an IReadStream
// through ReadPartial in blocks of 1 MiB and handed to the decoder as they are
// needed. The few bytes not yet consumed when the decoder asks for more move to
// just before the block, so the decoder sees the lookahead it asks for in one
// piece, however the stream splits its reads, and every read asks for a whole
// block. A failed read raises CInBufferException, which the decoder turns into its
// result.
#pragma once

#include <cstddef>
#include <cstdint>

#include "streams/object_model.h"
#include "streams/stream_interfaces.h"

// Carries the result of the input stream's failed ReadPartial out of the buffer.
class CInBufferException {
 public:
  explicit CInBufferException(HRESULT result) : result_(result) {}
  HRESULT Result() const { return result_; }

 private:
  HRESULT result_;
};

class CDecoderInputBuffer {
 public:
  static constexpr uint32_t kBlockSize = 1u << 20;
  // The most bytes FillAtLeast may be asked to have available.
  static constexpr size_t kMostWanted = 64;

  CDecoderInputBuffer() = default;
  CDecoderInputBuffer(const CDecoderInputBuffer&) = delete;
  CDecoderInputBuffer& operator=(const CDecoderInputBuffer&) = delete;
  ~CDecoderInputBuffer();

  // Allocates the block once; false when that fails.
  bool Allocate();
  // Takes a reference on the stream and forgets the bytes of an earlier stream.
  void Attach(IReadStream* stream);
  void Detach();

  // The bytes read but not yet consumed.
  const uint8_t* Data() const { return block_ + position_; }
  size_t Available() const { return static_cast<size_t>(limit_ - position_); }
  void Consume(size_t count) { position_ += static_cast<ptrdiff_t>(count); }
  // Reads until at least wanted bytes (at most kMostWanted) are available or the
  // stream ends. Raises CInBufferException when a read fails.
  void FillAtLeast(size_t wanted);
  bool AtEnd() const { return atEnd_; }

 private:
  uint8_t* storage_ = nullptr;  // kMostWanted bytes for the kept ones, then the block
  uint8_t* block_ = nullptr;
  ptrdiff_t position_ = 0;  // from block_; below 0 in the kept bytes
  ptrdiff_t limit_ = 0;
  bool atEnd_ = false;
  CRefPtr<IReadStream> stream_;
};
