#include "cmdline/driver_switches.h"

// Every row occurs at most once; the rows that take a value swallow the rest of
// their argument.
const CSwitchSpec kDriverSwitches[kDriverSwitchCount] = {
    {L"?", SwitchType::Flag, false, 0},
    {L"H", SwitchType::Flag, false, 0},
    {L"A", SwitchType::RestOfArgument, false, 1},
    {L"D", SwitchType::RestOfArgument, false, 1},
    {L"FB", SwitchType::RestOfArgument, false, 1},
    {L"LC", SwitchType::RestOfArgument, false, 1},
    {L"LP", SwitchType::RestOfArgument, false, 1},
    {L"PB", SwitchType::RestOfArgument, false, 1},
    {L"MF", SwitchType::RestOfArgument, false, 1},
    {L"EOS", SwitchType::Flag, false, 0},
    {L"SI", SwitchType::Flag, false, 0},
    {L"SO", SwitchType::Flag, false, 0},
    {L"F86", SwitchType::Flag, false, 0},
    {L"MT", SwitchType::RestOfArgument, false, 1},
};
