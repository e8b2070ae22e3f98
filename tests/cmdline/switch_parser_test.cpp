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

// The test texts are ASCII.
std::string Ascii(const wchar_t* text) {
  std::string result;
  for (; *text; ++text) result += static_cast<char>(*text);
  return result;
}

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

// The error names the argument, where in it the bad switch stands and which
// row matched, so the driver can say what it refused.
TEST(SwitchParser, ErrorsSayWhichSwitchWhereAndWhy) {
  using EKind = CSwitchParseError::EKind;
  struct {
    std::vector<const wchar_t*> arguments;
    EKind kind;
    const wchar_t* argument;
    int position;
    int row;
  } const cases[] = {
      {{L"-q"}, EKind::kUnknown, L"-q", 1, -1},
      {{L"x", L"-fq"}, EKind::kUnknown, L"-fq", 2, -1},
      {{L"-m--f"}, EKind::kUnknown, L"-m--f", 3, -1},
      {{L"-f-"}, EKind::kUnknown, L"-f-", 3, -1},
      {{L"-"}, EKind::kUnknown, L"-", 1, -1},
      {{L"-f", L"-mF"}, EKind::kRepeated, L"-mF", 2, 0},
      {{L"-ff"}, EKind::kRepeated, L"-ff", 2, 0},
      {{L"-fv1"}, EKind::kMissingValue, L"-fv1", 2, 3},
      {{L"-mu"}, EKind::kMissingValue, L"-mu", 1, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Ascii(c.argument));
    CSwitchParser parser(kRows);
    CStringVector arguments;
    for (const wchar_t* argument : c.arguments) arguments.Add(CWideString(argument));
    try {
      parser.ParseArguments(kTable, arguments);
      ADD_FAILURE() << "no error";
    } catch (const CSwitchParseError& error) {
      EXPECT_EQ(static_cast<int>(error.kind), static_cast<int>(c.kind));
      EXPECT_EQ(Ascii(error.argument.CStr()), Ascii(c.argument));
      EXPECT_EQ(error.position, c.position);
      EXPECT_EQ(error.row, c.row);
    }
  }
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
