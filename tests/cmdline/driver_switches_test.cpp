/*
 * Feeds whole command lines through BuildArgumentList and the parser with the driver's real switch
 * table, then compares a one-line summary. It pins down how switches combine within one argument,
 * which of them swallow the rest as their value, and what is an error. A lone "--" ends switch
 * parsing, and a second one is then a plain argument.
 */
#include "cmdline/driver_switches.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmdline/argument_list.h"
#include "switch_outcome.h"

namespace {

struct DriverCase {
  // Must hold at least one entry, since the failure message reads the first.
  std::vector<const char*> argv;  // without the program name
  std::string expected;
};

// Argument vectors as the process hands them over, through BuildArgumentList.
const DriverCase kCases[] = {
    {{"e", "in", "out", "-lc0", "-lp1"}, "LC=0 LP=1 | e,in,out"},
    {{"e", "-si", "out"}, "SI | e,out"},
    {{"e", "in", "-so"}, "SO | e,in"},
    {{"e", "-d20", "in", "out"}, "D=20 | e,in,out"},
    {{"-d23"}, "D=23 | "},
    {{"-D24"}, "D=24 | "},
    {{"-mfbt4"}, "MF=bt4 | "},
    {{"-fb64"}, "FB=64 | "},
    {{"-pb0", "-a1"}, "A=1 PB=0 | "},
    {{"-eos"}, "EOS | "},
    {{"-?"}, "? | "},
    {{"-h"}, "H | "},
    {{"-?h"}, "? H | "},
    {{"-F86"}, "F86 | "},                   // FB does not match "F8"
    {{"-eossi"}, "EOS SI | "},
    {{"-eos-si"}, "EOS SI | "},
    {{"-sid24"}, "D=24 SI | "},
    {{"-lc3lp0"}, "LC=3lp0 | "},            // a value swallows the rest of its argument
    {{"-mfbt4-eos"}, "MF=bt4-eos | "},
    {{"-a1d20"}, "A=1d20 | "},
    {{"--", "-eos", "--"}, " | -eos,--"},
    {{"e", "--", "-d20", "x"}, " | e,-d20,x"},
    {{"", "e"}, " | ,e"},
    {{"-"}, "error"},
    {{"-x"}, "error"},
    {{"--eos"}, "error"},
    {{"-si-"}, "error"},
    {{"-eos1"}, "error"},  // a value after a switch that takes none
    {{"-so", "in"}, "SO | in"},
    {{"-d"}, "error"},
    {{"-d24", "-d23"}, "error"},
    {{"-eos", "-EOS"}, "error"},
    {{"-eoseos"}, "error"},
};

TEST(DriverSwitches, ParseRealisticArgumentVectors) {
  for (const DriverCase& c : kCases) {
    // BuildArgumentList drops the first entry, so a program name has to stand there or the first
    // real argument would be lost.
    std::vector<const char*> argv{"korvane"};
    argv.insert(argv.end(), c.argv.begin(), c.argv.end());
    const CStringVector arguments = BuildArgumentList(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(ParseAndDescribe(kDriverSwitches, kDriverSwitchCount, arguments), c.expected)
        << "first argument: " << c.argv[0];
  }
}

}  // namespace
