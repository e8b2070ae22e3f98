#include "driver/command_driver.h"

#include <cerrno>
#include <memory>
#include <string>

#include "base/stop_signals.h"
#include "bench/benchmark_driver.h"
#include "cmdline/printable_name.h"
#include "cmdline/text_conversion.h"
#include "codec/lzma_decoder.h"
#include "driver/command_plan.h"
#include "driver/driver_errors.h"
#include "driver/in_memory_mode.h"
#include "driver/memory_budget.h"
#include "driver/progress_line.h"
#include "driver/stop_ending.h"
#include "driver/stream_header.h"
#include "driver/transform_flag.h"
#include "messages/messages.h"
#include "messages/run_failure.h"
#include "streams/console_streams.h"
#include "streams/counting_read_stream.h"
#include "streams/file_identity.h"
#include "streams/file_streams.h"
#include "streams/output_file.h"
#include "streams/output_name.h"

namespace {

constexpr int kStandardOutputDescriptor = 1;

// Compressed files are padded with zero bytes to a whole number of words.
constexpr uint32_t kOutputAlignment = 4;

struct CInput {
  CRefPtr<CCountingReadStream> stream;  // counts what the run consumed and keeps a read's errno
  CRefPtr<CFileReadStream> file;         // null for the standard input stream
  std::string name;                      // as a failure's reason line gives it
  CFileIdentity identity;
  bool identified = false;
  // A regular file: its size is stored in the header and checked afterwards.
  bool lengthKnown = false;
  uint64_t length = 0;
  // The size is the file's content: not so for a file under /proc or /sys,
  // which gets the length it held stored only where the output can be seeked.
  bool lengthTrusted = true;
  // What the coder is told of the size: a regular file's, also behind the
  // standard input, whose header still stores an unknown length.
  bool sizeHinted = false;
  uint64_t sizeHint = 0;
};

// The run's output and the name a failure's reason line gives it.
struct COutput {
  CRefPtr<COutputFile> file;
  std::string name;
};

// A failure with the errno the failed call just left, taken before anything can change it.
[[noreturn]] void FailWithErrno(const char* text, const std::string& name) {
  const int reason = errno;
  throw CRunFailure(text, name, reason);
}

// The same for a message that names the file (kCanNotOpenInputFormat, kCanNotOpenOutputFormat).
[[noreturn]] void FailNamingTheFile(const char* format, const std::string& name) {
  const int reason = errno;
  throw CRunFailure(FormatMessage(format, name.c_str()), name, reason);
}

// A coder's failure: the reason is the output's failed write, else the input's failed read.
[[noreturn]] void FailCoding(std::string text, const CInput& input, const COutput& output) {
  if (output.file->WriteError() != 0) throw CRunFailure(std::move(text), output.name, output.file->WriteError());
  throw CRunFailure(std::move(text), input.name, input.stream->ReadError());
}

std::string ReasonName(const CWideString& name) { return PrintableName(name).CStr(); }

// Takes the next plain argument as a file name; the plan has checked that the names are there.
const CWideString& NextName(const CCommandPlan& plan, int* next) { return plan.plainArguments[(*next)++]; }

void OpenInput(const CCommandPlan& plan, int* next, CInput* input) {
  if (plan.standardInput) {
    input->stream = new CCountingReadStream(new CStdinStream);
    input->name = kStandardInputName;
    input->identified = IdentifyStandardInput(&input->identity);
    input->sizeHinted = StandardInputRemainingSize(&input->sizeHint);
    return;
  }
  const CWideString& name = NextName(plan, next);
  input->name = ReasonName(name);
  CRefPtr<CFileReadStream> file = new CFileReadStream;
  if (!file->Open(ConvertToNarrow(name).CStr())) {
    FailNamingTheFile(kCanNotOpenInputFormat, input->name);
  }
  if (!file->Identify(&input->identity)) FailWithErrno(kReadError, input->name);
  input->identified = true;
  // A pipe or device opened by name has no length; it is read like the
  // standard input stream, up to its end.
  input->lengthKnown = input->identity.regular;
  input->length = input->lengthKnown ? input->identity.size : 0;
  input->lengthTrusted = input->identity.sizeTrusted;
  input->sizeHinted = input->lengthKnown && input->lengthTrusted;
  input->sizeHint = input->length;
  input->file = file;
  input->stream = new CCountingReadStream(file);
}

// Creating the output would truncate the input before it is read, and appending
// to it would have the run read back its own output without end; another path, a
// link or a redirected standard stream can name the same file.
void RefuseOutputOfInput(const CInput& input, bool outputIdentified, const CFileIdentity& output) {
  if (input.identified && outputIdentified && IsSameFile(input.identity, output)) throw CRunFailure(kSameFile);
}

// A descriptor the output is written through directly: only a regular file can
// be the input again (a shared terminal or pipe is not); returns whether it can
// be seeked.
bool CheckDescriptorOutput(int fd, const CInput& input) {
  CFileIdentity existing;
  const bool identified = IdentifyDescriptor(fd, &existing) && existing.regular;
  RefuseOutputOfInput(input, identified, existing);
  // The front end holds a closed descriptor 1 open for reading only.
  if (fd == kStandardOutputDescriptor && !StandardOutputWritable()) throw CRunFailure(kStandardOutputClosed);
  return identified && COutputFile::DescriptorSeekable(fd);
}

// Refuses an output that is the input before anything is read or opened, and
// returns whether the output will be seekable. name is null for the standard
// output stream.
bool CheckOutput(const CWideString* name, const CInput& input) {
  if (name == nullptr) return CheckDescriptorOutput(kStandardOutputDescriptor, input);
  const CNarrowString narrow = ConvertToNarrow(*name);
  const int descriptor = OwnDescriptorNamed(narrow.CStr());
  if (descriptor >= 0) return CheckDescriptorOutput(descriptor, input);
  CFileIdentity existing;
  const bool exists = IdentifyName(narrow.CStr(), &existing);
  // Two names for one file would have the run read what it replaces.
  RefuseOutputOfInput(input, exists, existing);
  // A name that is no file yet becomes a new file.
  return !exists || existing.regular;
}

// The output is opened only once the plan, the input and (for d) the input's
// header are settled.
COutput OpenOutput(const CWideString* name, const CInput& input, bool holesAllowed) {
  COutput output;
  output.file = new COutputFile;
  if (name == nullptr) {
    output.name = kStandardOutputName;
    output.file->OpenStandardOutput();
    return output;
  }
  output.name = ReasonName(*name);
  if (!output.file->Open(ConvertToNarrow(*name).CStr(), input.lengthKnown ? &input.identity : nullptr,
                         holesAllowed)) {
    FailNamingTheFile(kCanNotOpenOutputFormat, output.name);
  }
  return output;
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
void CompleteStoredLength(const CInput& input, const COutput& output) {
  const uint64_t consumed = input.stream->Count();
  if (!output.file->Seekable()) {
    if (consumed != input.length) throw CRunFailure(kInputLengthNotAsReported);
    return;
  }
  errno = 0;  // a length the format cannot store fails with no system reason
  if (!RewriteStoredLength(*output.file, consumed)) FailWithErrno(kWriteError, output.name);
}

// The size hint the encoder gets: the input's size lets it size its match finder
// for a small file and cut a large one into groups for its threads.
const uint64_t* EncoderSizeHint(const CInput& input) { return input.sizeHinted ? &input.sizeHint : nullptr; }

// The encoder with its coder and buffers built, so that a failed allocation ends
// the run before the output is opened.
CRefPtr<CLzmaEncoder> StartStreamEncoder(const CCommandPlan& plan, const CInput& input) {
  CRefPtr<CLzmaEncoder> encoder = new CLzmaEncoder;
  ConfigureEncoder(plan, EndMarkerFor(plan, input.lengthKnown), *encoder);
  encoder->SetMemoryLimit(DecideMemoryBudget());
  // Any other failure comes back from Code, which reports it as a coding failure.
  if (encoder->Prepare(EncoderSizeHint(input)) == E_OUTOFMEMORY) throw ErrorFailure(kCanNotAllocateMemory);
  return encoder;
}

void RunStreamEncoder(CLzmaEncoder* encoder, const CCommandPlan& plan, const CInput& input, const COutput& output,
                      WordFilter addressTransform, CProgressLine* progress) {
  const bool endMarker = EndMarkerFor(plan, input.lengthKnown);
  // The streams (the transform's buffer among them) exist before the header is written.
  CRefPtr<IReadStream> source = input.stream.Get();
  if (plan.transformed) source = new CWordFilterReadStream(source, addressTransform, true);
  CRefPtr<IWriteStream> target = output.file.Get();
  if (progress != nullptr) {
    source = new CProgressReadStream(source, progress);
    target = new CProgressWriteStream(target, progress);
  }
  // Until it is patched, a header in a seekable output must not read as a
  // complete stream, whatever stops the run.
  const uint64_t storedLength = output.file->Seekable() ? kProvisionalLength : input.length;
  switch (WriteStreamHeader(output.file, encoder, endMarker ? nullptr : &storedLength)) {
    case EHeaderWriteResult::kOk:
      break;
    case EHeaderWriteResult::kLengthNotStorable:
      throw ErrorFailure(kNoKnownLength);
    case EHeaderWriteResult::kWriteError:
      FailCoding(kWriteError, input, output);
  }
  const HRESULT result = encoder->Code(source, target, EncoderSizeHint(input), nullptr,
                                       progress != nullptr ? progress->CoderProgress() : nullptr);
  if (result == E_OUTOFMEMORY) throw ErrorFailure(kCanNotAllocateMemory);
  if (result != S_OK) FailCoding(FormatMessage(kStreamEncoderErrorFormat, static_cast<unsigned>(result)), input, output);
  if (input.lengthKnown && !InputUnchanged(input)) throw ErrorFailure(kInputChanged);
  if (!endMarker) CompleteStoredLength(input, output);
}

// The decoder with the stream's header read and accepted; *outSize gets the
// length the header stores.
CRefPtr<CLzmaDecoder> StartStreamDecoder(IReadStream* source, const CInput& input, uint64_t* outSize) {
  CRefPtr<CLzmaDecoder> decoder = new CLzmaDecoder;
  switch (ReadStreamHeader(source, decoder, outSize)) {
    case EHeaderReadResult::kOk:
      break;
    case EHeaderReadResult::kReadError:
      throw CRunFailure(kReadError, input.name, input.stream->ReadError());
    case EHeaderReadResult::kPropertiesRefused:
      throw CRunFailure(kDecoderPropertiesError);
  }
  return decoder;
}

void RunStreamDecoder(CLzmaDecoder* decoder, IReadStream* source, uint64_t outSize, const CInput& input,
                      const COutput& output, WordFilter addressTransform, CProgressLine* progress) {
  CRefPtr<IWriteStream> target = output.file.Get();
  if (progress != nullptr) target = new CProgressWriteStream(target, progress);
  // A transformed stream always has a known length (the format cannot mark an
  // unknown one), so the filter knows where the words end.
  if (IsTransformFlagSet()) target = new CWordFilterWriteStream(target, addressTransform, false, outSize);
  if (decoder->Code(source, target, nullptr, &outSize, nullptr) != S_OK) FailCoding(kDecoderError, input, output);
}

void RunInMemory(const CCommandPlan& plan, const CInput& input, const COutput& output) {
  CInMemoryRequest request;
  request.encode = plan.kind == ECommandKind::kEncode;
  request.in = input.stream;
  request.inputLength = input.length;
  request.lengthTrusted = input.lengthTrusted;
  request.out = output.file;
  request.dictionarySize = plan.dictionarySize;
  request.grouped = plan.grouped;
  request.threads = plan.threads;
  request.inputName = input.name;
  request.outputName = output.name;
  RunInMemoryMode(request);
}

// What a run needs before its output is opened: the input, the output's name
// (null for the standard output stream), for e in stream mode the prepared
// encoder, and for d in stream mode the decoder that took the input's header.
struct CPreparedRun {
  CInput input;
  const CWideString* outputName = nullptr;
  std::unique_ptr<CProgressLine> progress;
  CRefPtr<CLzmaEncoder> encoder;
  CRefPtr<IReadStream> decoderSource;
  CRefPtr<CLzmaDecoder> decoder;
  uint64_t outSize = 0;
};

// The progress line, when there is one, lives as long as the coding and erases
// itself when it ends; the printer erases it before any message.
void PrepareRun(const CCommandPlan& plan, CMessagePrinter& messages, CPreparedRun* run) {
  const bool encode = plan.kind == ECommandKind::kEncode;
  CInput& input = run->input;
  int next = 1;
  OpenInput(plan, &next, &input);
  RaiseRefusalAt(plan, ERunStage::kAfterInput);
  if (!input.lengthKnown && plan.withoutInputLength == EWithoutInputLength::kRefused) {
    throw ErrorFailure(kInMemoryNeedsAFile);
  }
  if (!plan.standardOutput) run->outputName = &NextName(plan, &next);
  const bool outputSeekable = CheckOutput(run->outputName, input);
  if (plan.inMemory || plan.refusal.stage == ERunStage::kAfterOutput) return;
  if (input.lengthKnown && !input.lengthTrusted && !outputSeekable) {
    // The length could not be corrected afterwards: the stream gets an
    // unknown length and an end marker, so a cut one never decodes.
    input.lengthKnown = false;
    input.length = 0;
  }
  const bool needsSeekable =
      !input.lengthKnown && plan.withoutInputLength == EWithoutInputLength::kLengthPatchedInSeekableOutput;
  if (needsSeekable && !outputSeekable) throw ErrorFailure(kNoKnownLength);
  if (input.lengthKnown && CProgressLine::IsWanted(messages, input.length)) {
    run->progress = std::make_unique<CProgressLine>(messages, input.length, encode);
  }
  if (encode) {
    run->encoder = StartStreamEncoder(plan, input);
    return;
  }
  run->decoderSource = input.stream.Get();
  if (run->progress) run->decoderSource = new CProgressReadStream(run->decoderSource, run->progress.get());
  run->decoder = StartStreamDecoder(run->decoderSource, input, &run->outSize);
}

void RunCoder(const CCommandPlan& plan, CPreparedRun& run, const COutput& output, WordFilter addressTransform) {
  if (plan.inMemory) return RunInMemory(plan, run.input, output);
  if (plan.kind == ECommandKind::kEncode) {
    return RunStreamEncoder(run.encoder, plan, run.input, output, addressTransform, run.progress.get());
  }
  RunStreamDecoder(run.decoder, run.decoderSource, run.outSize, run.input, output, addressTransform,
                   run.progress.get());
}

// Padding goes only into a regular file named on the command line (also one
// reached through a descriptor), never into a stream another program reads.
void PadOutput(COutputFile& output, CMessagePrinter& messages) {
  if (output.NamedRegularFile() && !output.PadTo(kOutputAlignment)) messages.Print(kAlignmentFailed);
}

void RunStages(const CCommandPlan& plan, WordFilter addressTransform, bool padCompressedOutput,
               CMessagePrinter& messages, COutput* output) {
  const bool encode = plan.kind == ECommandKind::kEncode;
  if (encode && plan.standardOutput && StandardOutputIsTerminal()) throw CRunFailure(kNotToATerminal);
  CPreparedRun run;
  PrepareRun(plan, messages, &run);
  *output = OpenOutput(run.outputName, run.input, !encode);
  RaiseRefusalAt(plan, ERunStage::kAfterOutput);
  // A terminal reached by its name is refused as the standard output on one is.
  if (encode && output->file->IsTerminal()) throw CRunFailure(kNotToATerminal);
  RunCoder(plan, run, *output, addressTransform);
  run.progress.reset();
  EndRunIfStopped(output->file);
  if (encode && padCompressedOutput) PadOutput(*output->file, messages);
  if (!output->file->Finish()) FailWithErrno(kWriteError, output->name);
}

// A stop signal makes every loop return its stop result, which comes back here
// as a failure or, from a step that had nothing left to stop, as a success:
// either way the run ends by the signal, and a stop that came only after the
// output took its name leaves it there, complete.
void RunFileCommand(const CCommandPlan& plan, WordFilter addressTransform, bool padCompressedOutput,
                    CMessagePrinter& messages) {
  CatchStopSignals();
  COutput output;
  try {
    RunStages(plan, addressTransform, padCompressedOutput, messages, &output);
  } catch (...) {
    EndRunIfStopped(output.file);
    throw;
  }
  EndRunIfStopped(output.file);
}

}  // namespace

int RunCommandDriver(int count, const char* const* args, WordFilter addressTransform, bool padCompressedOutput,
                     CMessagePrinter& messages) {
  return RunPlannedCommand(PlanCommand(count, args, EReading::kExtended), addressTransform, padCompressedOutput,
                           messages);
}

int RunPlannedCommand(const CCommandPlan& plan, WordFilter addressTransform, bool padCompressedOutput,
                      CMessagePrinter& messages) {
  RaiseRefusalAt(plan, ERunStage::kBeforeInput);
  switch (plan.kind) {
    case ECommandKind::kHelp:
      if (plan.helpAfterInput) {
        CInput input;
        int next = 1;
        OpenInput(plan, &next, &input);
      }
      PrintUsageLine(messages);
      return 0;
    case ECommandKind::kBenchmark:
      return RunBenchmark(messages.Stream(), plan.benchmarkIterations, plan.dictionarySize,
                          plan.benchmarkMatchFinderIsBT4);
    case ECommandKind::kEncode:
    case ECommandKind::kDecode:
      break;
  }
  RunFileCommand(plan, addressTransform, padCompressedOutput, messages);
  return 0;
}
