#include "cmdline/switch_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "switch_outcome.h"

namespace {

// Both types of switch, a longer name sharing a prefix (MU, which may repeat)
// and two rows with the same name in different case.
const CSwitchSpec kTable[] = {
    {L"F", SwitchType::Flag, false, 0},
    {L"M", SwitchType::Flag, false, 0},
    {L"R", SwitchType::RestOfArgument, false, 0},
    {L"V", SwitchType::RestOfArgument, false, 2},
    {L"MU", SwitchType::RestOfArgument, true, 1},
    {L"K", SwitchType::Flag, false, 0},
    {L"k", SwitchType::Flag, false, 0},
};
constexpr int kRows = sizeof(kTable) / sizeof(kTable[0]);

struct ParseCase {
  std::vector<const wchar_t*> arguments;
  std::string expected;
};

const ParseCase kCases[] = {
    {{L"-f"}, "F | "},
    {{L"-mf"}, "F M | "},
    {{L"-m-f"}, "F M | "},                  // a '-' may stand before a later switch
    {{L"-m--f"}, "error"},                  // but only one
    {{L"-r"}, "R= | "},
    {{L"-rabc-f"}, "R=abc-f | "},
    {{L"-v1"}, "error"},                    // shorter than minLength
    {{L"-v12"}, "V=12 | "},
    {{L"-mu1", L"-MU2"}, "MU=1=2 | "},      // longest name wins; MU may repeat
    {{L"-k"}, "K | "},                      // equally long names: the earliest row
    {{L"-f", L"-F"}, "error"},
    {{L"-ff"}, "error"},
    {{L"-q"}, "error"},
    {{L"x", L"-f", L"", L"y"}, "F | x,,y"},
};

TEST(SwitchParser, ParsesBothTypesOfSwitch) {
  for (const ParseCase& c : kCases) {
    CStringVector arguments;
    for (const wchar_t* argument : c.arguments) arguments.Add(CWideString(argument));
    EXPECT_EQ(ParseAndDescribe(kTable, kRows, arguments), c.expected) << "first argument: " << c.arguments[0];
  }
}

TEST(SwitchParser, StopsAtTheFirstErrorAndLeavesLaterArgumentsUnparsed) {
  CSwitchParser parser(kRows);
  CStringVector arguments;
  for (const wchar_t* argument : {L"a", L"-q", L"-f", L"b"}) arguments.Add(CWideString(argument));
  EXPECT_THROW(parser.ParseArguments(kTable, arguments), CSwitchParseError);
  EXPECT_FALSE(parser[0].present);
  ASSERT_EQ(parser.plainArguments.Size(), 1);
}

TEST(SwitchParser, FreshStatesAreAbsentAndEmpty) {
  CSwitchParser parser(kRows);
  for (int row = 0; row < kRows; ++row) {
    EXPECT_FALSE(parser[row].present);
    EXPECT_TRUE(parser[row].arguments.IsEmpty());
  }
  EXPECT_TRUE(parser.plainArguments.IsEmpty());
}

}  // namespace
