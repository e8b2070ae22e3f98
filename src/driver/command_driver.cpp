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
#include "streams/output_file.h"

namespace {

// Compressed files are padded with zero bytes to a whole number of words.
constexpr uint32_t kOutputAlignment = 4;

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

// Refuses an output that is the input, and (needsSeekable: the header must be
// corrected after coding) one that cannot be seeked, before anything is read or
// opened. name is null for the standard output stream.
bool CheckOutput(const CWideString* name, const CInput& input, bool needsSeekable, CMessagePrinter& messages) {
  CFileIdentity existing;
  if (name == nullptr) {
    // Only a regular file can be the input again; a shared terminal or pipe is not.
    const bool identified = IdentifyStandardOutput(&existing) && existing.regular;
    if (RefuseOutputOfInput(messages, input, identified, existing)) return false;
    if (needsSeekable && !(identified && COutputFile::StandardOutputSeekable())) {
      throw CMessageException(kNoKnownLength);
    }
    return true;
  }
  const bool exists = IdentifyName(ConvertToNarrow(*name).CStr(), &existing);
  // Two names for one file would have the run read what it replaces.
  if (RefuseOutputOfInput(messages, input, exists, existing)) return false;
  if (needsSeekable && exists && !existing.regular) throw CMessageException(kNoKnownLength);
  return true;
}

// The output is opened only once the plan, the input and (for d) the input's
// header are settled.
bool OpenOutput(const CWideString* name, const CInput& input, bool holesAllowed, CMessagePrinter& messages,
                COutputFile* output) {
  if (name == nullptr) {
    output->OpenStandardOutput();
    return true;
  }
  if (!output->Open(ConvertToNarrow(*name).CStr(), input.lengthKnown ? &input.identity : nullptr,
                    holesAllowed)) {
    messages.Printf(kCanNotOpenOutputFormat, PrintableName(*name).CStr());
    return false;
  }
  return true;
}

// A regular input is the same file, unchanged, after it was read: a file that
// shrank and grew back to its size still has a new change time.
bool InputUnchanged(const CInput& input) {
  CFileIdentity now;
  return input.file->Identify(&now) && IsUnchangedFile(input.identity, now);
}

// After coding without an end marker: the count actually consumed must be the
// length stored. A seekable output holds a provisional length, which now gets
// the count consumed; a /proc or sysfs file, whose size never told its length,
// needs that too, and fails into an output that cannot be seeked.
int CompleteStoredLength(CMessagePrinter& messages, const CInput& input, COutputFile& output, uint64_t consumed) {
  if (!output.Seekable()) return consumed == input.length ? 0 : Fail(messages, kInputLengthNotAsReported);
  return RewriteStoredLength(output, consumed) ? 0 : Fail(messages, kWriteError);
}

int RunStreamEncoder(const CCommandPlan& plan, const CInput& input, COutputFile& output,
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
  // Until it is patched, a header in a seekable output must not read as a
  // complete stream, whatever stops the run.
  const uint64_t storedLength = output.Seekable() ? kProvisionalLength : input.length;
  switch (WriteStreamHeader(&output, encoder, endMarker ? nullptr : &storedLength)) {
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
  CRefPtr<IWriteStream> target = &output;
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
  if (input.lengthKnown && !InputUnchanged(input)) throw CMessageException(kInputChanged);
  return endMarker ? 0 : CompleteStoredLength(messages, input, output, counted->Count());
}

// The decoder with the stream's header read and accepted, or null after a printed
// failure; *outSize gets the length the header stores.
CRefPtr<CLzmaDecoder> StartStreamDecoder(IReadStream* source, CMessagePrinter& messages, uint64_t* outSize) {
  CRefPtr<CLzmaDecoder> decoder = new CLzmaDecoder;
  switch (ReadStreamHeader(source, decoder, outSize)) {
    case EHeaderReadResult::kOk:
      return decoder;
    case EHeaderReadResult::kReadError:
      Fail(messages, kReadError);
      break;
    case EHeaderReadResult::kPropertiesRefused:
      Fail(messages, kDecoderPropertiesError);
      break;
  }
  return nullptr;
}

int RunStreamDecoder(CLzmaDecoder* decoder, IReadStream* source, uint64_t outSize, COutputFile& output,
                     WordFilter addressTransform, CMessagePrinter& messages, CProgressLine* progress) {
  CRefPtr<IWriteStream> target = &output;
  if (progress != nullptr) target = new CProgressWriteStream(target, progress);
  // A transformed stream always has a known length (the format cannot mark an
  // unknown one), so the filter knows where the words end.
  if (IsTransformFlagSet()) target = new CWordFilterWriteStream(target, addressTransform, false, outSize);
  const HRESULT result = decoder->Code(source, target, nullptr, &outSize, nullptr);
  return result == S_OK ? 0 : Fail(messages, kDecoderError);
}

int RunInMemory(const CCommandPlan& plan, const CInput& input, COutputFile& output, CMessagePrinter& messages) {
  CInMemoryRequest request;
  request.encode = plan.kind == ECommandKind::kEncode;
  request.in = input.stream;
  request.inputLength = input.length;
  request.out = &output;
  request.dictionarySize = plan.dictionarySize;
  request.grouped = plan.grouped;
  request.threads = plan.threads;
  const int result = RunInMemoryMode(request);
  if (result == kMemSuccess) return 0;
  messages.Printf(kInMemoryEncoderErrorFormat, result);
  return 1;
}

// What a run needs before its output is opened: the input, the output's name
// (null for the standard output stream), and for d in stream mode the decoder
// that took the input's header.
struct CPreparedRun {
  CInput input;
  const CWideString* outputName = nullptr;
  std::unique_ptr<CProgressLine> progress;
  CRefPtr<IReadStream> decoderSource;
  CRefPtr<CLzmaDecoder> decoder;
  uint64_t outSize = 0;
};

// The progress line, when there is one, lives as long as the coding and erases
// itself when it ends; the printer erases it before any message.
bool PrepareRun(const CCommandPlan& plan, CMessagePrinter& messages, CPreparedRun* run) {
  const bool encode = plan.kind == ECommandKind::kEncode;
  CInput& input = run->input;
  int next = 1;
  if (!OpenInput(plan, &next, messages, &input)) return false;
  if (plan.inMemory && !input.lengthKnown) throw CMessageException(kInMemoryNeedsAFile);
  if (!plan.standardOutput) run->outputName = &NextName(plan, &next, messages);
  const bool needsSeekable = encode && IsTransformFlagSet() && !input.lengthKnown;
  if (!CheckOutput(run->outputName, input, needsSeekable, messages)) return false;
  if (plan.inMemory) return true;
  if (input.lengthKnown && CProgressLine::IsWanted(messages, input.length)) {
    run->progress = std::make_unique<CProgressLine>(messages, input.length, encode);
  }
  if (encode) return true;
  run->decoderSource = input.stream;
  if (run->progress) run->decoderSource = new CProgressReadStream(run->decoderSource, run->progress.get());
  run->decoder = StartStreamDecoder(run->decoderSource, messages, &run->outSize);
  return run->decoder != nullptr;
}

int RunCoder(const CCommandPlan& plan, CPreparedRun& run, COutputFile& output, WordFilter addressTransform,
             CMessagePrinter& messages) {
  if (plan.inMemory) return RunInMemory(plan, run.input, output, messages);
  if (plan.kind == ECommandKind::kEncode) {
    return RunStreamEncoder(plan, run.input, output, addressTransform, messages, run.progress.get());
  }
  return RunStreamDecoder(run.decoder, run.decoderSource, run.outSize, output, addressTransform, messages,
                          run.progress.get());
}

// Padding goes only into a regular file named on the command line, never into a
// stream another program reads.
void PadOutput(COutputFile& output, CMessagePrinter& messages) {
  if (output.ReplacesName() && !output.PadTo(kOutputAlignment)) messages.Print(kAlignmentFailed);
}

int RunFileCommand(const CCommandPlan& plan, WordFilter addressTransform, bool padCompressedOutput,
                   CMessagePrinter& messages) {
  const bool encode = plan.kind == ECommandKind::kEncode;
  if (encode && plan.standardOutput && StandardOutputIsTerminal()) return Fail(messages, kNotToATerminal);
  CPreparedRun run;
  if (!PrepareRun(plan, messages, &run)) return 1;
  CRefPtr<COutputFile> output = new COutputFile;
  if (!OpenOutput(run.outputName, run.input, !encode, messages, output)) return 1;
  const int status = RunCoder(plan, run, *output, addressTransform, messages);
  if (status != 0) return status;
  run.progress.reset();
  if (encode && padCompressedOutput) PadOutput(*output, messages);
  return output->Finish() ? 0 : Fail(messages, kWriteError);
}

}  // namespace

int RunCommandDriver(int count, const char* const* args, WordFilter addressTransform, bool padCompressedOutput,
                     CMessagePrinter& messages) {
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
  return RunFileCommand(plan, addressTransform, padCompressedOutput, messages);
}
