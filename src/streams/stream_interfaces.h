// The four stream interfaces bytes move through, and their identifiers.
// Read/ReadPartial may return fewer bytes than asked; S_OK with 0 bytes for a
// non-zero size is the end of the stream. Seek origins: 0 start, 1 current, 2 end.
// WritePartial and the read stream's Seek belong to these interfaces but the
// program itself never calls them (it writes with Write and rewrites its own
// output through COutputFile); the streams implement them because the
// interfaces ask for them.
#pragma once

#include <cstdint>

#include "streams/object_model.h"

struct IReadStream : IUnknown {
  virtual HRESULT Read(void* data, uint32_t size, uint32_t* processed) = 0;
  virtual HRESULT ReadPartial(void* data, uint32_t size, uint32_t* processed) = 0;

 protected:
  ~IReadStream() = default;
};

struct IWriteStream : IUnknown {
  virtual HRESULT Write(const void* data, uint32_t size, uint32_t* processed) = 0;
  virtual HRESULT WritePartial(const void* data, uint32_t size, uint32_t* processed) = 0;

 protected:
  ~IWriteStream() = default;
};

struct ISeekableReadStream : IReadStream {
  virtual HRESULT Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) = 0;

 protected:
  ~ISeekableReadStream() = default;
};

struct IStreamSize : IUnknown {
  virtual HRESULT GetSize(uint64_t* size) = 0;

 protected:
  ~IStreamSize() = default;
};

constexpr InterfaceId IID_IReadStream = MakeInterfaceId(0x00, 0x01, 0x00);
constexpr InterfaceId IID_ISeekableReadStream = MakeInterfaceId(0x00, 0x03, 0x00);
constexpr InterfaceId IID_IStreamSize = MakeInterfaceId(0x00, 0x06, 0x00);
