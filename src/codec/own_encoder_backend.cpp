#include "codec/own_encoder_backend.h"

#include <vector>

#include "base/block_alloc.h"
#include "base/new_exception.h"
#include "encoder/lzma_stream_encoder.h"
#include "grouped/serial_coder.h"
#include "messages/messages.h"
#include "messages/run_failure.h"

namespace {

// A progress step ends once this many input bytes have been parsed since it began.
constexpr uint64_t kProgressStepSize = 4096;

encoder::EFinderKind FinderKind(uint32_t matchFinder) {
  switch (matchFinder) {
    case kMatchFinderBT2:
    case kMatchFinderPAT2:
    case kMatchFinderPAT2H:
    case kMatchFinderPAT2R:
      return encoder::EFinderKind::kBinaryTree2;
    case kMatchFinderBT3:
    case kMatchFinderPAT3H:
      return encoder::EFinderKind::kBinaryTree3;
    case kMatchFinderHC3:
      return encoder::EFinderKind::kHashChain3;
    case kMatchFinderHC4:
      return encoder::EFinderKind::kHashChain4;
    default:
      return encoder::EFinderKind::kBinaryTree4;
  }
}

bool SameCoding(const CEncoderSettings& a, const CEncoderSettings& b) {
  return a.lc == b.lc && a.lp == b.lp && a.pb == b.pb && a.fastBytes == b.fastBytes && a.fastMode == b.fastMode &&
         a.thoroughSearch == b.thoroughSearch && a.matchFinder == b.matchFinder;
}

// Codes each pass's decisions into the stream as soon as the parser has them.
// The parser keeps the coder's contract, so a broken one is this program's fault.
class CSerialSink final : public encoder::IDecisionSink {
 public:
  explicit CSerialSink(grouped::CSerialCoder& coder) : coder_(coder) {}
  void Code(const lzma::CInputSpan& span, const lzma::CDecisionList& decisions) override {
    if (coder_.CodeWhole(span, decisions) != grouped::ESerialResult::kCoded) broken_ = true;
  }
  bool Broken() const { return broken_; }

 private:
  grouped::CSerialCoder& coder_;
  bool broken_ = false;
};

}  // namespace

void FailRefusedDecision() { throw ErrorFailure(kDecisionNotInInput); }

encoder::CStreamEncoderSettings OwnEncoderSettings(const CEncoderSettings& settings, uint32_t windowSize) {
  encoder::CStreamEncoderSettings result;
  result.shape = {settings.lc, settings.lp, settings.pb};
  result.finder.kind = FinderKind(settings.matchFinder);
  result.finder.dictionarySize = windowSize;
  result.finder.niceLength = settings.fastBytes;
  result.finder.depth = settings.thoroughSearch ? ThoroughSearchDepth(settings.matchFinder) : 0;
  result.parser = settings.fastMode ? encoder::EParserKind::kFast : encoder::EParserKind::kOptimal;
  return result;
}

// One stream's coding: the serial coder owns the model the parser prices from, so
// it comes first; the encoder restarts the back end's finder.
struct COwnEncoderBackend::CCoding {
  CCoding(const CEncoderSettings& settings, uint32_t windowSize, encoder::CMatchFinder& finder)
      : coder({settings.lc, settings.lp, settings.pb}, windowSize),
        encoder(OwnEncoderSettings(settings, windowSize), finder, coder.Model()) {}

  grouped::CSerialCoder coder;
  encoder::CStreamEncoder encoder;
  uint64_t written = 0;

  // Hands the coded bytes to out.
  void Drain(COutBuffer& out) {
    std::vector<uint8_t>& bytes = coder.Output();
    if (bytes.empty()) return;
    out.Put(bytes.data(), bytes.size());
    written += bytes.size();
    bytes.clear();
  }
};

COwnEncoderBackend::COwnEncoderBackend() = default;

COwnEncoderBackend::~COwnEncoderBackend() { FreePages(inBlock_); }

HRESULT COwnEncoderBackend::Prepare(const CEncoderSettings& settings, const CInputShape& input) {
  const uint32_t windowSize = input.windowSize;
  if (!inBlock_) {
    inBlock_ = static_cast<uint8_t*>(AllocPages(kInBlockSize));
    if (!inBlock_) return E_OUTOFMEMORY;
  }
  if (!finder_ || !SameCoding(settings, preparedSettings_) || windowSize != preparedWindow_) {
    prepared_.reset();
    finder_.reset();
    const HRESULT built = UnlessAllocationFails(E_OUTOFMEMORY, [&] {
      finder_ = encoder::CreateMatchFinder(OwnEncoderSettings(settings, windowSize).finder);
      return S_OK;
    });
    if (built != S_OK) return built;
    preparedSettings_ = settings;
    preparedWindow_ = windowSize;
  }
  if (prepared_) return S_OK;
  return UnlessAllocationFails(E_OUTOFMEMORY, [&] {
    prepared_ = std::make_unique<CCoding>(settings, windowSize, *finder_);
    return S_OK;
  });
}

HRESULT COwnEncoderBackend::Encode(const CEncoderSettings& settings, const CInputShape& input, IReadStream* in,
                                   COutBuffer& out, ICoderProgress* progress) {
  const HRESULT result = Prepare(settings, input);
  if (result != S_OK) return result;
  const std::unique_ptr<CCoding> coding = std::move(prepared_);
  const HRESULT coded = Run(*coding, in, out, progress);
  if (coded != S_OK) return coded;
  coding->coder.Finish(settings.endMarker);
  coding->Drain(out);
  out.Flush();
  return S_OK;
}

// Whole blocks, however the stream hands out its bytes: the finder then sees the
// same pieces of input, and the parser the same lookahead, for every way of
// reading the same input, so the stream's bytes depend on the input alone.
HRESULT COwnEncoderBackend::ReadBlock(IReadStream* in, size_t* size, bool* ended) {
  *size = 0;
  while (*size < kInBlockSize) {
    uint32_t got = 0;
    const HRESULT result = in->ReadPartial(inBlock_ + *size, kInBlockSize - static_cast<uint32_t>(*size), &got);
    if (result != S_OK) return result;
    if (got == 0) {
      *ended = true;
      break;
    }
    *size += got;
  }
  return S_OK;
}

HRESULT COwnEncoderBackend::Run(CCoding& coding, IReadStream* in, COutBuffer& out, ICoderProgress* progress) {
  CSerialSink sink(coding.coder);
  encoder::CStreamEncoder& encoder = coding.encoder;
  const uint8_t* pending = inBlock_;
  size_t pendingSize = 0;
  bool inputEnded = false;
  uint64_t stepStart = 0;
  // Without a progress callback nothing needs the parsing cut into steps.
  const uint64_t stepSize = progress ? kProgressStepSize : UINT64_MAX;
  for (;;) {
    if (pendingSize == 0 && !inputEnded) {
      const HRESULT result = ReadBlock(in, &pendingSize, &inputEnded);
      if (result != S_OK) return result;
      pending = inBlock_;
    }
    if (pendingSize > 0) {
      const size_t taken = encoder.Feed(pending, pendingSize);
      pending += taken;
      pendingSize -= taken;
    }
    if (inputEnded && pendingSize == 0 && !encoder.Finished()) encoder.Finish();
    encoder.Encode(sink, stepSize - (encoder.Position() - stepStart));
    if (sink.Broken()) FailRefusedDecision();
    coding.Drain(out);
    if (encoder.Done()) return S_OK;
    if (progress && encoder.Position() - stepStart >= stepSize) {
      const uint64_t inSoFar = encoder.Position();
      const uint64_t outSoFar = coding.written;
      const HRESULT result = progress->ReportProgress(&inSoFar, &outSoFar);
      if (result != S_OK) return result;
      stepStart = inSoFar;
    }
  }
}
