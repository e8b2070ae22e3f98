#include "driver/in_memory_mode.h"

#include <cstdlib>

#include "base/block_buffer.h"
#include "driver/driver_errors.h"
#include "container/mem_container.h"
#include "messages/messages.h"

namespace {

void AllocateOrRaise(CBlockBuffer& block, uint32_t size) {
  if (!block.Allocate(size)) throw CMessageException(kCanNotAllocateMemory);
}

void* AllocateForDecoder(uint32_t size) { return std::malloc(size); }
void ReleaseForDecoder(void* block) { std::free(block); }

}  // namespace

uint32_t InMemoryPackCapacity(uint32_t inputLength) { return inputLength / 20 * 21 + 65536; }

int RunInMemoryMode(const CInMemoryRequest& request) {
  if (request.inputLength > kMaxInMemoryInputSize) throw CMessageException(kInMemoryTooBig);
  const uint32_t inputLength = static_cast<uint32_t>(request.inputLength);

  CBlockBuffer input;
  AllocateOrRaise(input, inputLength);
  uint32_t processed = 0;
  if (request.in->Read(input.Data(), inputLength, &processed) != S_OK) throw CMessageException(kInMemoryCanNotRead);
  if (processed != inputLength) throw CMessageException(kInMemoryReadSize);
  uint8_t beyondTheEnd = 0;
  if (request.in->Read(&beyondTheEnd, 1, &processed) != S_OK) throw CMessageException(kInMemoryCanNotRead);
  if (processed != 0) throw CMessageException(kInputChanged);

  CBlockBuffer output;
  uint32_t produced = 0;
  if (request.encode) {
    const uint32_t capacity = InMemoryPackCapacity(inputLength);
    AllocateOrRaise(output, capacity);
    const int result =
        MemPack(input.Data(), inputLength, output.Data(), capacity, &produced, request.dictionarySize, kFilterAuto);
    if (result != kMemSuccess) return result;
  } else {
    uint32_t unpackedSize = 0;
    if (MemUnpackedSize(input.Data(), inputLength, &unpackedSize) != kMemSuccess) throw CMessageException(kInMemoryDataError);
    AllocateOrRaise(output, unpackedSize);
    // An end marker before the stored size is damage, not a shorter file.
    if (MemUnpack(input.Data(), inputLength, output.Data(), unpackedSize, &produced, AllocateForDecoder,
                  ReleaseForDecoder) != kMemSuccess ||
        produced != unpackedSize)
      throw CMessageException(kDecoderError);
  }

  if (request.out->Write(output.Data(), produced, nullptr) != S_OK) throw CMessageException(kInMemoryCanNotWrite);
  return kMemSuccess;
}
