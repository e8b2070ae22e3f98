// The one-line progress display of long stream commands on a terminal: the
// driver wraps its input and output streams in counting streams that feed a
// CProgressLine, which redraws at most a few times a second with the share of
// the input consumed, the speed and the compression ratio so far. It draws
// through the run's message printer as its transient line, so the printer
// erases it before any message; it erases itself when it ends. It is used only
// when the standard error stream is a terminal, so scripts see exactly the same
// messages.
// The stream counts run a buffer ahead (input) and behind (output) of the coder,
// so while the encoder reports what it has consumed and produced, the line shows
// those figures instead.
#pragma once

#include <chrono>
#include <cstdint>

#include "codec/coder_interfaces.h"
#include "messages/message_printer.h"
#include "streams/object_model.h"
#include "streams/stream_interfaces.h"

class CProgressLine {
 public:
  // compressing: the input is the uncompressed side (e) or the compressed one (d).
  CProgressLine(CMessagePrinter& messages, uint64_t inputSize, bool compressing);
  ~CProgressLine() { messages_.EraseTransientLine(); }
  CProgressLine(const CProgressLine&) = delete;
  CProgressLine& operator=(const CProgressLine&) = delete;

  void AddInput(uint32_t bytes);
  void AddOutput(uint32_t bytes);

  // The progress callback to hand to the encoder's Code; it lives as long as the line.
  ICoderProgress* CoderProgress() const { return coderProgress_; }
  void SetCoderCounts(uint64_t consumed, uint64_t produced);

  // Inputs smaller than this finish too soon for a progress line to help.
  static constexpr uint64_t kMinimumInputSize = 8u << 20;
  // True when the printer's stream is a terminal and the input is large enough.
  static bool IsWanted(const CMessagePrinter& messages, uint64_t inputSize);

 private:
  void MaybeRedraw();

  CMessagePrinter& messages_;
  uint64_t inputSize_;
  bool compressing_;
  uint64_t inputDone_ = 0;
  uint64_t outputDone_ = 0;
  bool coderCounted_ = false;
  uint64_t coderConsumed_ = 0;
  uint64_t coderProduced_ = 0;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDraw_;
  CRefPtr<ICoderProgress> coderProgress_;
};

// Read stream that counts what passes through it into a CProgressLine.
class CProgressReadStream : public CUnknownImpl<IReadStream> {
 public:
  CProgressReadStream(IReadStream* inner, CProgressLine* line) : inner_(inner), line_(line) {}
  HRESULT Read(void* data, uint32_t size, uint32_t* processed) override;
  HRESULT ReadPartial(void* data, uint32_t size, uint32_t* processed) override {
    return Read(data, size, processed);
  }

 private:
  CRefPtr<IReadStream> inner_;
  CProgressLine* line_;
};

// Write stream that counts what passes through it into a CProgressLine.
class CProgressWriteStream : public CUnknownImpl<IWriteStream> {
 public:
  CProgressWriteStream(IWriteStream* inner, CProgressLine* line) : inner_(inner), line_(line) {}
  HRESULT Write(const void* data, uint32_t size, uint32_t* processed) override;
  HRESULT WritePartial(const void* data, uint32_t size, uint32_t* processed) override {
    return Write(data, size, processed);
  }

 private:
  CRefPtr<IWriteStream> inner_;
  CProgressLine* line_;
};
