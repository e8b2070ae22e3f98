#include "cmdline/switch_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "switch_outcome.h"

namespace {

// One row of every type, a longer name sharing a prefix (MU, which may repeat)
// and two rows with the same name in different case.
const CSwitchSpec kTable[] = {
    {L"F", SwitchType::Flag, false, 0, 0, nullptr},
    {L"M", SwitchType::FlagWithMinus, false, 0, 0, nullptr},
    {L"B", SwitchType::BoundedText, false, 1, 3, nullptr},
    {L"R", SwitchType::RestOfArgument, false, 0, 0, nullptr},
    {L"C", SwitchType::OneOfChars, false, 0, 0, L"xyz"},
    {L"MU", SwitchType::RestOfArgument, true, 1, 0, nullptr},
    {L"K", SwitchType::Flag, false, 0, 0, nullptr},
    {L"k", SwitchType::Flag, false, 0, 0, nullptr},
    {L"N", SwitchType::OneOfChars, false, 1, 0, L"01"},
};
constexpr int kRows = sizeof(kTable) / sizeof(kTable[0]);

struct ParseCase {
  std::vector<const wchar_t*> arguments;
  std::string expected;
};

const ParseCase kCases[] = {
    {{L"-f"}, "F | "},
    {{L"-m"}, "M | "},
    {{L"-m-"}, "M- | "},
    {{L"-m-f"}, "F M- | "},
    {{L"-mf"}, "F M | "},
    {{L"-b"}, "error: switch is not full"},
    {{L"-b12-f"}, "F B=12 | "},
    {{L"-b-12"}, "B=-12 | "},               // the first minLength characters are taken whatever they are
    {{L"-b123f"}, "F B=123 | "},            // at most maxLength, then the next switch
    {{L"-r"}, "R= | "},
    {{L"-rabc-f"}, "R=abc-f | "},
    {{L"-cx"}, "C#0 | "},
    {{L"-cz"}, "C#2 | "},
    {{L"-c"}, "C#-1 | "},
    {{L"-cf"}, "F C#-1 | "},                // not in charSet: parsed as the next switch
    {{L"-n"}, "error: switch is not full"},
    {{L"-n1"}, "N#1 | "},
    {{L"-mu1", L"-MU2"}, "MU=1=2 | "},      // longest name wins; MU may repeat
    {{L"-k"}, "K | "},                      // equally long names: the earliest row
    {{L"-f", L"-F"}, "error: switch must be single"},
    {{L"-ff"}, "error: switch must be single"},
    {{L"-q"}, "error: maxLen == kNoLen"},
    {{L"x", L"-f", L"", L"y"}, "F | x,,y"},
};

TEST(SwitchParser, ParsesEveryTypeOfSwitch) {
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
