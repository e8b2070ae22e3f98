// A read stream that counts the bytes its inner stream delivers, so a command
// can compare what it actually consumed with the length it stored up front.
#pragma once

#include <cstdint>

#include "streams/object_model.h"
#include "streams/stream_interfaces.h"

class CCountingReadStream final : public CUnknownImpl<IReadStream> {
 public:
  explicit CCountingReadStream(IReadStream* inner) : inner_(inner) {}

  HRESULT Read(void* data, uint32_t size, uint32_t* processed) override;
  HRESULT ReadPartial(void* data, uint32_t size, uint32_t* processed) override;

  uint64_t Count() const { return count_; }

 private:
  CRefPtr<IReadStream> inner_;
  uint64_t count_ = 0;
};
