// The driver's in-memory mode (-f86): the whole input file is read into one
// buffer, packed into or unpacked from the filtered container, and the result is
// written with one Write. Every failure is raised as a CRunFailure; the mode
// prints nothing.
#pragma once

#include <cstdint>
#include <string>

#include "streams/stream_interfaces.h"

// The largest input the mode takes (this size itself is allowed).
constexpr uint64_t kMaxInMemoryInputSize = 0xF0000000u;

struct CInMemoryRequest {
  bool encode = true;
  IReadStream* in = nullptr;
  uint64_t inputLength = 0;
  // False for a file whose size does not tell its length (/proc, sysfs): it is
  // read up to its end, whatever inputLength says.
  bool lengthTrusted = true;
  IWriteStream* out = nullptr;
  uint32_t dictionarySize = 0;
  bool grouped = false;  // -mt: the grouped coding on threads threads
  uint32_t threads = 0;
  // The names a failure's reason line gives the input and the output.
  std::string inputName;
  std::string outputName;
};

// Room for the container of an input of that length: length / 20 * 21 + 65536,
// in 32-bit arithmetic.
uint32_t InMemoryPackCapacity(uint32_t inputLength);

// The mode needs a whole regular file: the driver refuses -eos, -si and an input
// without a length with kInMemoryNeedsAFile before it creates the output. The
// failures include an input with a trusted length that holds more than
// inputLength bytes, and a container that decodes to fewer bytes than it stores.
void RunInMemoryMode(const CInMemoryRequest& request);
