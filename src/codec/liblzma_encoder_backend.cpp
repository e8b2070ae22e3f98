/*
 * Drives one liblzma raw encoder from an input stream to an output buffer. Prepare translates the
 * settings into liblzma options and starts the coder, reusing the existing stream object where the
 * match finder is the same. Encode calls Prepare for each stream, then loops: refill the input
 * block when it is used up, report progress at step ends, let liblzma code, and flush the output
 * when it is full. A read of no bytes switches the loop to finishing.
 */
#include "codec/liblzma_encoder_backend.h"

#include <algorithm>
#include <cstdint>

#include "base/block_alloc.h"
#include "base/stop_flag.h"
#include "codec/liblzma_failure.h"

namespace {

// A progress step ends once this many input bytes have gone in since it began.
constexpr uint64_t kProgressStepSize = 4096;

// liblzma has fewer match finders than a caller may name, so several share one. The names without
// a case of their own, such as BT4B and PAT4H, get BT4.
lzma_match_finder LiblzmaMatchFinder(uint32_t matchFinder) {
  switch (matchFinder) {
    case kMatchFinderBT2:
    case kMatchFinderPAT2:
    case kMatchFinderPAT2H:
    case kMatchFinderPAT2R:
      return LZMA_MF_BT2;
    case kMatchFinderBT3:
    case kMatchFinderPAT3H:
      return LZMA_MF_BT3;
    case kMatchFinderHC3:
      return LZMA_MF_HC3;
    case kMatchFinderHC4:
      return LZMA_MF_HC4;
    default:
      return LZMA_MF_BT4;
  }
}

// liblzma's own allocations go to whole pages, so its big match-finder tables get
// huge pages; it makes only a handful of allocations per coder.
void* AllocForLiblzma(void*, size_t count, size_t size) {
  // A product that wraps would yield a block far too small: with a 64-bit size_t, 2^61 items of 16
  // bytes multiply to 0. The test for size 0 comes first because the check divides by it.
  return size != 0 && count > SIZE_MAX / size ? nullptr : AllocPages(count * size);
}
void FreeForLiblzma(void*, void* block) { FreePages(block); }
const lzma_allocator kPageAllocator = {AllocForLiblzma, FreeForLiblzma, nullptr};

HRESULT FailureOf(lzma_ret ret) { return IsLiblzmaMemoryFailure(ret) ? E_OUTOFMEMORY : E_FAIL; }

}  // namespace

const lzma_allocator* LiblzmaPageAllocator() { return &kPageAllocator; }

lzma_options_lzma LiblzmaOptions(const CEncoderSettings& settings, uint32_t windowSize) {
  lzma_options_lzma options;
  // The preset fills the fields not set below, so none is left uninitialised.
  lzma_lzma_preset(&options, LZMA_PRESET_DEFAULT);
  options.dict_size = windowSize;
  options.lc = settings.lc;
  options.lp = settings.lp;
  options.pb = settings.pb;
  options.mode = settings.fastMode ? LZMA_MODE_FAST : LZMA_MODE_NORMAL;
  options.nice_len = settings.fastBytes;
  options.mf = LiblzmaMatchFinder(settings.matchFinder);
  // Depth 0 lets liblzma derive the depth from the match finder and nice_len. The thorough depth
  // is looked up by the index the caller chose, not by the liblzma finder it maps to.
  options.depth = settings.thoroughSearch ? ThoroughSearchDepth(settings.matchFinder) : 0;
  return options;
}

bool CLiblzmaEncoderBackend::Serves(const CEncoderSettings& settings) {
  // For example, lc 3 with lp 1 is served, lc 4 with lp 1 is not.
  return settings.lc + settings.lp <= LZMA_LCLP_MAX && settings.dictionarySize >= LZMA_DICT_SIZE_MIN;
}

CLiblzmaEncoderBackend::~CLiblzmaEncoderBackend() {
  lzma_end(&stream_);
  FreePages(inBlock_);
}

HRESULT CLiblzmaEncoderBackend::Prepare(const CEncoderSettings& settings, const CInputShape& input) {
  if (!inBlock_) {
    inBlock_ = static_cast<uint8_t*>(AllocPages(kInBlockSize));
    if (!inBlock_) return E_OUTOFMEMORY;
  }
  // A coder built for another match finder is dropped rather than reshaped.
  if (streamMatchFinder_ != settings.matchFinder) {
    // The coder must be freed before the reset, which overwrites the only pointer to it and the
    // allocator it has to be freed with.
    lzma_end(&stream_);
    stream_ = LZMA_STREAM_INIT;
    streamMatchFinder_ = kNoMatchFinder;
  }

  lzma_options_lzma options = LiblzmaOptions(settings, input.windowSize);
  // The extended LZMA1 filter is used because the plain one always ends a raw stream with a
  // marker; here the flag decides. All ones in both size halves mean that the size is unknown.
  options.ext_flags = settings.endMarker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
  options.ext_size_low = UINT32_MAX;
  options.ext_size_high = UINT32_MAX;

  const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  // Set on each call, since a reset stream has no allocator and liblzma would fall back to malloc.
  stream_.allocator = LiblzmaPageAllocator();
  // This also sets total_in and total_out back to 0, which Encode's step count relies on, so it
  // runs even when the settings have not changed.
  const lzma_ret ret = lzma_raw_encoder(&stream_, filters);
  if (ret != LZMA_OK) {
    // A half-initialised coder is not worth keeping.
    lzma_end(&stream_);
    stream_ = LZMA_STREAM_INIT;
    return FailureOf(ret);
  }
  streamMatchFinder_ = settings.matchFinder;
  return S_OK;
}

HRESULT CLiblzmaEncoderBackend::Encode(const CEncoderSettings& settings, const CInputShape& input, IReadStream* in,
                                       COutBuffer& out, ICoderProgress* progress) {
  HRESULT result = Prepare(settings, input);
  if (result != S_OK) return result;

  // Without a progress callback nothing needs the input cut into steps.
  const uint64_t stepSize = progress ? kProgressStepSize : UINT64_MAX;
  uint64_t stepStart = 0;
  const uint8_t* inPos = inBlock_;
  const uint8_t* inEnd = inBlock_;
  bool inputEnded = false;

  for (;;) {
    if (inPos == inEnd && !inputEnded) {
      // A memory stream never stops for a signal: the -f86 passes see a stop here.
      if (StopRequested()) return E_ABORT;
      uint32_t got = 0;
      result = in->ReadPartial(inBlock_, kInBlockSize, &got);
      if (result != S_OK) return result;
      inPos = inBlock_;
      inEnd = inBlock_ + got;
      // Only an empty read ends the input; a short one is simply coded, and the next read follows.
      inputEnded = got == 0;
    }
    if (stream_.total_in - stepStart >= stepSize && !inputEnded) {
      const uint64_t inSoFar = stream_.total_in;
      const uint64_t outSoFar = stream_.total_out;
      result = progress->ReportProgress(&inSoFar, &outSoFar);
      if (result != S_OK) return result;
      stepStart = inSoFar;
    }

    stream_.next_in = inPos;
    // Offers no more than the rest of the step: with 1000 of 4096 bytes gone in, at most 3096.
    // Once the input has ended this is 0, as liblzma wants no new input while finishing.
    stream_.avail_in = static_cast<size_t>(std::min<uint64_t>(inEnd - inPos, stepSize - (stream_.total_in - stepStart)));
    stream_.next_out = out.FreeSpace();
    stream_.avail_out = out.FreeSize();
    const lzma_ret ret = lzma_code(&stream_, inputEnded ? LZMA_FINISH : LZMA_RUN);
    inPos = stream_.next_in;
    // The bytes produced are the free space before the call less what is left: 65536 free and
    // 60000 left commit 5536.
    out.Commit(out.FreeSize() - static_cast<uint32_t>(stream_.avail_out));
    if (ret == LZMA_STREAM_END) break;
    if (ret != LZMA_OK) return FailureOf(ret);
    // Emptied before the next call, because liblzma cannot advance without output space and would
    // end in LZMA_BUF_ERROR.
    if (out.FreeSize() == 0) out.Flush();
  }
  out.Flush();
  return S_OK;
}
