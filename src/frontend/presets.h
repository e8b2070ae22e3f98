// The presets -0 to -5 of the front end's command line: each names the two
// literal-coding switches it hands the driver. The front end applies them and
// korvane --help prints them from here.
#pragma once

struct CPreset {
  const char* literalContextSwitch;
  const char* literalPosSwitch;
};

constexpr int kPresetCount = 6;
constexpr CPreset kPresets[kPresetCount] = {
    {"-lc0", "-lp0"}, {"-lc1", "-lp0"}, {"-lc0", "-lp1"},
    {"-lc2", "-lp0"}, {"-lc1", "-lp1"}, {"-lc0", "-lp2"},
};
constexpr int kDefaultPreset = 2;
