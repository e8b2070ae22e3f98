// The thirteen-byte header in front of the LZMA data of every stream-mode file:
// the codec's masked property block, then the stored length as eight masked
// little-endian bytes. The stored length is the plain length, its negation when
// the data went through the address transform, or all ones when the length is
// not known (the stream then ends with an end marker). All ones always means
// "unknown, not transformed"; a transformed one-byte stream, which the transform
// leaves unchanged, is stored with the plain length 1.
#pragma once

#include <cstdint>

#include "codec/coder_interfaces.h"
#include "streams/output_file.h"
#include "streams/stream_interfaces.h"

constexpr uint32_t kStoredLengthSize = 8;
// The length a header holds until it is patched at the end, where the output can
// be seeked: 2^62, plain or (negated) transformed, far beyond any data, so a
// stream stopped before the patch runs out of input in the decoder and fails.
constexpr uint64_t kProvisionalLength = static_cast<uint64_t>(1) << 62;
// A stream without a known length stores kUnknownLength (coder_interfaces.h), the
// output size that asks the decoder to run up to the end marker.

// The value stored for a length (null: unknown). Fails for what the format cannot
// tell apart from another stream: an unknown length of transformed data, or a
// length of 2^63 or more.
bool ComputeStoredLength(const uint64_t* length, bool transformed, uint64_t* stored);

// The decoder's output size for a stored value (kUnknownLength for all ones), and
// whether the stored value marks the data as transformed.
uint64_t InterpretStoredLength(uint64_t stored, bool* transformed);

enum class EHeaderWriteResult { kOk, kLengthNotStorable, kWriteError };

// Computes the stored length from the length (null: unknown) and the transform
// flag, then writes the encoder's property block and the eight length bytes in
// one Write; kWriteError when that fails or the encoder gave no whole block.
// Nothing is written when the length cannot be stored.
EHeaderWriteResult WriteStreamHeader(IWriteStream* out, ICoderWriteProperties* encoder, const uint64_t* length);

// Overwrites the eight length bytes of the header at the start of out (one that
// can be seeked) with the value for length, without moving its position. false
// when the write fails or the length cannot be stored.
bool RewriteStoredLength(COutputFile& out, uint64_t length);

enum class EHeaderReadResult { kOk, kReadError, kPropertiesRefused };

// Reads the property block (5 bytes) into the decoder, then the eight length
// bytes one at a time; a short read is repeated until the stream ends. Sets the
// transform flag for a transformed stream and stores the number of bytes the
// decoder is to produce in *outSize.
EHeaderReadResult ReadStreamHeader(IReadStream* in, IDecoderSetProperties* decoder, uint64_t* outSize);
