// A read stream over bytes held in memory that it does not own: the benchmark
// reads its test data and compressed data through it, the in-memory container
// its input. The bytes must outlive the reads.
#pragma once

#include <cstdint>

#include "streams/object_model.h"
#include "streams/stream_interfaces.h"

class CMemoryReadStream final : public CUnknownImpl<IReadStream> {
 public:
  // Starts reading data[0..size) from its beginning.
  void SetData(const uint8_t* data, uint32_t size) {
    data_ = data;
    size_ = size;
    position_ = 0;
  }

  // Both deliver the smaller of size and what is left; 0 bytes with S_OK at the end.
  HRESULT Read(void* data, uint32_t size, uint32_t* processed) override;
  HRESULT ReadPartial(void* data, uint32_t size, uint32_t* processed) override { return Read(data, size, processed); }

 private:
  const uint8_t* data_ = nullptr;
  uint32_t size_ = 0;
  uint32_t position_ = 0;
};
