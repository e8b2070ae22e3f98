// The driver's in-memory mode (-f86): the whole input file is read into one
// buffer, packed into or unpacked from the filtered container, and the result is
// written with one Write. Failures other than the container encoder's are raised
// as CMessageException.
#pragma once

#include <cstdint>

#include "streams/stream_interfaces.h"

// The largest input the mode takes (this size itself is allowed).
constexpr uint64_t kMaxInMemoryInputSize = 0xF0000000u;

struct CInMemoryRequest {
  bool encode = true;
  // -eos or -si was given: the mode needs a whole file and refuses.
  bool streamingRequested = false;
  IReadStream* in = nullptr;
  uint64_t inputLength = 0;
  IWriteStream* out = nullptr;
  uint32_t dictionarySize = 0;
};

// Room for the container of an input of that length: length / 20 * 21 + 65536,
// in 32-bit arithmetic.
uint32_t InMemoryPackCapacity(uint32_t inputLength);

// Returns 0 on success, 1 after printing "\nEncoder error = %d\n".
int RunInMemoryMode(const CInMemoryRequest& request);
