#include "cmdline/driver_switches.h"

// Every row occurs at most once and none has a character set; the rows that
// take a value swallow the rest of their argument.
const CSwitchSpec kDriverSwitches[kDriverSwitchCount] = {
    {L"?", SwitchType::Flag, false, 0, 0, nullptr},
    {L"H", SwitchType::Flag, false, 0, 0, nullptr},
    {L"A", SwitchType::RestOfArgument, false, 1, 0, nullptr},
    {L"D", SwitchType::RestOfArgument, false, 1, 0, nullptr},
    {L"FB", SwitchType::RestOfArgument, false, 1, 0, nullptr},
    {L"LC", SwitchType::RestOfArgument, false, 1, 0, nullptr},
    {L"LP", SwitchType::RestOfArgument, false, 1, 0, nullptr},
    {L"PB", SwitchType::RestOfArgument, false, 1, 0, nullptr},
    {L"MF", SwitchType::RestOfArgument, false, 1, 0, nullptr},
    {L"EOS", SwitchType::Flag, false, 0, 0, nullptr},
    {L"SI", SwitchType::Flag, false, 0, 0, nullptr},
    {L"SO", SwitchType::Flag, false, 0, 0, nullptr},
    {L"F86", SwitchType::Flag, false, 0, 0, nullptr},
    {L"MT", SwitchType::RestOfArgument, false, 1, 0, nullptr},
};
