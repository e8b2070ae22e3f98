#include "driver/in_memory_mode.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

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

// A file of a trusted length holds exactly that many bytes, and no more.
uint32_t ReadTheStatedLength(const CInMemoryRequest& request, CBlockBuffer& input) {
  if (request.inputLength > kMaxInMemoryInputSize) throw ErrorFailure(kInMemoryTooBig);
  const uint32_t inputLength = static_cast<uint32_t>(request.inputLength);
  AllocateOrRaise(input, inputLength);
  uint32_t processed = 0;
  ReadOrRaise(request, input.Data(), inputLength, &processed);
  if (processed != inputLength) throw ErrorFailure(kInMemoryReadSize);
  uint8_t beyondTheEnd = 0;
  ReadOrRaise(request, &beyondTheEnd, 1, &processed);
  if (processed != 0) throw ErrorFailure(kInputChanged);
  return inputLength;
}

// The first block a file of an untrusted length is read into; each further one
// is twice as large, up to one byte more than the mode takes.
constexpr uint32_t kFirstUntrustedBlock = uint32_t{64} << 10;

// A file whose size says nothing is read, as the stream modes read it, up to
// its end: into a block that doubles, with what was read copied over, until a
// read stops short of the block's end.
uint32_t ReadToTheEnd(const CInMemoryRequest& request, CBlockBuffer& input) {
  static_assert(kMaxInMemoryInputSize < UINT32_MAX, "a block one byte beyond the largest input has a 32-bit size");
  uint32_t length = 0;
  uint32_t capacity = kFirstUntrustedBlock;
  for (;;) {
    CBlockBuffer grown;
    AllocateOrRaise(grown, capacity);
    if (length != 0) std::memcpy(grown.Data(), input.Data(), length);
    input.Swap(grown);
    uint32_t processed = 0;
    ReadOrRaise(request, input.Data() + length, capacity - length, &processed);
    length += processed;
    if (length < capacity) return length;
    if (length > kMaxInMemoryInputSize) throw ErrorFailure(kInMemoryTooBig);
    capacity = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{capacity} * 2, kMaxInMemoryInputSize + 1));
  }
}

void* AllocateForDecoder(uint32_t size) { return std::malloc(size); }
void ReleaseForDecoder(void* block) { std::free(block); }

}  // namespace

// Room for input that grows when packed: a twentieth more plus 64 KiB, so 100 bytes get 100 / 20 *
// 21 + 65536 = 65641. Dividing first keeps the product small; the remainder it drops, at most 19
// bytes, is covered by the constant.
uint32_t InMemoryPackCapacity(uint32_t inputLength) { return inputLength / 20 * 21 + 65536; }

void RunInMemoryMode(const CInMemoryRequest& request) {
  CBlockBuffer input;
  const uint32_t inputLength =
      request.lengthTrusted ? ReadTheStatedLength(request, input) : ReadToTheEnd(request, input);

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
    if (result == kMemOutOfMemory) throw ErrorFailure(kCanNotAllocateMemory);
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
