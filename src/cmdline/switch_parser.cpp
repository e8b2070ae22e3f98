/*
 * Sorts the arguments in one pass, driven by the caller's switch table. ParseArguments hands each
 * argument to ParseArgument, which walks along it, asks FindLongestMatch for the row at each
 * position and records the hit in states_. An argument without a leading '-' is turned down there
 * and joins plainArguments. An exception ends the pass and leaves what was recorded before it in
 * place.
 */
#include "cmdline/switch_parser.h"

#include <cwchar>

#include "cmdline/allocation_guard.h"
#include "cmdline/case_compare.h"

namespace {

const wchar_t kStopMarker[] = L"--";
constexpr wchar_t kSwitchPrefix = L'-';

}  // namespace

CSwitchParser::CSwitchParser(int numSwitches) {
  GuardAllocation([&] { states_.resize(static_cast<size_t>(numSwitches)); });
}

const CSwitchState& CSwitchParser::operator[](int row) const { return states_[static_cast<size_t>(row)]; }

void CSwitchParser::ParseArguments(const CSwitchSpec* table, const CStringVector& arguments) {
  const CWideString stopMarker(kStopMarker);
  bool stopped = false;
  for (int i = 0; i < arguments.Size(); ++i) {
    const CWideString& argument = arguments[i];
    // Checked before the marker, so a second "--" is kept as a plain argument while the first is
    // dropped.
    if (stopped) {
      plainArguments.Add(argument);
    } else if (argument == stopMarker) {
      stopped = true;
    } else if (!ParseArgument(table, argument)) {
      plainArguments.Add(argument);
    }
  }
}

// Returns the row whose name matches the most characters at pos (the earliest
// row among equally long names), or -1 when none does.
int CSwitchParser::FindLongestMatch(const CSwitchSpec* table, const CWideString& argument, int pos) const {
  int best = -1;
  int bestLength = -1;
  for (int row = 0; row < static_cast<int>(states_.size()); ++row) {
    const int nameLength = static_cast<int>(std::wcslen(table[row].name));
    // Only a strictly longer name can replace the best one: with rows S and SI, "-si" selects SI
    // in either table order.
    if (nameLength <= bestLength || pos + nameLength > argument.Length()) continue;
    if (CompareIgnoringCase(argument.Substring(pos, nameLength).CStr(), table[row].name) == 0) {
      best = row;
      bestLength = nameLength;
    }
  }
  return best;
}

bool CSwitchParser::ParseArgument(const CSwitchSpec* table, const CWideString& argument) {
  if (argument.IsEmpty() || argument[0] != kSwitchPrefix) return false;

  const int length = argument.Length();
  int pos = 0;
  while (pos < length) {
    // Exactly one '-' is skipped: the leading one, and optionally one in front
    // of each later switch of the same argument.
    if (argument[pos] == kSwitchPrefix) ++pos;

    const int row = FindLongestMatch(table, argument, pos);
    // A lone "-" gets here with pos at the end of the argument, where no name fits, and is refused
    // as unknown; so is the trailing hyphen of "-si-".
    if (row < 0) throw CSwitchParseError(CSwitchParseError::EKind::kUnknown, argument, pos, row);
    const CSwitchSpec& definition = table[row];
    CSwitchState& state = states_[static_cast<size_t>(row)];
    // Must look at present before this occurrence sets it, or every first use would count as a
    // repeat.
    if (!definition.multiple && state.present) {
      throw CSwitchParseError(CSwitchParseError::EKind::kRepeated, argument, pos, row);
    }

    // Kept because pos moves past the name, while a missing value is reported at the name's start.
    const int namePos = pos;
    state.present = true;
    pos += static_cast<int>(std::wcslen(definition.name));
    const int tail = length - pos;

    if (definition.type == SwitchType::RestOfArgument) {
      if (tail < definition.minLength) {
        throw CSwitchParseError(CSwitchParseError::EKind::kMissingValue, argument, namePos, row);
      }
      // The value takes everything left, hyphens included, so the walk ends here: "-mt4-si" gives
      // MT the value "4-si" and leaves SI unset.
      state.arguments.Add(argument.Substring(pos));
      return true;
    }
  }
  return true;
}
