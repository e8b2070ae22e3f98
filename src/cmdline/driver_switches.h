// The command driver's switch table and the names of its rows.
#pragma once

#include "cmdline/switch_parser.h"

// Row indices of kDriverSwitches, in table order.
enum DriverSwitch : int {
  kSwitchHelp1 = 0,           // -?
  kSwitchHelp2,               // -h
  kSwitchAlgorithm,           // -a<mode>
  kSwitchDictionary,          // -d<log2 of the dictionary size>
  kSwitchFastBytes,           // -fb<count>
  kSwitchLiteralContextBits,  // -lc<bits>
  kSwitchLiteralPosBits,      // -lp<bits>
  kSwitchPosBits,             // -pb<bits>
  kSwitchMatchFinder,         // -mf<name>
  kSwitchEndMarker,           // -eos
  kSwitchStdIn,               // -si
  kSwitchStdOut,              // -so
  kSwitchFilterX86,           // -f86
  kSwitchThreads,             // -mt<count>
  kDriverSwitchCount
};

extern const CSwitchSpec kDriverSwitches[kDriverSwitchCount];
