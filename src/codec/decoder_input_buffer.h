// The stream decoder's input buffer: compressed bytes are read from an IReadStream
// through ReadPartial in blocks of up to 1 MiB and handed to the decoder as they
// are needed. A failed read raises CInBufferException, which the decoder turns
// into its result.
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
  size_t Available() const { return limit_ - position_; }
  void Consume(size_t count) { position_ += count; }
  // Reads the next block once every byte is consumed; false at the end of the
  // stream. Raises CInBufferException when the read fails.
  bool Fill();
  bool AtEnd() const { return atEnd_; }

 private:
  uint8_t* block_ = nullptr;
  size_t position_ = 0;
  size_t limit_ = 0;
  bool atEnd_ = false;
  CRefPtr<IReadStream> stream_;
};
