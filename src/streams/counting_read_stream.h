// A read stream that counts the bytes its inner stream delivers, so a command
// can compare what it actually consumed with the length it stored up front, and
// keeps the errno of the first failed read, which a coder reports only as its
// own result.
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
  // 0 while no read failed with an error number.
  int ReadError() const { return readError_; }

 private:
  CRefPtr<IReadStream> inner_;
  uint64_t count_ = 0;
  int readError_ = 0;
};
