#include "driver/command_driver.h"

#include <memory>

#include "bench/benchmark_driver.h"
#include "cmdline/printable_name.h"
#include "cmdline/text_conversion.h"
#include "codec/lzma_decoder.h"
#include "driver/command_plan.h"
#include "driver/driver_errors.h"
#include "driver/in_memory_mode.h"
#include "driver/progress_line.h"
#include "driver/same_file_check.h"
#include "driver/stream_header.h"
#include "driver/transform_flag.h"
#include "messages/messages.h"
#include "streams/console_streams.h"
#include "streams/counting_read_stream.h"
#include "streams/file_streams.h"

namespace {

// Prints a failure's message; returns the status of a printed failure.
int Fail(CMessagePrinter& messages, const char* message) {
  messages.Print(message);
  return 1;
}

struct CInput {
  CRefPtr<IReadStream> stream;
  CRefPtr<CFileReadStream> file;  // null for the standard input stream
  CFileIdentity identity;
  bool identified = false;
  // A regular file: its size is stored in the header and checked afterwards.
  bool lengthKnown = false;
  uint64_t length = 0;
};

struct COutput {
  CRefPtr<IWriteStream> stream;
  CRefPtr<CFileWriteStream> file;  // null for the standard output stream
  // The narrow name of the regular file the run created or truncated; empty for
  // anything else. Only such a file lets the header be corrected after coding.
  std::string regularFileName;

  bool Seekable() const { return !regularFileName.empty(); }
};

// Takes the next plain argument as a file name, or fails as an incorrect command.
const CWideString& NextName(const CCommandPlan& plan, int* next, CMessagePrinter& messages) {
  if (plan.plainArguments.Size() <= *next) PrintUsageAndFail(messages, kIncorrectCommand);
  return plan.plainArguments[(*next)++];
}

bool OpenInput(const CCommandPlan& plan, int* next, CMessagePrinter& messages, CInput* input) {
  if (plan.standardInput) {
    input->stream = new CStdinStream;
    input->identified = IdentifyStandardInput(&input->identity);
    return true;
  }
  const CWideString& name = NextName(plan, next, messages);
  CRefPtr<CFileReadStream> file = new CFileReadStream;
  if (!file->Open(ConvertToNarrow(name).CStr())) {
    messages.Printf(kCanNotOpenInputFormat, PrintableName(name).CStr());
    return false;
  }
  if (!file->Identify(&input->identity)) {
    Fail(messages, kReadError);
    return false;
  }
  input->identified = true;
  // A pipe or device opened by name has no length; it is read like the
  // standard input stream, up to its end.
  input->lengthKnown = input->identity.regular;
  input->length = input->lengthKnown ? input->identity.size : 0;
  input->file = file;
  input->stream = file.Get();
  return true;
}

bool RefuseOutputOfInput(CMessagePrinter& messages, const CInput& input, bool outputIdentified,
                         const CFileIdentity& output) {
  return input.identified && outputIdentified && RefuseSameFile(messages, input.identity, output);
}

// needsSeekable: the header must be corrected after coding, so only a regular
// file serves; anything else is refused before it is touched.
bool CreateOutput(const CCommandPlan& plan, int next, const CInput& input, bool needsSeekable,
                  CMessagePrinter& messages, COutput* output) {
  CFileIdentity existing;
  if (plan.standardOutput) {
    // Only a regular file can be the input again; a shared terminal or pipe is not.
    const bool identified = IdentifyStandardOutput(&existing) && existing.regular;
    if (RefuseOutputOfInput(messages, input, identified, existing)) return false;
    if (needsSeekable) throw CMessageException(kNoKnownLength);
    output->stream = new CStdoutStream;
    return true;
  }
  const CWideString& name = NextName(plan, &next, messages);
  const CNarrowString outputName = ConvertToNarrow(name);
  const bool exists = IdentifyName(outputName.CStr(), &existing);
  // Creating the output truncates it, so it must not be the input.
  if (RefuseOutputOfInput(messages, input, exists, existing)) return false;
  if (needsSeekable && exists && !existing.regular) throw CMessageException(kNoKnownLength);
  CRefPtr<CFileWriteStream> file = new CFileWriteStream;
  if (!file->Create(outputName.CStr(), true)) {
    messages.Printf(kCanNotOpenOutputFormat, PrintableName(name).CStr());
    return false;
  }
  CFileIdentity created;
  const bool regular = file->Identify(&created) && created.regular;
  if (needsSeekable && !regular) throw CMessageException(kNoKnownLength);
  if (regular) output->regularFileName = outputName.CStr();
  output->file = file;
  output->stream = file.Get();
  return true;
}

// After coding with a stored length: the count actually consumed must be it. A
// file that changed size while it was read is a failure; one whose size never
// told its length (a /proc or sysfs file, a pipe input of eat) gets the stored
// length corrected where the output allows it.
int CheckConsumedLength(CMessagePrinter& messages, const CInput& input, const COutput& output, uint64_t stored,
                        uint64_t consumed) {
  if (consumed == stored) return 0;
  if (input.lengthKnown) {
    uint64_t sizeNow = 0;
    if (input.file->GetSize(&sizeNow) != S_OK || sizeNow != input.length) throw CMessageException(kInputChanged);
  }
  if (!output.Seekable()) return Fail(messages, kInputLengthNotAsReported);
  if (!RewriteStoredLength(output.file, consumed)) return Fail(messages, kWriteError);
  return 0;
}

int RunStreamEncoder(const CCommandPlan& plan, const CInput& input, const COutput& output,
                     WordFilter addressTransform, CMessagePrinter& messages, CProgressLine* progress) {
  CLzmaEncoder* encoder = plan.encoder;
  const bool transformed = IsTransformFlagSet();
  // A transformed stream always stores a length: without one known up front, a
  // provisional one is corrected after coding.
  const bool endMarker = plan.endMarkerRequested || (!input.lengthKnown && !transformed);
  if (endMarker != plan.endMarkerRequested) {
    const uint32_t id = kPropEndMarker;
    const PropertyValue value = PropertyValue::Bool(true);
    encoder->SetProperties(&id, &value, 1);
  }
  const uint64_t storedLength = input.length;
  switch (WriteStreamHeader(output.stream, encoder, endMarker ? nullptr : &storedLength)) {
    case EHeaderWriteResult::kOk:
      break;
    case EHeaderWriteResult::kLengthNotStorable:
      messages.Printf(kErrorFormat, kNoKnownLength);
      return 1;
    case EHeaderWriteResult::kWriteError:
      return Fail(messages, kWriteError);
  }

  CRefPtr<CCountingReadStream> counted = new CCountingReadStream(input.stream);
  CRefPtr<IReadStream> source = counted.Get();
  if (transformed) source = new CWordFilterReadStream(source, addressTransform, true);
  CRefPtr<IWriteStream> target = output.stream;
  if (progress != nullptr) {
    source = new CProgressReadStream(source, progress);
    target = new CProgressWriteStream(target, progress);
  }
  // The input's size lets the encoder size its match finder for a small file.
  const HRESULT result = encoder->Code(source, target, input.lengthKnown ? &input.length : nullptr, nullptr,
                                       progress != nullptr ? progress->CoderProgress() : nullptr);
  if (result == E_OUTOFMEMORY) {
    messages.Printf(kErrorFormat, kCanNotAllocateMemory);
    return 1;
  }
  if (result != S_OK) {
    messages.Printf(kStreamEncoderErrorFormat, static_cast<unsigned>(result));
    return 1;
  }
  return endMarker ? 0 : CheckConsumedLength(messages, input, output, storedLength, counted->Count());
}

int RunStreamDecoder(const CInput& input, const COutput& output, WordFilter addressTransform,
                     CMessagePrinter& messages, CProgressLine* progress) {
  CRefPtr<CLzmaDecoder> decoder = new CLzmaDecoder;
  CRefPtr<IReadStream> source = input.stream;
  if (progress != nullptr) source = new CProgressReadStream(source, progress);
  uint64_t outSize = 0;
  switch (ReadStreamHeader(source, decoder, &outSize)) {
    case EHeaderReadResult::kOk:
      break;
    case EHeaderReadResult::kReadError:
      return Fail(messages, kReadError);
    case EHeaderReadResult::kPropertiesRefused:
      return Fail(messages, kDecoderPropertiesError);
  }
  CRefPtr<IWriteStream> target = output.stream;
  if (progress != nullptr) target = new CProgressWriteStream(target, progress);
  // A transformed stream always has a known length (the format cannot mark an
  // unknown one), so the filter knows where the words end.
  if (IsTransformFlagSet()) target = new CWordFilterWriteStream(target, addressTransform, false, outSize);
  const HRESULT result = decoder->Code(source, target, nullptr, &outSize, nullptr);
  return result == S_OK ? 0 : Fail(messages, kDecoderError);
}

int RunInMemory(const CCommandPlan& plan, const CInput& input, const COutput& output, CMessagePrinter& messages) {
  CInMemoryRequest request;
  request.encode = plan.kind == ECommandKind::kEncode;
  request.in = input.stream;
  request.inputLength = input.length;
  request.out = output.stream;
  request.dictionarySize = plan.dictionarySize;
  const int result = RunInMemoryMode(request);
  if (result == kMemSuccess) return 0;
  messages.Printf(kInMemoryEncoderErrorFormat, result);
  return 1;
}

// The progress line, when there is one, lives as long as the coding and erases
// itself when it ends; the printer erases it before any message.
int RunCoder(const CCommandPlan& plan, const CInput& input, const COutput& output, WordFilter addressTransform,
             CMessagePrinter& messages) {
  if (plan.inMemory) return RunInMemory(plan, input, output, messages);
  const bool encode = plan.kind == ECommandKind::kEncode;
  std::unique_ptr<CProgressLine> progress;
  if (input.lengthKnown && CProgressLine::IsWanted(messages, input.length)) {
    progress = std::make_unique<CProgressLine>(messages, input.length, encode);
  }
  if (encode) return RunStreamEncoder(plan, input, output, addressTransform, messages, progress.get());
  return RunStreamDecoder(input, output, addressTransform, messages, progress.get());
}

int RunFileCommand(const CCommandPlan& plan, WordFilter addressTransform, CMessagePrinter& messages,
                   CDriverOutcome* outcome) {
  const bool encode = plan.kind == ECommandKind::kEncode;
  if (encode && plan.standardOutput && StandardOutputIsTerminal()) return Fail(messages, kNotToATerminal);
  int next = 1;
  CInput input;
  if (!OpenInput(plan, &next, messages, &input)) return 1;
  if (plan.inMemory && !input.lengthKnown) throw CMessageException(kInMemoryNeedsAFile);
  const bool needsSeekable = encode && IsTransformFlagSet() && !input.lengthKnown;
  COutput output;
  if (!CreateOutput(plan, next, input, needsSeekable, messages, &output)) return 1;
  const int status = RunCoder(plan, input, output, addressTransform, messages);
  if (status != 0) return status;
  // A file system may report a failed write only when the file is closed.
  if (output.file && output.file->Close() != S_OK) return Fail(messages, kWriteError);
  if (encode) outcome->compressedFile = output.regularFileName;
  return 0;
}

}  // namespace

int RunCommandDriver(int count, const char* const* args, WordFilter addressTransform, CMessagePrinter& messages,
                     CDriverOutcome* outcome) {
  outcome->compressedFile.clear();
  const CCommandPlan plan = PlanCommand(count, args, messages);
  switch (plan.kind) {
    case ECommandKind::kHelp:
      PrintUsageLine(messages);
      return 0;
    case ECommandKind::kBenchmark:
      return RunBenchmark(messages.Stream(), plan.benchmarkIterations, plan.dictionarySize,
                          plan.benchmarkMatchFinderIsBT4);
    case ECommandKind::kEncode:
    case ECommandKind::kDecode:
      break;
  }
  return RunFileCommand(plan, addressTransform, messages, outcome);
}
