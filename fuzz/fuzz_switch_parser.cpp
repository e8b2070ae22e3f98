// Fuzzes the command line as the driver reads it: the input is split at zero
// bytes into an argument list, converted to wide text, and parsed with the
// driver's switch table; every number a switch carries, and every argument as a
// whole, goes through ParseUInt32. Checks that each argument converts back to its
// own bytes (file names are byte strings) and that ParseUInt32 accepts exactly
// the decimal numbers of at most 32 bits.
#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "cmdline/argument_list.h"
#include "cmdline/decimal_parse.h"
#include "cmdline/driver_switches.h"
#include "cmdline/switch_parser.h"
#include "cmdline/text_conversion.h"

namespace {
constexpr size_t kMaxArguments = 32;

// The plain definition: one or more ASCII digits whose value fits in 32 bits.
bool IsUInt32Text(const wchar_t* text, uint32_t* value) {
  uint64_t sum = 0;
  const wchar_t* p = text;
  for (; *p != L'\0'; ++p) {
    if (*p < L'0' || *p > L'9') return false;
    sum = sum * 10 + static_cast<uint64_t>(*p - L'0');
    if (sum > UINT32_MAX) return false;
  }
  *value = static_cast<uint32_t>(sum);
  return p != text;
}

void CheckNumber(const CWideString& text) {
  uint32_t parsed = 12345;
  uint32_t expected = 0;
  const bool ok = ParseUInt32(text.CStr(), &parsed);
  if (ok != IsUInt32Text(text.CStr(), &expected)) std::abort();
  if (ok ? parsed != expected : parsed != 0) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A multibyte locale, so that conversion meets both valid and invalid sequences.
  if (!std::setlocale(LC_ALL, "C.UTF-8")) std::setlocale(LC_ALL, "");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> texts{"korvane"};
  std::string current;
  for (size_t i = 0; i < size && texts.size() <= kMaxArguments; ++i) {
    if (data[i] == 0) {
      texts.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  if (texts.size() <= kMaxArguments) texts.push_back(current);
  std::vector<const char*> argv;
  for (const std::string& text : texts) argv.push_back(text.c_str());

  const CStringVector arguments = BuildArgumentList(static_cast<int>(argv.size()), argv.data());
  if (arguments.Size() != static_cast<int>(texts.size()) - 1) std::abort();
  for (int i = 0; i < arguments.Size(); ++i) {
    if (std::string(ConvertToNarrow(arguments[i]).CStr()) != texts[static_cast<size_t>(i) + 1]) std::abort();
    CheckNumber(arguments[i]);
  }

  CSwitchParser parser(kDriverSwitchCount);
  try {
    parser.ParseArguments(kDriverSwitches, arguments);
  } catch (const CSwitchParseError&) {
    return 0;
  }
  for (int row = 0; row < kDriverSwitchCount; ++row) {
    const CSwitchState& state = parser[row];
    if (!state.present && !state.arguments.IsEmpty()) std::abort();
    for (int i = 0; i < state.arguments.Size(); ++i) CheckNumber(state.arguments[i]);
  }
  if (parser.plainArguments.Size() > arguments.Size()) std::abort();
  return 0;
}
