/*
 * Turns byte counts into a percentage, a speed and a ratio on the printer's transient line. The
 * stream wrappers and the encoder's callback each pass their counts to the line, and each count
 * ends in MaybeRedraw, which returns early until the redraw interval has passed. No timer runs, so
 * the line changes only when a count arrives.
 */
#include "driver/progress_line.h"

#include <unistd.h>

#include "messages/messages.h"

namespace {
constexpr auto kRedrawInterval = std::chrono::milliseconds(250);
constexpr double kMiB = 1024.0 * 1024.0;

// Passes the encoder's reports on to the line.
class CCoderProgressFeed : public CUnknownImpl<ICoderProgress> {
 public:
  explicit CCoderProgressFeed(CProgressLine* line) : line_(line) {}
  HRESULT ReportProgress(const uint64_t* inSize, const uint64_t* outSize) override {
    // A report lacking either count is dropped whole, so the pair shown comes from one report.
    if (inSize != nullptr && outSize != nullptr) line_->SetCoderCounts(*inSize, *outSize);
    return S_OK;
  }

 private:
  // A plain pointer, because the line holds the reference to this object.
  CProgressLine* line_;
};
}  // namespace

CProgressLine::CProgressLine(CMessagePrinter& messages, uint64_t inputSize, bool compressing)
    : messages_(messages),
      inputSize_(inputSize),
      compressing_(compressing),
      start_(std::chrono::steady_clock::now()),
      lastDraw_(start_),
      coderProgress_(new CCoderProgressFeed(this)) {}

bool CProgressLine::IsWanted(const CMessagePrinter& messages, uint64_t inputSize) {
  return inputSize > kMinimumInputSize && isatty(fileno(messages.Stream()));
}

void CProgressLine::AddInput(uint32_t bytes) {
  inputDone_ += bytes;
  MaybeRedraw();
}

void CProgressLine::AddOutput(uint32_t bytes) {
  outputDone_ += bytes;
  MaybeRedraw();
}

void CProgressLine::SetCoderCounts(uint64_t consumed, uint64_t produced) {
  // From the first report on, the stream counts still add up but are no longer shown.
  coderCounted_ = true;
  coderConsumed_ = consumed;
  coderProduced_ = produced;
  MaybeRedraw();
}

void CProgressLine::MaybeRedraw() {
  const auto now = std::chrono::steady_clock::now();
  // lastDraw_ begins at the start time, so nothing is drawn in the first 250 ms.
  if (now - lastDraw_ < kRedrawInterval) return;
  lastDraw_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  const uint64_t inputDone = coderCounted_ ? coderConsumed_ : inputDone_;
  const uint64_t outputDone = coderCounted_ ? coderProduced_ : outputDone_;
  // Speed and ratio are measured on the uncompressed side: decompressing 2 MiB into 8 MiB in 4
  // seconds shows 2 MiB/s and 0.25.
  const uint64_t plain = compressing_ ? inputDone : outputDone;
  const uint64_t packed = compressing_ ? outputDone : inputDone;
  const double percent = inputSize_ ? 100.0 * static_cast<double>(inputDone) / static_cast<double>(inputSize_) : 0;
  const double speed = seconds > 0 ? static_cast<double>(plain) / kMiB / seconds : 0;
  // Before the first output there is no ratio to show.
  if (plain == 0 || packed == 0)
    messages_.DrawTransientLine(kProgressFormat, percent, speed);
  else
    messages_.DrawTransientLine(kProgressWithRatioFormat, percent, speed,
                                static_cast<double>(packed) / static_cast<double>(plain));
}

HRESULT CProgressReadStream::Read(void* data, uint32_t size, uint32_t* processed) {
  // A local count, since the caller may pass null; bytes delivered before a failure are counted
  // too.
  uint32_t done = 0;
  const HRESULT result = inner_->Read(data, size, &done);
  if (processed) *processed = done;
  line_->AddInput(done);
  return result;
}

HRESULT CProgressWriteStream::Write(const void* data, uint32_t size, uint32_t* processed) {
  uint32_t done = 0;
  const HRESULT result = inner_->Write(data, size, &done);
  if (processed) *processed = done;
  line_->AddOutput(done);
  return result;
}
