#include "driver/stream_header.h"

#include "codec/header_mask.h"
#include "codec/property_block.h"
#include "driver/transform_flag.h"
#include "streams/memory_write_stream.h"

namespace {

constexpr uint64_t kTopBit = static_cast<uint64_t>(1) << 63;

// Repeats Read until size bytes have come, the stream ends or a read fails: the
// standard input stream may hand a pipe's bytes over in smaller pieces.
bool ReadExactly(IReadStream* in, uint8_t* data, uint32_t size) {
  uint32_t total = 0;
  while (total < size) {
    uint32_t processed = 0;
    if (in->Read(data + total, size - total, &processed) != S_OK || processed == 0) return false;
    total += processed;
  }
  return true;
}

uint8_t MaskedLengthByte(uint64_t stored, uint32_t index) {
  return static_cast<uint8_t>((stored >> (8 * index)) & 0xFF) ^ kHeaderMask;
}

}  // namespace

bool ComputeStoredLength(const uint64_t* length, bool transformed, uint64_t* stored) {
  if (length == nullptr) {
    // The negation of "unknown" would read back as a one-byte stream.
    if (transformed) return false;
    *stored = kUnknownLength;
    return true;
  }
  if (*length >= kTopBit) return false;
  // Negated 1 would be all ones; a one-byte input is unchanged by the transform,
  // so its plain length loses nothing.
  *stored = (transformed && *length > 1) ? (0 - *length) : *length;
  return true;
}

uint64_t InterpretStoredLength(uint64_t stored, bool* transformed) {
  *transformed = false;
  if (stored == kUnknownLength || (stored & kTopBit) == 0) return stored;
  *transformed = true;
  return 0 - stored;
}

EHeaderWriteResult WriteStreamHeader(IWriteStream* out, ICoderWriteProperties* encoder, const uint64_t* length) {
  uint64_t stored = 0;
  if (!ComputeStoredLength(length, IsTransformFlagSet(), &stored)) return EHeaderWriteResult::kLengthNotStorable;
  // The whole header in one write: a reader of the output never sees a part of it.
  uint8_t header[kPropertyBlockSize + kStoredLengthSize];
  CRefPtr<CMemoryWriteStream> block = new CMemoryWriteStream(header, kPropertyBlockSize);
  encoder->WriteProperties(block);
  if (block->Position() != kPropertyBlockSize) return EHeaderWriteResult::kWriteError;
  for (uint32_t i = 0; i < kStoredLengthSize; i++) header[kPropertyBlockSize + i] = MaskedLengthByte(stored, i);
  return out->Write(header, sizeof header, nullptr) == S_OK ? EHeaderWriteResult::kOk : EHeaderWriteResult::kWriteError;
}

bool RewriteStoredLength(COutputFile& out, uint64_t length) {
  uint64_t stored = 0;
  if (!ComputeStoredLength(&length, IsTransformFlagSet(), &stored)) return false;
  uint8_t bytes[kStoredLengthSize];
  for (uint32_t i = 0; i < kStoredLengthSize; i++) bytes[i] = MaskedLengthByte(stored, i);
  return out.WriteAt(kPropertyBlockSize, bytes, kStoredLengthSize);
}

EHeaderReadResult ReadStreamHeader(IReadStream* in, IDecoderSetProperties* decoder, uint64_t* outSize) {
  uint8_t block[kPropertyBlockSize];
  if (!ReadExactly(in, block, kPropertyBlockSize)) return EHeaderReadResult::kReadError;
  if (decoder->SetPropertyBlock(block, kPropertyBlockSize) != S_OK) return EHeaderReadResult::kPropertiesRefused;
  uint64_t stored = 0;
  for (uint32_t i = 0; i < kStoredLengthSize; i++) {
    uint8_t byte = 0;
    if (!ReadExactly(in, &byte, 1)) return EHeaderReadResult::kReadError;
    stored |= static_cast<uint64_t>(byte ^ kHeaderMask) << (8 * i);
  }
  bool transformed = false;
  *outSize = InterpretStoredLength(stored, &transformed);
  if (transformed) SetTransformFlag();
  return EHeaderReadResult::kOk;
}
