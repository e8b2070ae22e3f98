#include "container/mem_container.h"

#include <cstring>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>

#include "base/block_buffer.h"
#include "base/new_exception.h"
#include "base/processor_affinity.h"
#include "base/thread_start.h"
#include "codec/coder_interfaces.h"
#include "codec/encoder_settings.h"
#include "codec/flat_decoder.h"
#include "codec/grouped_encoder_backend.h"
#include "codec/lzma_encoder.h"
#include "codec/property_block.h"
#include "codec/x86_branch_converter.h"
#include "streams/memory_read_stream.h"
#include "streams/memory_write_stream.h"

namespace {

constexpr uint32_t kPackAlgorithm = 2;
constexpr uint32_t kPackFastBytes = 64;
constexpr uint32_t kFilterFlagOffset = 0;
constexpr uint32_t kPropertyBlockEnd = 1 + kPropertyBlockSize;
constexpr uint32_t kStoredSizeBytes = 8;

// The container converts its whole data in one call, from position 0 with fresh states.
void ConvertWholeBuffer(uint8_t* data, uint32_t size, int encoding) {
  uint32_t maskState = 0;
  uint32_t positionState = 0xFFFFFFFB;
  ConvertX86Branches(data, size, 0, &maskState, &positionState, encoding);
}

// The threads of the grouped coding, or none for the one-stream coding.
struct CPassThreads {
  bool grouped = false;
  uint32_t count = 0;
  uint64_t memoryLimit = UINT64_MAX;  // what the encoder's threads may take
};

HRESULT ConfigureEncoder(CLzmaEncoder& encoder, uint32_t dictionarySize, const CPassThreads& threads) {
  const uint32_t ids[] = {kPropAlgorithm, kPropDictSize, kPropFastBytes, kPropThreads};
  const PropertyValue values[] = {PropertyValue::UInt32(kPackAlgorithm), PropertyValue::UInt32(dictionarySize),
                                  PropertyValue::UInt32(kPackFastBytes), PropertyValue::UInt32(threads.count)};
  encoder.SetMemoryLimit(threads.memoryLimit);
  return encoder.SetProperties(ids, values, threads.grouped ? 4 : 3);
}

// What one encoding pass left in its output stream.
struct CPassOutcome {
  HRESULT codeResult = S_OK;
  uint32_t endPosition = 0;
  bool overflowed = false;
  std::exception_ptr raised;  // set only by a pass run on the side, rethrown where the pass is taken
};

// The grouped coding is told the size, so that it cuts the data into groups by it.
CPassOutcome EncodePass(CLzmaEncoder& encoder, CMemoryReadStream& inStream, CMemoryWriteStream& outStream,
                        const uint8_t* data, uint32_t size, uint32_t start, bool tellSize) {
  outStream.Rewind(start);
  inStream.SetData(data, size);
  CPassOutcome outcome;
  const uint64_t knownSize = size;
  outcome.codeResult = encoder.Code(&inStream, &outStream, tellSize ? &knownSize : nullptr, nullptr, nullptr);
  outcome.endPosition = outStream.Position();
  outcome.overflowed = outStream.Overflowed();
  return outcome;
}

// Where the pass sequence ended and which data it kept.
struct CPassSequenceEnd {
  int result = kMemSuccess;
  uint32_t endPosition = 0;
  bool lastPassConverted = false;
  bool keptConverted = false;
};

// The container's choice between the converted and the unchanged data. runPass
// (bool useConverted) runs or replays one pass and returns its outcome. In the
// automatic mode the passes are: converted, unchanged, and converted again only
// when it was strictly smaller, so that the last pass is always the kept one; an
// overflowing pass still competes, with the full buffer as its size.
template <class RunPass>
CPassSequenceEnd RunPassSequence(int filterMode, RunPass&& runPass) {
  const uint32_t passes = filterMode == kFilterAuto ? 3 : 1;
  CPassSequenceEnd end;
  uint32_t bestSize = 0;
  for (uint32_t i = 0; i < passes; i++) {
    const bool isLast = i + 1 == passes;
    if (passes > 1 && isLast && !end.keptConverted) break;
    const bool useConverted = (filterMode != kFilterNone && i == 0) || (passes > 1 && isLast);
    const CPassOutcome outcome = runPass(useConverted);
    end.endPosition = outcome.endPosition;
    end.lastPassConverted = useConverted;
    end.result = kMemSuccess;
    if (outcome.codeResult == E_OUTOFMEMORY) {
      end.result = kMemOutOfMemory;
      break;
    }
    if (i == 0 || outcome.endPosition <= bestSize) {
      bestSize = outcome.endPosition;
      end.keptConverted = useConverted;
    }
    if (outcome.overflowed) {
      end.result = kMemOutputFull;
    } else if (outcome.codeResult != S_OK) {
      end.result = kMemFailure;
      break;
    }
  }
  return end;
}

// Everything a pass needs; the header is already in out when the passes start.
struct CPackJob {
  const uint8_t* plain;
  const uint8_t* converted;
  uint32_t inSize;
  uint8_t* out;
  uint32_t outSize;
  uint32_t start;
  uint32_t dictionarySize;
  int filterMode;
  // For the encoder of a converted pass on a second thread; grouped for both
  // encoders or neither.
  CPassThreads sideThreads;
};

CPassSequenceEnd PackOneAfterAnother(const CPackJob& job, CLzmaEncoder& encoder, CMemoryReadStream& inStream,
                                     CMemoryWriteStream& outStream) {
  return RunPassSequence(job.filterMode, [&](bool useConverted) {
    return EncodePass(encoder, inStream, outStream, useConverted ? job.converted : job.plain, job.inSize, job.start,
                      job.sideThreads.grouped);
  });
}

// The converted pass of the automatic mode, with its own streams and buffer, and
// its own encoder when it runs on a second thread.
struct CSidePass {
  CRefPtr<CLzmaEncoder> encoder;
  CRefPtr<CMemoryReadStream> inStream;
  CRefPtr<CMemoryWriteStream> outStream;
  CBlockBuffer buffer;
  CPassOutcome outcome;
};

// Uses sharedEncoder when it is given, else a new one. Null when the encoder, the
// streams or the buffer cannot be had.
std::unique_ptr<CSidePass> PrepareSidePass(const CPackJob& job, CLzmaEncoder* sharedEncoder) {
  return UnlessAllocationFails(std::unique_ptr<CSidePass>(), [&]() -> std::unique_ptr<CSidePass> {
    std::unique_ptr<CSidePass> side(new CSidePass);
    if (!side->buffer.Allocate(job.outSize)) return nullptr;
    if (sharedEncoder != nullptr) {
      side->encoder = sharedEncoder;
    } else {
      side->encoder = new CLzmaEncoder;
      if (ConfigureEncoder(*side->encoder, job.dictionarySize, job.sideThreads) != S_OK) return nullptr;
    }
    side->inStream = new CMemoryReadStream;
    side->outStream = new CMemoryWriteStream(side->buffer.Data(), job.outSize);
    return side;
  });
}

CPassOutcome EncodeSidePass(CSidePass& side, const CPackJob& job) {
  return EncodePass(*side.encoder, *side.inStream, *side.outStream, job.converted, job.inSize, job.start,
                    job.sideThreads.grouped);
}

// The top of the second thread: what the pass raises is handed to the thread that joins it.
void RunSidePassOnItsThread(CSidePass& side, const CPackJob& job) {
  try {
    side.outcome = EncodeSidePass(side, job);
  } catch (...) {
    side.outcome.raised = std::current_exception();
  }
}

// Joins the second thread on every way out of the scope that started it.
class CThreadJoiner {
 public:
  explicit CThreadJoiner(std::thread& thread) : thread_(thread) {}
  ~CThreadJoiner() {
    if (thread_.joinable()) thread_.join();
  }
  CThreadJoiner(const CThreadJoiner&) = delete;
  CThreadJoiner& operator=(const CThreadJoiner&) = delete;

 private:
  std::thread& thread_;
};

// How the automatic mode lays out its passes.
enum class CPassLayout {
  kOneBuffer,         // one after another into out, the converted copy encoded again when kept
  kTwoBuffers,        // the converted copy into a buffer of its own first, then the unchanged data
  kTwoBuffersAtOnce,  // the same, the converted copy on a second thread with a second encoder
};

// The automatic mode with the converted copy encoded into its own buffer, on a
// second thread with a second encoder (at once) or first on this thread with the
// one encoder, and the unchanged data encoded straight into out. The two outcomes
// are then fed through the same pass sequence as the sequential passes, so result,
// end position and kept data are theirs; only when the sequence ends on a
// converted pass are its bytes copied into out. Two passes instead of three; at
// once, the memory of two encoders, both built before the second thread starts,
// so that where they do not fit side by side no thread's stack is left cached
// behind to take from the passes one after another. Returns false when the
// second buffer, thread or encoder cannot be had, with out as it was, or when a
// pass ran out of memory that the one buffer and one encoder of the passes one
// after another may still fit into, with out past the header holding what the
// plain pass left there.
bool PackIntoTwoBuffers(const CPackJob& job, CLzmaEncoder& encoder, CMemoryReadStream& inStream,
                        CMemoryWriteStream& outStream, bool atOnce, CPassSequenceEnd* end) {
  std::unique_ptr<CSidePass> side = PrepareSidePass(job, atOnce ? nullptr : &encoder);
  if (!side) return false;
  std::thread sideThread;
  if (atOnce) {
    // The size hint EncodePass gives, so that Code keeps what Prepare built.
    const uint64_t knownSize = job.inSize;
    const uint64_t* sizeHint = job.sideThreads.grouped ? &knownSize : nullptr;
    if (side->encoder->Prepare(sizeHint) != S_OK || encoder.Prepare(sizeHint) != S_OK) return false;
    try {
      sideThread = StartThread(RunSidePassOnItsThread, std::ref(*side), std::cref(job));
    } catch (const std::system_error&) {
      return false;
    }
  } else {
    side->outcome = EncodeSidePass(*side, job);
  }
  CPassOutcome plainOutcome;
  {
    const CThreadJoiner joiner(sideThread);
    plainOutcome = EncodePass(encoder, inStream, outStream, job.plain, job.inSize, job.start, job.sideThreads.grouped);
  }

  *end = RunPassSequence(job.filterMode, [&](bool useConverted) {
    const CPassOutcome& outcome = useConverted ? side->outcome : plainOutcome;
    if (outcome.raised) std::rethrow_exception(outcome.raised);
    return outcome;
  });
  if (end->result == kMemOutOfMemory) return false;
  if (end->lastPassConverted) {
    std::memcpy(job.out + job.start, side->buffer.Data() + job.start, end->endPosition - job.start);
  }
  return true;
}

// threads is for the first encoder, sideThreads for a second one.
int PackContainer(const uint8_t* in, uint32_t inSize, uint8_t* out, uint32_t outSize, uint32_t* outProcessed,
                  uint32_t dictionarySize, int filterMode, CPassLayout layout, const CPassThreads& threads = {},
                  const CPassThreads& sideThreads = {}) {
  *outProcessed = 0;
  if (outSize < kMemContainerHeaderSize) return kMemOutputFull;
  return UnlessAllocationFails(kMemOutOfMemory, [&]() -> int {
    CRefPtr<CLzmaEncoder> encoder = new CLzmaEncoder;
    if (ConfigureEncoder(*encoder, dictionarySize, threads) != S_OK) return kMemFailure;
    CRefPtr<CMemoryWriteStream> outStream = new CMemoryWriteStream(out, outSize);
    CRefPtr<CMemoryReadStream> inStream = new CMemoryReadStream;

    if (outStream->WriteByte(0) != S_OK || encoder->WriteProperties(outStream) != S_OK) return kMemOutputFull;
    if (outStream->Position() != kPropertyBlockEnd) return kMemFailure;
    const uint64_t storedSize = inSize;
    for (uint32_t i = 0; i < kStoredSizeBytes; i++) {
      if (outStream->WriteByte(static_cast<uint8_t>(storedSize >> (8 * i))) != S_OK) return kMemOutputFull;
    }

    CBlockBuffer convertedCopy;
    if (filterMode != kFilterNone) {
      if (!convertedCopy.Allocate(inSize)) return kMemOutOfMemory;
      if (inSize != 0) std::memcpy(convertedCopy.Data(), in, inSize);
      ConvertWholeBuffer(convertedCopy.Data(), inSize, 1);
    }

    const CPackJob job{in, convertedCopy.Data(), inSize, out, outSize, outStream->Position(), dictionarySize,
                       filterMode, sideThreads};
    CPassSequenceEnd end;
    const bool packedInTwoBuffers =
        layout != CPassLayout::kOneBuffer && filterMode == kFilterAuto &&
        PackIntoTwoBuffers(job, *encoder, *inStream, *outStream, layout == CPassLayout::kTwoBuffersAtOnce, &end);
    if (!packedInTwoBuffers) end = PackOneAfterAnother(job, *encoder, *inStream, *outStream);

    *outProcessed = end.endPosition;
    if (end.keptConverted) out[kFilterFlagOffset] = 1;
    return end.result;
  });
}

}  // namespace

int MemPack(const uint8_t* in, uint32_t inSize, uint8_t* out, uint32_t outSize, uint32_t* outProcessed,
            uint32_t dictionarySize, int filterMode) {
  // On a single processor two encoders would only take turns, at twice the memory.
  const CPassLayout layout = SecondProcessorAllowed() ? CPassLayout::kTwoBuffersAtOnce : CPassLayout::kTwoBuffers;
  return PackContainer(in, inSize, out, outSize, outProcessed, dictionarySize, filterMode, layout);
}

int MemPackSequential(const uint8_t* in, uint32_t inSize, uint8_t* out, uint32_t outSize, uint32_t* outProcessed,
                      uint32_t dictionarySize, int filterMode) {
  return PackContainer(in, inSize, out, outSize, outProcessed, dictionarySize, filterMode, CPassLayout::kOneBuffer);
}

int MemPackOnThreads(const uint8_t* in, uint32_t inSize, uint8_t* out, uint32_t outSize, uint32_t* outProcessed,
                     uint32_t dictionarySize, int filterMode, uint32_t threads, uint64_t memoryLimit) {
  const uint32_t total = ResolvedThreadCount(threads);
  // The passes' own buffers are taken from the limit first: the converted copy,
  // and in the automatic mode the second output buffer.
  const uint64_t convertedCopy = filterMode != kFilterNone ? inSize : 0;
  const uint64_t secondOutput = filterMode == kFilterAuto ? outSize : 0;
  const uint64_t buffers = convertedCopy + secondOutput;
  const uint64_t encoders = memoryLimit > buffers ? memoryLimit - buffers : 0;
  CEncoderSettings settings;
  settings.dictionarySize = dictionarySize;
  settings.fastBytes = kPackFastBytes;
  settings.thoroughSearch = kPackAlgorithm >= 2;
  const uint64_t size = inSize;
  // Where two encoders do not fit side by side, one after the other do.
  if (total < 2 || encoders / 2 < GroupedOneThreadMemory(settings, &size)) {
    const CPassThreads one{true, 1, encoders};
    return PackContainer(in, inSize, out, outSize, outProcessed, dictionarySize, filterMode, CPassLayout::kTwoBuffers,
                         one, one);
  }
  // Two encoders at once share the limit.
  const CPassThreads plainThreads{true, total - total / 2, encoders / 2};
  const CPassThreads convertedThreads{true, total / 2, encoders / 2};
  return PackContainer(in, inSize, out, outSize, outProcessed, dictionarySize, filterMode,
                       CPassLayout::kTwoBuffersAtOnce, plainThreads, convertedThreads);
}

int MemUnpackedSize(const uint8_t* in, uint32_t inSize, uint32_t* outSize) {
  if (inSize < kMemContainerHeaderSize) return kMemFailure;
  const uint8_t* stored = in + kPropertyBlockEnd;
  *outSize = static_cast<uint32_t>(stored[0]) | static_cast<uint32_t>(stored[1]) << 8 |
             static_cast<uint32_t>(stored[2]) << 16 | static_cast<uint32_t>(stored[3]) << 24;
  for (uint32_t i = 4; i < kStoredSizeBytes; i++) {
    if (stored[i] != 0) return kMemFailure;
  }
  return kMemSuccess;
}

int MemUnpack(const uint8_t* in, uint32_t inSize, uint8_t* out, uint32_t outSize, uint32_t* outProcessed,
              MemAllocFunction alloc, MemFreeFunction release) {
  if (inSize < kMemContainerHeaderSize) return kMemFailure;
  *outProcessed = 0;
  const uint8_t filterFlag = in[kFilterFlagOffset];
  if (filterFlag > 1) return kMemFailure;
  CFlatDecoderSettings settings;
  if (!DecodePropertyBlock(in + 1, kPropertyBlockSize, &settings.lc, &settings.lp, &settings.pb,
                           &settings.dictionarySize))
    return kMemFailure;

  void* probabilities = alloc(FlatDecoderProbabilityBytes(settings.lc, settings.lp));
  if (!probabilities) return kMemOutOfMemory;
  uint32_t consumed = 0;
  uint32_t produced = 0;
  const int decodeResult =
      DecodeFlatBuffer(settings, static_cast<uint16_t*>(probabilities), in + kMemContainerHeaderSize,
                       inSize - kMemContainerHeaderSize, &consumed, out, outSize, &produced);
  release(probabilities);
  if (decodeResult != kFlatDecodeOk) return kMemFailure;

  *outProcessed = produced;
  if (filterFlag == 1) {
    ConvertWholeBuffer(out, produced, 0);
  }
  return kMemSuccess;
}
