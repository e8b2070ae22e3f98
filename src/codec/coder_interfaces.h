// The coder interfaces, the property identifiers and the tagged property value
// through which callers configure the LZMA coders, the progress callback the
// encoder reports to, and the size that means "not known". Callers hold the
// concrete coder objects and call these faces directly. ICoderSetInStream,
// ICoderSetOutStream and ICoderSetOutSize serve the coders' own Code, which
// attaches its streams and sets the output size through them; nothing outside
// a coder calls them.
#pragma once

#include <cstdint>

#include "streams/object_model.h"
#include "streams/stream_interfaces.h"

// A tagged value in the PROPVARIANT layout: tag, three reserved words, 8 value bytes.
enum : uint16_t { VT_EMPTY = 0, VT_BSTR = 8, VT_BOOL = 11, VT_UI4 = 19 };
constexpr int16_t VARIANT_TRUE = -1;
constexpr int16_t VARIANT_FALSE = 0;

struct PropertyValue {
  uint16_t vt = VT_EMPTY;
  uint16_t reserved1 = 0;
  uint16_t reserved2 = 0;
  uint16_t reserved3 = 0;
  union {
    uint32_t ulVal;
    int16_t boolVal;
    const wchar_t* bstrVal;  // zero-terminated, owned by the caller
    uint64_t raw;
  };
  PropertyValue() : raw(0) {}
  static PropertyValue UInt32(uint32_t value) {
    PropertyValue v;
    v.vt = VT_UI4;
    v.ulVal = value;
    return v;
  }
  static PropertyValue Bool(bool value) {
    PropertyValue v;
    v.vt = VT_BOOL;
    v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
  }
  static PropertyValue Text(const wchar_t* value) {
    PropertyValue v;
    v.vt = VT_BSTR;
    v.bstrVal = value;
    return v;
  }
};

enum : uint32_t {
  kPropDictSize = 0x400,
  kPropPosBits = 0x440,
  kPropLiteralContextBits = 0x441,
  kPropLiteralPosBits = 0x442,
  kPropFastBytes = 0x450,
  kPropMatchFinder = 0x451,
  kPropAlgorithm = 0x470,
  kPropEndMarker = 0x490,
  // The grouped coding on this many threads (VT_UI4); 0 is one thread per processor
  // the process may run on. Never set: the one-stream coding. Every value gives the
  // same output bytes.
  kPropThreads = 0x480,
  // VT_BOOL: VARIANT_TRUE codes one stream with the project's own encoder (its match
  // finders and parsers) for every setting; any other value, or never set, leaves
  // the choice to the encoder.
  kPropOwnEncoder = 0x4A0,
};

struct ICoderProgress : IUnknown {
  virtual HRESULT ReportProgress(const uint64_t* inSize, const uint64_t* outSize) = 0;

 protected:
  ~ICoderProgress() = default;
};

struct IStreamCoder : IUnknown {
  virtual HRESULT Code(IReadStream* in, IWriteStream* out, const uint64_t* inSize, const uint64_t* outSize,
                       ICoderProgress* progress) = 0;

 protected:
  ~IStreamCoder() = default;
};

struct ICoderSetProperties : IUnknown {
  virtual HRESULT SetProperties(const uint32_t* ids, const PropertyValue* values, uint32_t count) = 0;

 protected:
  ~ICoderSetProperties() = default;
};

struct ICoderWriteProperties : IUnknown {
  virtual HRESULT WriteProperties(IWriteStream* out) = 0;

 protected:
  ~ICoderWriteProperties() = default;
};

struct IDecoderSetProperties : IUnknown {
  virtual HRESULT SetPropertyBlock(const uint8_t* data, uint32_t size) = 0;

 protected:
  ~IDecoderSetProperties() = default;
};

struct ICoderSetOutStream : IUnknown {
  virtual HRESULT AttachOutStream(IWriteStream* out) = 0;
  virtual HRESULT DetachOutStream() = 0;

 protected:
  ~ICoderSetOutStream() = default;
};

struct ICoderSetInStream : IUnknown {
  virtual HRESULT AttachInStream(IReadStream* in) = 0;
  virtual HRESULT DetachInStream() = 0;

 protected:
  ~ICoderSetInStream() = default;
};

// The size that means "not known": as an output size it makes the decoder run
// up to the end marker.
constexpr uint64_t kUnknownLength = ~uint64_t{0};

struct ICoderSetOutSize : IUnknown {
  virtual HRESULT SetOutSize(const uint64_t* outSize) = 0;

 protected:
  ~ICoderSetOutSize() = default;
};

constexpr InterfaceId IID_ICoderSetProperties = MakeInterfaceId(0x02, 0x20, 0x00);
constexpr InterfaceId IID_IDecoderSetProperties = MakeInterfaceId(0x02, 0x21, 0x02);
constexpr InterfaceId IID_ICoderWriteProperties = MakeInterfaceId(0x02, 0x23, 0x00);
constexpr InterfaceId IID_ICoderSetInStream = MakeInterfaceId(0x02, 0x31, 0x00);
constexpr InterfaceId IID_ICoderSetOutStream = MakeInterfaceId(0x02, 0x32, 0x00);
constexpr InterfaceId IID_ICoderSetOutSize = MakeInterfaceId(0x02, 0x34, 0x00);
