#include "driver/command_driver.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "bench/benchmark_driver.h"
#include "cmdline/argument_list.h"
#include "cmdline/case_compare.h"
#include "cmdline/decimal_parse.h"
#include "cmdline/driver_switches.h"
#include "cmdline/text_conversion.h"
#include "codec/lzma_decoder.h"
#include "codec/lzma_encoder.h"
#include "driver/driver_errors.h"
#include "driver/in_memory_mode.h"
#include "driver/progress_line.h"
#include "driver/same_file_check.h"
#include "driver/stream_header.h"
#include "streams/console_streams.h"
#include "streams/file_streams.h"

namespace {

constexpr const char* kIncorrectCommand = "Incorrect command";
constexpr uint32_t kDefaultBenchmarkIterations = 10;
constexpr uint32_t kDefaultDictionarySize = 1u << 21;
constexpr uint32_t kDefaultEncoderDictionarySize = 1u << 23;
// Names the standard input stream as a file, so it can be compared with the output.
constexpr const char* kStdinFileName = "/dev/stdin";

[[noreturn]] void FailIncorrectCommand() { PrintUsageAndFail(kIncorrectCommand); }

// The value of a present number switch; anything but a decimal 32-bit number is
// an incorrect command.
void ReadNumberSwitch(const CSwitchParser& parser, int row, uint32_t* value) {
  if (!parser[row].present) return;
  if (!ParseUInt32(parser[row].arguments[0].CStr(), value)) FailIncorrectCommand();
}

bool IsRegularFile(const char* name) {
  struct stat info;
  return stat(name, &info) == 0 && S_ISREG(info.st_mode);
}

struct CCommonSettings {
  uint32_t dictionarySize = kDefaultDictionarySize;
  bool dictionaryGiven = false;
  CWideString matchFinder;
  bool endMarker = false;  // -eos, or an input without a length
};

int RunBenchmarkCommand(const CSwitchParser& parser, const CCommonSettings& settings) {
  uint32_t iterations = kDefaultBenchmarkIterations;
  uint32_t parsed = 0;
  if (parser.plainArguments.Size() >= 2 && ParseUInt32(parser.plainArguments[1].CStr(), &parsed)) iterations = parsed;
  const bool isBT4 = CompareIgnoringCase(settings.matchFinder.CStr(), L"BT4") == 0;
  return RunBenchmark(stderr, iterations, settings.dictionarySize, isBT4);
}

// inputLength is null when the input has no length (the standard input stream).
// progress, when not null, is erased before anything is printed after coding.
int RunStreamEncoder(const CSwitchParser& parser, const CCommonSettings& settings, IReadStream* in, IWriteStream* out,
                     const uint64_t* inputLength, CProgressLine* progress) {
  CRefPtr<CLzmaEncoder> encoder = new CLzmaEncoder;

  uint32_t posBits = 2;
  uint32_t literalContextBits = 3;
  uint32_t literalPosBits = 0;
  uint32_t algorithm = 2;
  uint32_t fastBytes = 128;
  ReadNumberSwitch(parser, kSwitchAlgorithm, &algorithm);
  ReadNumberSwitch(parser, kSwitchFastBytes, &fastBytes);
  ReadNumberSwitch(parser, kSwitchLiteralContextBits, &literalContextBits);
  ReadNumberSwitch(parser, kSwitchLiteralPosBits, &literalPosBits);
  ReadNumberSwitch(parser, kSwitchPosBits, &posBits);

  const uint32_t dictionarySize = settings.dictionaryGiven ? settings.dictionarySize : kDefaultEncoderDictionarySize;
  const uint32_t ids[] = {kPropDictSize,  kPropPosBits,   kPropLiteralContextBits, kPropLiteralPosBits,
                          kPropAlgorithm, kPropFastBytes, kPropMatchFinder,        kPropEndMarker};
  const PropertyValue values[] = {PropertyValue::UInt32(dictionarySize),
                                  PropertyValue::UInt32(posBits),
                                  PropertyValue::UInt32(literalContextBits),
                                  PropertyValue::UInt32(literalPosBits),
                                  PropertyValue::UInt32(algorithm),
                                  PropertyValue::UInt32(fastBytes),
                                  PropertyValue::Text(settings.matchFinder.CStr()),
                                  PropertyValue::Bool(settings.endMarker)};
  if (encoder->SetProperties(ids, values, sizeof(ids) / sizeof(ids[0])) != S_OK) FailIncorrectCommand();

  switch (WriteStreamHeader(out, encoder, settings.endMarker ? nullptr : inputLength)) {
    case EHeaderWriteResult::kOk:
      break;
    case EHeaderWriteResult::kLengthNotStorable:
      std::fprintf(stderr, "\nError: a transformed stream needs a known length\n");
      return 1;
    case EHeaderWriteResult::kWriteError:
      std::fprintf(stderr, "Write error");
      return 1;
  }

  // The input's size lets the encoder size its match finder for a small file.
  const HRESULT result =
      encoder->Code(in, out, inputLength, nullptr, progress != nullptr ? progress->CoderProgress() : nullptr);
  if (progress != nullptr) progress->Erase();
  if (result == E_OUTOFMEMORY) {
    std::fprintf(stderr, "\nError: Can not allocate memory\n");
    return 1;
  }
  if (result != S_OK) {
    std::fprintf(stderr, "\nEncoder error = %X\n", static_cast<unsigned>(result));
    return 1;
  }
  return 0;
}

int RunStreamDecoder(IReadStream* in, IWriteStream* out, CProgressLine* progress) {
  CRefPtr<CLzmaDecoder> decoder = new CLzmaDecoder;
  uint64_t outSize = 0;
  switch (ReadStreamHeader(in, decoder, &outSize)) {
    case EHeaderReadResult::kOk:
      break;
    case EHeaderReadResult::kReadError:
      std::fprintf(stderr, "Read error");
      return 1;
    case EHeaderReadResult::kPropertiesRefused:
      std::fprintf(stderr, "SetDecoderProperties error");
      return 1;
  }
  const HRESULT result = decoder->Code(in, out, nullptr, &outSize, nullptr);
  if (progress != nullptr) progress->Erase();
  if (result != S_OK) {
    std::fprintf(stderr, "Decoder error");
    return 1;
  }
  return 0;
}

}  // namespace

int RunCommandDriver(int count, const char* const* args, CDriverOutcome* outcome) {
  if (outcome != nullptr) outcome->createdOutputFile.clear();

  const CStringVector arguments = BuildArgumentList(count, args);
  CSwitchParser parser(kDriverSwitchCount);
  try {
    parser.ParseArguments(kDriverSwitches, arguments);
  } catch (...) {
    FailIncorrectCommand();
  }

  if (parser[kSwitchHelp1].present || parser[kSwitchHelp2].present) {
    PrintUsageLine();
    return 0;
  }

  const CStringVector& plain = parser.plainArguments;
  if (plain.IsEmpty()) FailIncorrectCommand();
  const CWideString& command = plain[0];
  int next = 1;

  CCommonSettings settings;
  if (parser[kSwitchDictionary].present) {
    uint32_t dictionaryLog = 0;
    ReadNumberSwitch(parser, kSwitchDictionary, &dictionaryLog);
    // The shift count wraps as the 32-bit shift of the processor does: -d32 gives 1.
    settings.dictionarySize = 1u << (dictionaryLog % 32);
    settings.dictionaryGiven = true;
  }
  settings.matchFinder = L"BT4";
  if (parser[kSwitchMatchFinder].present) settings.matchFinder = parser[kSwitchMatchFinder].arguments[0];

  bool encode = false;
  if (CompareIgnoringCase(command.CStr(), L"b") == 0) return RunBenchmarkCommand(parser, settings);
  if (CompareIgnoringCase(command.CStr(), L"e") == 0)
    encode = true;
  else if (CompareIgnoringCase(command.CStr(), L"d") != 0)
    FailIncorrectCommand();

  const bool stdIn = parser[kSwitchStdIn].present;
  const bool stdOut = parser[kSwitchStdOut].present;

  CRefPtr<IReadStream> inStream;
  CNarrowString inputName = kStdinFileName;
  uint64_t inputLength = 0;
  bool inputLengthKnown = false;
  if (stdIn) {
    inStream = new CStdinStream;
  } else {
    if (plain.Size() <= next) FailIncorrectCommand();
    const CWideString& name = plain[next++];
    inputName = ConvertToNarrow(name, CP_ACP);
    CRefPtr<CFileReadStream> file = new CFileReadStream;
    if (!file->Open(inputName.CStr())) {
      std::fprintf(stderr, "\nError: can not open input file %s\n", ConvertToNarrow(name, CP_OEMCP).CStr());
      return 1;
    }
    // A pipe or device opened by name has no length; it is read like the
    // standard input stream, up to its end.
    inputLengthKnown = IsRegularFile(inputName.CStr());
    if (inputLengthKnown) file->GetSize(&inputLength);
    inStream = file.Get();
  }
  settings.endMarker = parser[kSwitchEndMarker].present || !inputLengthKnown;

  CRefPtr<IWriteStream> outStream;
  if (stdOut) {
    outStream = new CStdoutStream;
  } else {
    if (plain.Size() <= next) FailIncorrectCommand();
    const CWideString& name = plain[next];
    const CNarrowString outputName = ConvertToNarrow(name, CP_ACP);
    // Creating the output truncates it, so it must not be the input.
    if (RefuseSameFile(inputName.CStr(), outputName.CStr())) return 1;
    CRefPtr<CFileWriteStream> file = new CFileWriteStream;
    if (!file->Create(outputName.CStr(), true)) {
      std::fprintf(stderr, "\nError: can not open output file %s\n", ConvertToNarrow(name, CP_OEMCP).CStr());
      return 1;
    }
    if (outcome != nullptr && IsRegularFile(outputName.CStr())) outcome->createdOutputFile = outputName.CStr();
    outStream = file.Get();
  }

  if (parser[kSwitchFilterX86].present) {
    CInMemoryRequest request;
    request.encode = encode;
    request.streamingRequested = settings.endMarker;
    request.in = inStream;
    request.inputLength = inputLength;
    request.out = outStream;
    request.dictionarySize = settings.dictionaryGiven ? settings.dictionarySize : kDefaultEncoderDictionarySize;
    return RunInMemoryMode(request);
  }

  std::unique_ptr<CProgressLine> progress;
  if (inputLengthKnown && CProgressLine::IsWanted(stderr, inputLength)) {
    progress = std::make_unique<CProgressLine>(stderr, inputLength, encode);
    inStream = new CProgressReadStream(inStream, progress.get());
    outStream = new CProgressWriteStream(outStream, progress.get());
  }
  if (encode)
    return RunStreamEncoder(parser, settings, inStream, outStream, inputLengthKnown ? &inputLength : nullptr,
                            progress.get());
  return RunStreamDecoder(inStream, outStream, progress.get());
}
