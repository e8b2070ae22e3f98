#include "driver/command_plan.h"

#include "cmdline/argument_list.h"
#include "cmdline/case_compare.h"
#include "cmdline/decimal_parse.h"
#include "cmdline/driver_switches.h"
#include "driver/driver_errors.h"
#include "driver/setting_switches.h"
#include "driver/transform_flag.h"
#include "messages/messages.h"

namespace {

// -mt has no default: without it the encoder keeps its one-stream coding.
constexpr CSettingSwitch kThreadsSwitch = {kSwitchThreads, EValueForm::kNumber, kPropThreads, nullptr, nullptr,
                                           nullptr};

// Everything the plan reads from the parsed switches; every refusal is the
// same incorrect command.
class CSwitchReader {
 public:
  CSwitchReader(const CSwitchParser& parser, CMessagePrinter& messages) : parser_(parser), messages_(messages) {}

  [[noreturn]] void FailIncorrectCommand() const { PrintUsageAndFail(messages_, kIncorrectCommand); }

  bool Present(DriverSwitch row) const { return parser_[row].present; }

  // The switch's argument, or its default when it is absent.
  const wchar_t* Text(const CSettingSwitch& entry) const {
    return Present(entry.row) ? parser_[entry.row].arguments[0].CStr() : entry.defaultText;
  }

  // The value as the encoder property takes it; a text that is not of the
  // switch's form is an incorrect command.
  PropertyValue Value(const CSettingSwitch& entry) const {
    const wchar_t* text = Text(entry);
    if (entry.form == EValueForm::kName) return PropertyValue::Text(text);
    uint32_t number = 0;
    if (!ParseUInt32(text, &number)) FailIncorrectCommand();
    // The shift count wraps as the 32-bit shift of the processor does: -d32 gives 1.
    if (entry.form == EValueForm::kDictionaryLog) number = 1u << (number % 32);
    return PropertyValue::UInt32(number);
  }

 private:
  const CSwitchParser& parser_;
  CMessagePrinter& messages_;
};

ECommandKind CommandKind(const CSwitchReader& reader, const CWideString& command) {
  if (CompareIgnoringCase(command.CStr(), L"b") == 0) return ECommandKind::kBenchmark;
  if (CompareIgnoringCase(command.CStr(), L"e") == 0) return ECommandKind::kEncode;
  if (CompareIgnoringCase(command.CStr(), L"d") == 0) return ECommandKind::kDecode;
  reader.FailIncorrectCommand();
}

// An encoder that took the value of every value switch (or its default) and the
// end marker setting; the encoder's refusal is an incorrect command.
CRefPtr<CLzmaEncoder> ConfiguredEncoder(const CSwitchReader& reader, bool endMarker) {
  uint32_t ids[kSettingSwitchCount + 2];
  PropertyValue values[kSettingSwitchCount + 2];
  uint32_t count = 0;
  for (const CSettingSwitch& entry : kSettingSwitches) {
    ids[count] = entry.propertyId;
    values[count++] = reader.Value(entry);
  }
  ids[count] = kPropEndMarker;
  values[count++] = PropertyValue::Bool(endMarker);
  if (reader.Present(kSwitchThreads)) {
    ids[count] = kPropThreads;
    values[count++] = reader.Value(kThreadsSwitch);
  }
  CRefPtr<CLzmaEncoder> encoder = new CLzmaEncoder;
  if (encoder->SetProperties(ids, values, count) != S_OK) reader.FailIncorrectCommand();
  return encoder;
}

// The in-memory container and the transform each need a whole input of known
// length; combinations that would lose that are refused here, before any file
// is touched.
void CheckModeCombination(const CSwitchReader& reader, const CCommandPlan& plan) {
  const bool transformed = plan.kind == ECommandKind::kEncode && IsTransformFlagSet();
  // The container has no mark for the transform: nothing would undo it.
  if (transformed && plan.inMemory) reader.FailIncorrectCommand();
  if (plan.inMemory && plan.endMarkerRequested) throw CMessageException(kInMemoryNeedsAFile);
  if (transformed && plan.endMarkerRequested) throw CMessageException(kNoKnownLength);
}

}  // namespace

CCommandPlan PlanCommand(int count, const char* const* args, CMessagePrinter& messages) {
  const CStringVector arguments = BuildArgumentList(count, args);
  CSwitchParser parser(kDriverSwitchCount);
  const CSwitchReader reader(parser, messages);
  try {
    parser.ParseArguments(kDriverSwitches, arguments);
  } catch (...) {
    reader.FailIncorrectCommand();
  }

  CCommandPlan plan;
  if (reader.Present(kSwitchHelp1) || reader.Present(kSwitchHelp2)) return plan;

  plan.plainArguments = parser.plainArguments;
  if (plan.plainArguments.IsEmpty()) reader.FailIncorrectCommand();

  // Every command reads the dictionary size: the benchmark and the in-memory
  // mode take it too.
  const CSettingSwitch& dictionary = SettingSwitch(kSwitchDictionary);
  const uint32_t dictionarySize = reader.Value(dictionary).ulVal;

  plan.kind = CommandKind(reader, plan.plainArguments[0]);
  if (plan.kind == ECommandKind::kBenchmark) {
    plan.dictionarySize = reader.Present(kSwitchDictionary) ? dictionarySize : 1u << kBenchmarkDictionaryLog;
    plan.benchmarkIterations = kBenchmarkDefaultIterations;
    uint32_t iterations = 0;
    if (plan.plainArguments.Size() >= 2 && ParseUInt32(plan.plainArguments[1].CStr(), &iterations)) {
      plan.benchmarkIterations = iterations;
    }
    plan.benchmarkMatchFinderIsBT4 = CompareIgnoringCase(reader.Text(SettingSwitch(kSwitchMatchFinder)), L"BT4") == 0;
    return plan;
  }

  plan.standardInput = reader.Present(kSwitchStdIn);
  plan.standardOutput = reader.Present(kSwitchStdOut);
  plan.inMemory = reader.Present(kSwitchFilterX86);
  plan.endMarkerRequested = reader.Present(kSwitchEndMarker) || plan.standardInput;
  plan.dictionarySize = dictionarySize;
  plan.grouped = reader.Present(kSwitchThreads);
  if (plan.grouped) plan.threads = reader.Value(kThreadsSwitch).ulVal;
  CheckModeCombination(reader, plan);
  if (plan.kind == ECommandKind::kEncode && !plan.inMemory) {
    plan.encoder = ConfiguredEncoder(reader, plan.endMarkerRequested);
  }
  return plan;
}
