/*
 * Codes a whole input in memory: it reads the announced length into one block, packs or unpacks
 * that into a second block, and writes the result with a single call. Every failure leaves as an
 * exception, and the blocks are locals of RunInMemoryMode. Since the write comes last, a failed
 * read or a coding error puts nothing into the output stream.
 */
#include "driver/in_memory_mode.h"

#include <cstdlib>

#include "base/block_buffer.h"
#include "container/mem_container.h"
#include "driver/memory_budget.h"
#include "messages/messages.h"
#include "messages/run_failure.h"
#include "streams/errno_result.h"

namespace {

void AllocateOrRaise(CBlockBuffer& block, uint32_t size) {
  if (!block.Allocate(size)) throw ErrorFailure(kCanNotAllocateMemory);
}

// A read or write of the mode failed with the stream's result.
CRunFailure StreamFailure(const char* text, const std::string& name, HRESULT result) {
  return CRunFailure(FormatMessage(kErrorFormat, text), name, ErrnoOfResult(result));
}

void ReadOrRaise(const CInMemoryRequest& request, void* data, uint32_t size, uint32_t* processed) {
  const HRESULT result = request.in->Read(data, size, processed);
  if (result != S_OK) throw StreamFailure(kInMemoryCanNotRead, request.inputName, result);
}

void* AllocateForDecoder(uint32_t size) { return std::malloc(size); }
void ReleaseForDecoder(void* block) { std::free(block); }

}  // namespace

// Room for input that grows when packed: a twentieth more plus 64 KiB, so 100 bytes get 100 / 20 *
// 21 + 65536 = 65641. Dividing first keeps the product small; the remainder it drops, at most 19
// bytes, is covered by the constant.
uint32_t InMemoryPackCapacity(uint32_t inputLength) { return inputLength / 20 * 21 + 65536; }

void RunInMemoryMode(const CInMemoryRequest& request) {
  // Must precede the cast below, which would silently cut a longer length to 32 bits.
  if (request.inputLength > kMaxInMemoryInputSize) throw ErrorFailure(kInMemoryTooBig);
  const uint32_t inputLength = static_cast<uint32_t>(request.inputLength);

  CBlockBuffer input;
  AllocateOrRaise(input, inputLength);
  uint32_t processed = 0;
  ReadOrRaise(request, input.Data(), inputLength, &processed);
  if (processed != inputLength) throw ErrorFailure(kInMemoryReadSize);
  uint8_t beyondTheEnd = 0;
  // One more byte is asked for to prove the input ends here; getting one means it is longer than
  // the length the request gave.
  ReadOrRaise(request, &beyondTheEnd, 1, &processed);
  if (processed != 0) throw ErrorFailure(kInputChanged);

  CBlockBuffer output;
  uint32_t produced = 0;
  if (request.encode) {
    const uint32_t capacity = InMemoryPackCapacity(inputLength);
    AllocateOrRaise(output, capacity);
    const int result = request.grouped ? MemPackOnThreads(input.Data(), inputLength, output.Data(), capacity, &produced,
                                                          request.dictionarySize, kFilterAuto, request.threads,
                                                          DecideMemoryBudget())
                                       : MemPack(input.Data(), inputLength, output.Data(), capacity, &produced,
                                                 request.dictionarySize, kFilterAuto);
    if (result != kMemSuccess) throw CRunFailure(FormatMessage(kInMemoryEncoderErrorFormat, result));
  } else {
    uint32_t unpackedSize = 0;
    if (MemUnpackedSize(input.Data(), inputLength, &unpackedSize) != kMemSuccess) throw ErrorFailure(kInMemoryDataError);
    AllocateOrRaise(output, unpackedSize);
    // An end marker before the stored size is damage, not a shorter file.
    if (MemUnpack(input.Data(), inputLength, output.Data(), unpackedSize, &produced, AllocateForDecoder,
                  ReleaseForDecoder) != kMemSuccess ||
        produced != unpackedSize)
      throw ErrorFailure(kDecoderError);
  }

  const HRESULT written = request.out->Write(output.Data(), produced, nullptr);
  if (written != S_OK) throw StreamFailure(kInMemoryCanNotWrite, request.outputName, written);
}
