#include "driver/command_plan.h"

#include <algorithm>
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
// table of defaults. Every 32-bit count is taken: the thread budget lowers it to fit.
constexpr CSettingSwitch kThreadsSwitch = {kSwitchThreads, EValueForm::kNumber, kPropThreads, nullptr, nullptr,
                                           "threads, 0 to 4294967295, 0: one per processor"};

// The six entries know the switches before -mt.
constexpr int kSixEntrySwitchCount = kSwitchThreads;

// A refusal on its way out of the planning: an incorrect command with its
// reason, or a mode that cannot serve the streams with its text.
struct CPlanRefusal {
  bool incorrectCommand;
  std::string text;
};

[[noreturn]] void RefuseLine(std::string reason) { throw CPlanRefusal{true, std::move(reason)}; }
[[noreturn]] void RefuseMode(const char* text) { throw CPlanRefusal{false, text}; }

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
  CSwitchReader(const CSwitchParser& parser, int rowCount) : parser_(parser), rowCount_(rowCount) {}

  bool Present(DriverSwitch row) const { return row < rowCount_ && parser_[row].present; }

  // The switch's argument, or its default when it is absent.
  const wchar_t* Text(const CSettingSwitch& entry) const {
    return Present(entry.row) ? parser_[entry.row].arguments[0].CStr() : entry.defaultText;
  }

  // The refusal of the switch's value, with the format's last words (if any).
  [[noreturn]] void Refuse(const CSettingSwitch& entry, const char* format, const char* detail = nullptr) const {
    const std::string value = Printable(Text(entry));
    RefuseLine(FormatMessage(format, SwitchName(entry.row).c_str(), value.c_str(), detail));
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
    if (!ParseUInt32(text, &number)) {
      // Digits alone that do not fit in 32 bits are a number out of range.
      const wchar_t* end = nullptr;
      ScanDecimalUInt64(text, &end);
      if (end != text && *end == L'\0') Refuse(entry, kOutOfRangeFormat, entry.helpMeaning);
      Refuse(entry, kNotANumberFormat);
    }
    // The shift count wraps as the 32-bit shift of the processor does: -d32 gives 1.
    if (entry.form == EValueForm::kDictionaryLog) number = 1u << (number % 32);
    return PropertyValue::UInt32(number);
  }

 private:
  const CSwitchParser& parser_;
  int rowCount_;  // the rows the parser was given
};

ECommandKind CommandKind(const CWideString& command) {
  if (CompareIgnoringCase(command.CStr(), L"b") == 0) return ECommandKind::kBenchmark;
  if (CompareIgnoringCase(command.CStr(), L"e") == 0) return ECommandKind::kEncode;
  if (CompareIgnoringCase(command.CStr(), L"d") == 0) return ECommandKind::kDecode;
  // The front end knows eat only as the first argument.
  const char* format = CompareIgnoringCase(command.CStr(), L"eat") == 0 ? kEatComesFirstFormat : kNotACommandFormat;
  RefuseLine(FormatMessage(format, Printable(command).c_str()));
}

// The names e and d take: the input unless -si, then the output unless -so.
int NamesNeeded(const CCommandPlan& plan) { return (plan.standardInput ? 0 : 1) + (plan.standardOutput ? 0 : 1); }

// The extended reading takes exactly the names the streams need.
void RefuseExtraName(const CCommandPlan& plan) {
  const int needed = NamesNeeded(plan);
  if (plan.plainArguments.Size() - 1 > needed) {
    RefuseLine(FormatMessage(kExtraNameFormat, Printable(plan.plainArguments[needed + 1]).c_str()));
  }
}

// Looked for before the input is opened.
void RefuseMissingInputName(const CCommandPlan& plan) {
  if (plan.standardInput || plan.plainArguments.Size() > 1) return;
  RefuseLine(plan.standardOutput ? kMissingInputName : kMissingNames);
}

// Looked for once the input is open.
void RefuseMissingOutputName(const CCommandPlan& plan) {
  if (plan.plainArguments.Size() - 1 < NamesNeeded(plan)) RefuseLine(kMissingOutputName);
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
  if (plan.transformed && plan.inMemory) RefuseLine(kTransformInMemory);
  if (plan.inMemory && plan.endMarkerRequested) RefuseMode(kInMemoryNeedsAFile);
  if (plan.transformed && plan.endMarkerRequested) RefuseMode(kNoKnownLength);
  if (plan.inMemory) {
    plan.withoutInputLength = EWithoutInputLength::kRefused;
  } else if (plan.transformed) {
    // A transformed stream always stores a length: the format cannot mark an unknown one.
    plan.withoutInputLength = EWithoutInputLength::kLengthPatchedInSeekableOutput;
  }
}

// An encoder takes the settings one by one, so a value out of its range is
// refused naming its switch.
void CheckSettings(const CSwitchReader& reader, const CCommandPlan& plan) {
  CRefPtr<CLzmaEncoder> check = new CLzmaEncoder;
  for (int i = 0; i < kSettingSwitchCount; i++) {
    const CSettingSwitch& entry = kSettingSwitches[i];
    if (check->SetProperties(&entry.propertyId, &plan.settings[i], 1) != S_OK) {
      reader.Refuse(entry, kOutOfRangeFormat, entry.helpMeaning);
    }
  }
}

// The input's name taken apart from the parse becomes plain argument 1, after
// the command.
void PutInputName(const char* inputName, CCommandPlan& plan) {
  CStringVector names;
  names.Add(plan.plainArguments[0]);
  names.Add(ConvertToWide(CNarrowString(inputName)));
  for (int i = 1; i < plan.plainArguments.Size(); i++) names.Add(plan.plainArguments[i]);
  plan.plainArguments = names;
}

// Fills plan in the order the checks meet a run, moving *stage on as the run
// would open its input and its output; a refusal is raised as a CPlanRefusal.
void FillPlan(const CStringVector& arguments, EReading reading, const char* inputName, CCommandPlan& plan,
              ERunStage* stage) {
  const int rowCount = reading == EReading::kSixEntries ? kSixEntrySwitchCount : kDriverSwitchCount;
  CSwitchParser parser(rowCount);
  const CSwitchReader reader(parser, rowCount);
  try {
    parser.ParseArguments(kDriverSwitches, arguments);
  } catch (const CSwitchParseError& error) {
    RefuseLine(ParseErrorReason(error));
  }

  if (reader.Present(kSwitchHelp1) || reader.Present(kSwitchHelp2)) {
    plan.kind = ECommandKind::kHelp;
    plan.helpAfterInput = inputName != nullptr && reading == EReading::kSixEntries;
    return;
  }

  plan.plainArguments = parser.plainArguments;
  if (plan.plainArguments.IsEmpty()) RefuseLine(kMissingCommand);
  if (inputName != nullptr) PutInputName(inputName, plan);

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
    return;
  }

  // A named input is read whatever -si says: the stream could not get its length.
  if (inputName != nullptr && reader.Present(kSwitchStdIn)) RefuseMode(kNoKnownLength);
  plan.standardInput = inputName == nullptr && reader.Present(kSwitchStdIn);
  plan.standardOutput = reader.Present(kSwitchStdOut);
  if (reading == EReading::kExtended) RefuseExtraName(plan);
  RefuseMissingInputName(plan);
  *stage = std::max(*stage, ERunStage::kAfterInput);
  RefuseMissingOutputName(plan);

  *stage = ERunStage::kAfterOutput;
  plan.inMemory = reader.Present(kSwitchFilterX86);
  plan.endMarkerRequested = reader.Present(kSwitchEndMarker) || plan.standardInput;
  plan.dictionarySize = dictionarySize;
  plan.transformed = plan.kind == ECommandKind::kEncode && IsTransformFlagSet();
  DecideLengthRules(plan);
  if (plan.kind == ECommandKind::kEncode && !plan.inMemory) {
    for (int i = 0; i < kSettingSwitchCount; i++) plan.settings[i] = reader.Value(kSettingSwitches[i]);
    CheckSettings(reader, plan);
  }
  ReadThreads(reader, plan);
}

}  // namespace

CCommandPlan PlanCommand(int count, const char* const* args, EReading reading, const char* inputName) {
  const CStringVector arguments = BuildArgumentList(count, args);
  CCommandPlan plan;
  // The extended reading refuses before the run opens anything; the six entries
  // open a named input of eat before anything else is refused.
  ERunStage stage = ERunStage::kBeforeInput;
  if (inputName != nullptr && reading == EReading::kSixEntries) {
    plan.kind = ECommandKind::kEncode;
    plan.plainArguments.Add(CWideString(L"e"));
    PutInputName(inputName, plan);
    stage = ERunStage::kAfterInput;
  }
  try {
    FillPlan(arguments, reading, inputName, plan, &stage);
  } catch (const CPlanRefusal& refusal) {
    plan.refusal.stage = reading == EReading::kExtended ? ERunStage::kBeforeInput : stage;
    plan.refusal.incorrectCommand = refusal.incorrectCommand;
    plan.refusal.text = refusal.text;
  }
  return plan;
}

void RaiseRefusalAt(const CCommandPlan& plan, ERunStage stage) {
  if (plan.refusal.stage != stage) return;
  if (plan.refusal.incorrectCommand) FailIncorrectCommand(plan.refusal.text);
  throw ErrorFailure(plan.refusal.text.c_str());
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
