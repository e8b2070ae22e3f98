#include "driver/command_plan.h"

#include "cmdline/argument_list.h"
#include "cmdline/case_compare.h"
#include "cmdline/decimal_parse.h"
#include "cmdline/driver_switches.h"
#include "driver/driver_errors.h"
#include "driver/in_memory_mode.h"
#include "driver/transform_flag.h"

namespace {

constexpr const char* kIncorrectCommand = "Incorrect command";
constexpr uint32_t kDefaultBenchmarkIterations = 10;
constexpr uint32_t kDefaultBenchmarkDictionarySize = 1u << 21;
constexpr uint32_t kDefaultEncoderDictionarySize = 1u << 23;

[[noreturn]] void FailIncorrectCommand() { PrintUsageAndFail(kIncorrectCommand); }

// The value of a present number switch; anything but a decimal 32-bit number is
// an incorrect command.
void ReadNumberSwitch(const CSwitchParser& parser, int row, uint32_t* value) {
  if (!parser[row].present) return;
  if (!ParseUInt32(parser[row].arguments[0].CStr(), value)) FailIncorrectCommand();
}

ECommandKind CommandKind(const CWideString& command) {
  if (CompareIgnoringCase(command.CStr(), L"b") == 0) return ECommandKind::kBenchmark;
  if (CompareIgnoringCase(command.CStr(), L"e") == 0) return ECommandKind::kEncode;
  if (CompareIgnoringCase(command.CStr(), L"d") == 0) return ECommandKind::kDecode;
  FailIncorrectCommand();
}

// An encoder with the switches' settings, or an incorrect command for a value
// that is no number or that the codec refuses (an unknown match finder, a value
// out of its range).
CRefPtr<CLzmaEncoder> ConfiguredEncoder(const CSwitchParser& parser, uint32_t dictionarySize,
                                        const CWideString& matchFinder, bool endMarker) {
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

  CRefPtr<CLzmaEncoder> encoder = new CLzmaEncoder;
  const uint32_t ids[] = {kPropDictSize,  kPropPosBits,   kPropLiteralContextBits, kPropLiteralPosBits,
                          kPropAlgorithm, kPropFastBytes, kPropMatchFinder,        kPropEndMarker};
  const PropertyValue values[] = {PropertyValue::UInt32(dictionarySize),
                                  PropertyValue::UInt32(posBits),
                                  PropertyValue::UInt32(literalContextBits),
                                  PropertyValue::UInt32(literalPosBits),
                                  PropertyValue::UInt32(algorithm),
                                  PropertyValue::UInt32(fastBytes),
                                  PropertyValue::Text(matchFinder.CStr()),
                                  PropertyValue::Bool(endMarker)};
  if (encoder->SetProperties(ids, values, sizeof(ids) / sizeof(ids[0])) != S_OK) FailIncorrectCommand();
  return encoder;
}

// The in-memory container and the transform each need a whole input of known
// length; combinations that would lose that are refused here, before any file
// is touched.
void CheckModeCombination(const CCommandPlan& plan) {
  const bool transformed = plan.kind == ECommandKind::kEncode && IsTransformFlagSet();
  // The container has no mark for the transform: nothing would undo it.
  if (transformed && plan.inMemory) FailIncorrectCommand();
  if (plan.inMemory && plan.endMarkerRequested) throw CMessageException(kInMemoryNeedsAFile);
  if (transformed && plan.endMarkerRequested) throw CMessageException("a transformed stream needs a known length");
}

}  // namespace

CCommandPlan PlanCommand(int count, const char* const* args) {
  const CStringVector arguments = BuildArgumentList(count, args);
  CSwitchParser parser(kDriverSwitchCount);
  try {
    parser.ParseArguments(kDriverSwitches, arguments);
  } catch (...) {
    FailIncorrectCommand();
  }

  CCommandPlan plan;
  if (parser[kSwitchHelp1].present || parser[kSwitchHelp2].present) return plan;

  plan.plainArguments = parser.plainArguments;
  if (plan.plainArguments.IsEmpty()) FailIncorrectCommand();

  bool dictionaryGiven = false;
  uint32_t dictionarySize = kDefaultBenchmarkDictionarySize;
  if (parser[kSwitchDictionary].present) {
    uint32_t dictionaryLog = 0;
    ReadNumberSwitch(parser, kSwitchDictionary, &dictionaryLog);
    // The shift count wraps as the 32-bit shift of the processor does: -d32 gives 1.
    dictionarySize = 1u << (dictionaryLog % 32);
    dictionaryGiven = true;
  }
  const CWideString matchFinder = parser[kSwitchMatchFinder].present ? parser[kSwitchMatchFinder].arguments[0]
                                                                     : CWideString(L"BT4");

  plan.kind = CommandKind(plan.plainArguments[0]);
  if (plan.kind == ECommandKind::kBenchmark) {
    plan.dictionarySize = dictionarySize;
    plan.benchmarkIterations = kDefaultBenchmarkIterations;
    uint32_t iterations = 0;
    if (plan.plainArguments.Size() >= 2 && ParseUInt32(plan.plainArguments[1].CStr(), &iterations)) {
      plan.benchmarkIterations = iterations;
    }
    plan.benchmarkMatchFinderIsBT4 = CompareIgnoringCase(matchFinder.CStr(), L"BT4") == 0;
    return plan;
  }

  plan.standardInput = parser[kSwitchStdIn].present;
  plan.standardOutput = parser[kSwitchStdOut].present;
  plan.inMemory = parser[kSwitchFilterX86].present;
  plan.endMarkerRequested = parser[kSwitchEndMarker].present || plan.standardInput;
  plan.dictionarySize = dictionaryGiven ? dictionarySize : kDefaultEncoderDictionarySize;
  CheckModeCombination(plan);
  if (plan.kind == ECommandKind::kEncode && !plan.inMemory) {
    plan.encoder = ConfiguredEncoder(parser, plan.dictionarySize, matchFinder, plan.endMarkerRequested);
  }
  return plan;
}
