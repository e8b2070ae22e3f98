/*
 * Ties each setting switch to its encoder property, default and help text, and finds a row by its
 * switch.
 */
#include "driver/setting_switches.h"

#include "codec/coder_interfaces.h"

// The dictionary default is an exponent: 23 gives 2^23 bytes, or 8 MiB.
const CSettingSwitch kSettingSwitches[kSettingSwitchCount] = {
    {kSwitchDictionary, EValueForm::kDictionaryLog, kPropDictSize, L"23", "-dN",
     "dictionary of 2^N bytes, N from 0 to 28, taken modulo 32"},
    {kSwitchPosBits, EValueForm::kNumber, kPropPosBits, L"2", "-pbN", "position bits, 0 to 4"},
    {kSwitchLiteralContextBits, EValueForm::kNumber, kPropLiteralContextBits, L"3", nullptr,
     "literal context bits, 0 to 8"},
    {kSwitchLiteralPosBits, EValueForm::kNumber, kPropLiteralPosBits, L"0", nullptr, "literal position bits, 0 to 4"},
    {kSwitchAlgorithm, EValueForm::kNumber, kPropAlgorithm, L"2", "-aN", "mode: 0 fast, 1 normal, 2 thorough"},
    {kSwitchFastBytes, EValueForm::kNumber, kPropFastBytes, L"128", "-fbN", "fast bytes, 5 to 273"},
    {kSwitchMatchFinder, EValueForm::kName, kPropMatchFinder, L"BT4", "-mfNAME", "match finder"},
};

const CSettingSwitch& SettingSwitch(DriverSwitch row) {
  // The row must be in the table, since only a match ends this search.
  int i = 0;
  while (kSettingSwitches[i].row != row) i++;
  return kSettingSwitches[i];
}
