/*
 * Runs a switch parse and turns the resulting state, or the error it raised, into one comparable
 * line. The table is needed twice: for parsing and for naming the rows found.
 */
#include "switch_outcome.h"

namespace {

// The test texts are ASCII.
std::string Ascii(const wchar_t* text) {
  std::string result;
  for (; *text; ++text) result += static_cast<char>(*text);
  return result;
}

std::string Describe(const CSwitchSpec* table, int rowCount, const CSwitchParser& parser) {
  std::string switches;
  for (int row = 0; row < rowCount; ++row) {
    const CSwitchState& state = parser[row];
    if (!state.present) continue;
    if (!switches.empty()) switches += ' ';
    switches += Ascii(table[row].name);
    // A repeatable switch adds one part per value, as in "MU=1=2"; an empty value still leaves its
    // "=".
    for (int i = 0; i < state.arguments.Size(); ++i) switches += "=" + Ascii(state.arguments[i].CStr());
  }
  std::string plain;
  for (int i = 0; i < parser.plainArguments.Size(); ++i) {
    // Tests the index and not whether the text is empty, so a leading empty argument stays
    // visible: "" and "e" give ",e".
    if (i > 0) plain += ',';
    plain += Ascii(parser.plainArguments[i].CStr());
  }
  return switches + " | " + plain;
}

}  // namespace

std::string ParseAndDescribe(const CSwitchSpec* table, int rowCount, const CStringVector& arguments) {
  CSwitchParser parser(rowCount);
  try {
    parser.ParseArguments(table, arguments);
  } catch (const CSwitchParseError&) {
    // Whatever was parsed before the error is dropped.
    return "error";
  }
  return Describe(table, rowCount, parser);
}

std::string ParseAndDescribe(const CSwitchSpec* table, int rowCount, std::initializer_list<const wchar_t*> arguments) {
  CStringVector list;
  for (const wchar_t* argument : arguments) list.Add(CWideString(argument));
  return ParseAndDescribe(table, rowCount, list);
}
