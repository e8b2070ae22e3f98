// Fuzzes the reading side of the -f86 container as the driver runs it: the stored
// size from MemUnpackedSize, then MemUnpack into a buffer of that size (capped, so
// that a container claiming gigabytes is still decoded as far as the cap). The
// decoder must stay inside its buffer and report what it produced truthfully.
#include <cstdlib>
#include <vector>

#include "container/mem_container.h"

namespace {
constexpr uint32_t kOutputCap = 1u << 20;

void* AllocForDecoder(uint32_t size) { return std::malloc(size); }
void FreeForDecoder(void* block) { std::free(block); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return 0;
  const uint32_t inSize = static_cast<uint32_t>(size);
  uint32_t storedSize = 0;
  if (MemUnpackedSize(data, inSize, &storedSize) != kMemSuccess) {
    // The driver stops here; the decoder itself must still refuse such input safely.
    storedSize = 4096;
  }
  const uint32_t outSize = storedSize < kOutputCap ? storedSize : kOutputCap;
  // An exactly sized buffer, so that any write past its end is caught.
  std::vector<uint8_t> out(outSize);
  uint32_t produced = 0xDEADBEEF;
  const int result = MemUnpack(data, inSize, outSize == 0 ? nullptr : out.data(), outSize, &produced,
                               AllocForDecoder, FreeForDecoder);
  if (result != kMemSuccess && result != kMemFailure && result != kMemOutOfMemory) std::abort();
  if (result == kMemSuccess && produced > outSize) std::abort();
  if (inSize >= kMemContainerHeaderSize && result != kMemSuccess && produced != 0) std::abort();
  return 0;
}
