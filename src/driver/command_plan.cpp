#include "driver/command_plan.h"

#include <cstdlib>
#include <string>

#include "base/ascii_case.h"
#include "cmdline/argument_list.h"
#include "cmdline/case_compare.h"
#include "cmdline/decimal_parse.h"
#include "cmdline/driver_switches.h"
#include "cmdline/printable_name.h"
#include "cmdline/text_conversion.h"
#include "driver/driver_errors.h"
#include "driver/transform_flag.h"
#include "messages/messages.h"
#include "messages/run_failure.h"

namespace {

// -mt is read as a setting switch is, but it has no default and no row in the
// table of defaults.
constexpr CSettingSwitch kThreadsSwitch = {kSwitchThreads, EValueForm::kNumber, kPropThreads, nullptr, nullptr,
                                           nullptr};

// The thread count of e when the command line has no -mt.
constexpr char kThreadsVariable[] = "KORVANE_THREADS";

std::string Printable(const CWideString& text) { return PrintableName(text).CStr(); }

// A switch's name as a user writes it after the '-': "fb" for the row "FB".
std::string SwitchName(DriverSwitch row) {
  std::string name;
  for (const wchar_t* c = kDriverSwitches[row].name; *c != L'\0'; ++c) {
    name += static_cast<char>(LowerAsciiLetter(*c));
  }
  return name;
}

// Why the parser refused an argument, naming it and the switch in it.
std::string ParseErrorReason(const CSwitchParseError& error) {
  const std::string argument = Printable(error.argument);
  switch (error.kind) {
    case CSwitchParseError::EKind::kUnknown: {
      if (error.position >= error.argument.Length()) return FormatMessage(kDashWithoutSwitchFormat, argument.c_str());
      if (error.position <= 1) return FormatMessage(kUnknownSwitchFormat, argument.c_str());
      const std::string rest = Printable(error.argument.Substring(error.position, error.argument.Length()));
      return FormatMessage(kUnknownJoinedSwitchFormat, argument.c_str(), rest.c_str());
    }
    case CSwitchParseError::EKind::kRepeated:
      // The front end gives both before the user's arguments.
      if (error.row == kSwitchLiteralContextBits || error.row == kSwitchLiteralPosBits) {
        return FormatMessage(kPresetSetsFormat, argument.c_str());
      }
      return FormatMessage(kRepeatedSwitchFormat, argument.c_str(), SwitchName(DriverSwitch(error.row)).c_str());
    case CSwitchParseError::EKind::kMissingValue:
      break;
  }
  return FormatMessage(kNeedsValueFormat, argument.c_str(), SwitchName(DriverSwitch(error.row)).c_str());
}

// Everything the plan reads from the parsed switches; every refusal is an
// incorrect command that names the switch and its value.
class CSwitchReader {
 public:
  explicit CSwitchReader(const CSwitchParser& parser) : parser_(parser) {}

  bool Present(DriverSwitch row) const { return parser_[row].present; }

  // The switch's argument, or its default when it is absent.
  const wchar_t* Text(const CSettingSwitch& entry) const {
    return Present(entry.row) ? parser_[entry.row].arguments[0].CStr() : entry.defaultText;
  }

  // The refusal of the switch's value, with the format's last words (if any).
  [[noreturn]] void Refuse(const CSettingSwitch& entry, const char* format, const char* detail = nullptr) const {
    const std::string value = Printable(Text(entry));
    FailIncorrectCommand(FormatMessage(format, SwitchName(entry.row).c_str(), value.c_str(), detail));
  }

  // The value as the encoder property takes it; a text that is not of the
  // switch's form is an incorrect command. A name is the match finder's own
  // static text, so the value outlives the parser.
  PropertyValue Value(const CSettingSwitch& entry) const {
    const wchar_t* text = Text(entry);
    if (entry.form == EValueForm::kName) {
      uint32_t index = 0;
      if (!FindMatchFinder(text, &index)) Refuse(entry, kUnknownMatchFinderFormat);
      return PropertyValue::Text(kMatchFinderNames[index]);
    }
    uint32_t number = 0;
    if (!ParseUInt32(text, &number)) Refuse(entry, kNotANumberFormat);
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
  // The front end knows eat only as the first argument.
  const char* format = CompareIgnoringCase(command.CStr(), L"eat") == 0 ? kEatComesFirstFormat : kNotACommandFormat;
  FailIncorrectCommand(FormatMessage(format, Printable(command).c_str()));
}

// e and d take exactly the names their streams need: the input unless -si, then
// the output unless -so.
void CheckNames(const CCommandPlan& plan) {
  const int needed = (plan.standardInput ? 0 : 1) + (plan.standardOutput ? 0 : 1);
  const int given = plan.plainArguments.Size() - 1;
  if (given > needed) {
    FailIncorrectCommand(FormatMessage(kExtraNameFormat, Printable(plan.plainArguments[needed + 1]).c_str()));
  }
  if (given == needed) return;
  if (needed - given == 2) FailIncorrectCommand(kMissingNames);
  FailIncorrectCommand(plan.standardOutput ? kMissingInputName : kMissingOutputName);
}

// -mt on the command line, else KORVANE_THREADS for e; an empty variable counts
// as unset.
void ReadThreads(const CSwitchReader& reader, CCommandPlan& plan) {
  if (reader.Present(kSwitchThreads)) {
    plan.grouped = true;
    plan.threads = reader.Value(kThreadsSwitch).ulVal;
    return;
  }
  const char* variable = plan.kind == ECommandKind::kEncode ? std::getenv(kThreadsVariable) : nullptr;
  if (variable == nullptr || *variable == '\0') return;
  const CWideString text = ConvertToWide(CNarrowString(variable));
  if (!ParseUInt32(text.CStr(), &plan.threads)) {
    throw CRunFailure(FormatMessage(kThreadsVariableFormat, Printable(text).c_str()));
  }
  plan.grouped = true;
}

// The in-memory container and the transform each need a whole input of known
// length; combinations that would lose that are refused here, before any file
// is touched, and the rest decide what an input without a length gets.
void DecideLengthRules(CCommandPlan& plan) {
  // The container has no mark for the transform: nothing would undo it.
  if (plan.transformed && plan.inMemory) FailIncorrectCommand(kTransformInMemory);
  if (plan.inMemory && plan.endMarkerRequested) throw ErrorFailure(kInMemoryNeedsAFile);
  if (plan.transformed && plan.endMarkerRequested) throw ErrorFailure(kNoKnownLength);
  if (plan.inMemory) {
    plan.withoutInputLength = EWithoutInputLength::kRefused;
  } else if (plan.transformed) {
    // A transformed stream always stores a length: the format cannot mark an unknown one.
    plan.withoutInputLength = EWithoutInputLength::kLengthPatchedInSeekableOutput;
  }
}

// An encoder takes the settings one by one, so a value out of its range is
// refused, naming its switch, before anything is opened.
void CheckSettings(const CSwitchReader& reader, const CCommandPlan& plan) {
  CRefPtr<CLzmaEncoder> check = new CLzmaEncoder;
  for (int i = 0; i < kSettingSwitchCount; i++) {
    const CSettingSwitch& entry = kSettingSwitches[i];
    if (check->SetProperties(&entry.propertyId, &plan.settings[i], 1) != S_OK) {
      reader.Refuse(entry, kOutOfRangeFormat, entry.helpMeaning);
    }
  }
}

}  // namespace

CCommandPlan PlanCommand(int count, const char* const* args) {
  const CStringVector arguments = BuildArgumentList(count, args);
  CSwitchParser parser(kDriverSwitchCount);
  const CSwitchReader reader(parser);
  try {
    parser.ParseArguments(kDriverSwitches, arguments);
  } catch (const CSwitchParseError& error) {
    FailIncorrectCommand(ParseErrorReason(error));
  }

  CCommandPlan plan;
  if (reader.Present(kSwitchHelp1) || reader.Present(kSwitchHelp2)) return plan;

  plan.plainArguments = parser.plainArguments;
  if (plan.plainArguments.IsEmpty()) FailIncorrectCommand(kMissingCommand);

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
  CheckNames(plan);
  plan.inMemory = reader.Present(kSwitchFilterX86);
  plan.endMarkerRequested = reader.Present(kSwitchEndMarker) || plan.standardInput;
  plan.dictionarySize = dictionarySize;
  ReadThreads(reader, plan);
  plan.transformed = plan.kind == ECommandKind::kEncode && IsTransformFlagSet();
  DecideLengthRules(plan);
  if (plan.kind == ECommandKind::kEncode && !plan.inMemory) {
    for (int i = 0; i < kSettingSwitchCount; i++) plan.settings[i] = reader.Value(kSettingSwitches[i]);
    CheckSettings(reader, plan);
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
