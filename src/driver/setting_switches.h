// The switches that carry an encoder setting, with the value each setting takes
// when its switch is absent, and the benchmark's own defaults: the one place
// those defaults are written. The plan reads every setting through this table,
// korvane --help prints it, a refused value names its range from it, and a test
// checks that the manual page and the README state the same values.
#pragma once

#include <cstdint>

#include "cmdline/driver_switches.h"

// How the text of a setting switch is read.
enum class EValueForm {
  kNumber,         // a decimal number of at most 32 bits
  kDictionaryLog,  // such a number N, for a dictionary of 2^N bytes
  kName,           // the text as it is
};

// A switch that takes a value and the encoder property that takes the value
// (and refuses it when it is out of range). The default is written as the
// switch's text would be, so it is read the same way.
struct CSettingSwitch {
  DriverSwitch row;
  EValueForm form;
  uint32_t propertyId;
  const wchar_t* defaultText;
  // For the help text: the switch as a user writes it, null for the two
  // switches every preset sets, which a user cannot give; and what it sets,
  // with its range, which the refusal of a value out of range repeats.
  const char* helpName;
  const char* helpMeaning;
};

// In the order the encoder takes the properties.
constexpr int kSettingSwitchCount = 7;
extern const CSettingSwitch kSettingSwitches[kSettingSwitchCount];

// The row of kSettingSwitches for a setting switch.
const CSettingSwitch& SettingSwitch(DriverSwitch row);

// The benchmark runs this many rounds unless its first argument is a number,
// with a dictionary of 2^kBenchmarkDictionaryLog bytes unless -d is given.
constexpr uint32_t kBenchmarkDefaultIterations = 10;
constexpr uint32_t kBenchmarkDictionaryLog = 21;
