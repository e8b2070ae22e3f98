// Turns the process's narrow argument texts into the wide argument list the
// command driver parses.
#pragma once

#include "cmdline/string_vector.h"

// The arguments after the program name (texts[0]), each converted with
// ConvertToWide; an empty argument gives an empty string.
CStringVector BuildArgumentList(int count, const char* const* texts);
