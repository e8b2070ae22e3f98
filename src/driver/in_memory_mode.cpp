#include "driver/in_memory_mode.h"

#include <cstdlib>
#include <memory>

#include "codec/block_alloc.h"
#include "driver/driver_errors.h"
#include "driver/mem_container.h"
#include "messages/messages.h"

namespace {

struct CBlockRelease {
  void operator()(uint8_t* block) const { FreeBlock(block); }
};
using CBlock = std::unique_ptr<uint8_t, CBlockRelease>;

// AllocBlock gives null for size 0, which is no failure here.
CBlock AllocateOrRaise(uint32_t size) {
  CBlock block(static_cast<uint8_t*>(AllocBlock(size)));
  if (size != 0 && !block) throw CMessageException(kCanNotAllocateMemory);
  return block;
}

void* AllocateForDecoder(uint32_t size) { return std::malloc(size); }
void ReleaseForDecoder(void* block) { std::free(block); }

}  // namespace

uint32_t InMemoryPackCapacity(uint32_t inputLength) { return inputLength / 20 * 21 + 65536; }

int RunInMemoryMode(const CInMemoryRequest& request) {
  if (request.inputLength > kMaxInMemoryInputSize) throw CMessageException(kInMemoryTooBig);
  const uint32_t inputLength = static_cast<uint32_t>(request.inputLength);

  CBlock input = AllocateOrRaise(inputLength);
  uint32_t processed = 0;
  if (request.in->Read(input.get(), inputLength, &processed) != S_OK) throw CMessageException(kInMemoryCanNotRead);
  if (processed != inputLength) throw CMessageException(kInMemoryReadSize);
  uint8_t beyondTheEnd = 0;
  if (request.in->Read(&beyondTheEnd, 1, &processed) != S_OK) throw CMessageException(kInMemoryCanNotRead);
  if (processed != 0) throw CMessageException(kInputChanged);

  CBlock output;
  uint32_t produced = 0;
  if (request.encode) {
    const uint32_t capacity = InMemoryPackCapacity(inputLength);
    output = AllocateOrRaise(capacity);
    const int result =
        MemPack(input.get(), inputLength, output.get(), capacity, &produced, request.dictionarySize, kFilterAuto);
    if (result != kMemSuccess) return result;
  } else {
    uint32_t unpackedSize = 0;
    if (MemUnpackedSize(input.get(), inputLength, &unpackedSize) != kMemSuccess) throw CMessageException(kInMemoryDataError);
    output = AllocateOrRaise(unpackedSize);
    // An end marker before the stored size is damage, not a shorter file.
    if (MemUnpack(input.get(), inputLength, output.get(), unpackedSize, &produced, AllocateForDecoder,
                  ReleaseForDecoder) != kMemSuccess ||
        produced != unpackedSize)
      throw CMessageException(kDecoderError);
  }

  if (request.out->Write(output.get(), produced, nullptr) != S_OK) throw CMessageException(kInMemoryCanNotWrite);
  return kMemSuccess;
}
