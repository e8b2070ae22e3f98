#include "driver/command_plan.h"

#include "cmdline/argument_list.h"
#include "cmdline/case_compare.h"
#include "cmdline/decimal_parse.h"
#include "cmdline/driver_switches.h"
#include "driver/driver_errors.h"
#include "driver/transform_flag.h"
#include "messages/messages.h"
#include "messages/run_failure.h"

namespace {

// -mt is read as a setting switch is, but it has no default and no row in the
// table of defaults.
constexpr CSettingSwitch kThreadsSwitch = {kSwitchThreads, EValueForm::kNumber, kPropThreads, nullptr, nullptr,
                                           nullptr};

// Everything the plan reads from the parsed switches; every refusal is the
// same incorrect command.
class CSwitchReader {
 public:
  explicit CSwitchReader(const CSwitchParser& parser) : parser_(parser) {}

  bool Present(DriverSwitch row) const { return parser_[row].present; }

  // The switch's argument, or its default when it is absent.
  const wchar_t* Text(const CSettingSwitch& entry) const {
    return Present(entry.row) ? parser_[entry.row].arguments[0].CStr() : entry.defaultText;
  }

  // The value as the encoder property takes it; a text that is not of the
  // switch's form is an incorrect command. A name is the match finder's own
  // static text, so the value outlives the parser.
  PropertyValue Value(const CSettingSwitch& entry) const {
    const wchar_t* text = Text(entry);
    if (entry.form == EValueForm::kName) {
      uint32_t index = 0;
      if (!FindMatchFinder(text, &index)) FailIncorrectCommand();
      return PropertyValue::Text(kMatchFinderNames[index]);
    }
    uint32_t number = 0;
    if (!ParseUInt32(text, &number)) FailIncorrectCommand();
    // The shift count wraps as the 32-bit shift of the processor does: -d32 gives 1.
    if (entry.form == EValueForm::kDictionaryLog) number = 1u << (number % 32);
    return PropertyValue::UInt32(number);
  }

 private:
  const CSwitchParser& parser_;
};

ECommandKind CommandKind(const CWideString& command) {
  if (CompareIgnoringCase(command.CStr(), L"b") == 0) return ECommandKind::kBenchmark;
  if (CompareIgnoringCase(command.CStr(), L"e") == 0) return ECommandKind::kEncode;
  if (CompareIgnoringCase(command.CStr(), L"d") == 0) return ECommandKind::kDecode;
  FailIncorrectCommand();
}

// The in-memory container and the transform each need a whole input of known
// length; combinations that would lose that are refused here, before any file
// is touched, and the rest decide what an input without a length gets.
void DecideLengthRules(CCommandPlan& plan) {
  // The container has no mark for the transform: nothing would undo it.
  if (plan.transformed && plan.inMemory) FailIncorrectCommand();
  if (plan.inMemory && plan.endMarkerRequested) throw ErrorFailure(kInMemoryNeedsAFile);
  if (plan.transformed && plan.endMarkerRequested) throw ErrorFailure(kNoKnownLength);
  if (plan.inMemory) {
    plan.withoutInputLength = EWithoutInputLength::kRefused;
  } else if (plan.transformed) {
    // A transformed stream always stores a length: the format cannot mark an unknown one.
    plan.withoutInputLength = EWithoutInputLength::kLengthPatchedInSeekableOutput;
  }
}

}  // namespace

CCommandPlan PlanCommand(int count, const char* const* args) {
  const CStringVector arguments = BuildArgumentList(count, args);
  CSwitchParser parser(kDriverSwitchCount);
  const CSwitchReader reader(parser);
  try {
    parser.ParseArguments(kDriverSwitches, arguments);
  } catch (const CSwitchParseError&) {
    FailIncorrectCommand();
  }

  CCommandPlan plan;
  if (reader.Present(kSwitchHelp1) || reader.Present(kSwitchHelp2)) return plan;

  plan.plainArguments = parser.plainArguments;
  if (plan.plainArguments.IsEmpty()) FailIncorrectCommand();

  // Every command reads the dictionary size: the benchmark and the in-memory
  // mode take it too.
  const CSettingSwitch& dictionary = SettingSwitch(kSwitchDictionary);
  const uint32_t dictionarySize = reader.Value(dictionary).ulVal;

  plan.kind = CommandKind(plan.plainArguments[0]);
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
  plan.transformed = plan.kind == ECommandKind::kEncode && IsTransformFlagSet();
  DecideLengthRules(plan);
  if (plan.kind == ECommandKind::kEncode && !plan.inMemory) {
    for (int i = 0; i < kSettingSwitchCount; i++) plan.settings[i] = reader.Value(kSettingSwitches[i]);
    CRefPtr<CLzmaEncoder> check = new CLzmaEncoder;
    if (!ConfigureEncoder(plan, plan.endMarkerRequested, *check)) FailIncorrectCommand();
  }
  return plan;
}

bool EndMarkerFor(const CCommandPlan& plan, bool inputLengthKnown) {
  return plan.endMarkerRequested ||
         (!inputLengthKnown && plan.withoutInputLength == EWithoutInputLength::kEndMarker);
}

bool ConfigureEncoder(const CCommandPlan& plan, bool endMarker, CLzmaEncoder& encoder) {
  uint32_t ids[kSettingSwitchCount + 2];
  PropertyValue values[kSettingSwitchCount + 2];
  uint32_t count = 0;
  for (int i = 0; i < kSettingSwitchCount; i++) {
    ids[count] = kSettingSwitches[i].propertyId;
    values[count++] = plan.settings[i];
  }
  ids[count] = kPropEndMarker;
  values[count++] = PropertyValue::Bool(endMarker);
  // -mt has no default: without it the encoder keeps its one-stream coding.
  if (plan.grouped) {
    ids[count] = kPropThreads;
    values[count++] = PropertyValue::UInt32(plan.threads);
  }
  return encoder.SetProperties(ids, values, count) == S_OK;
}
