// Strict decimal numbers of the command line: only the ASCII digits 0-9, no
// sign, space, base prefix or separator.
#pragma once

#include <cstdint>

// Scans the leading run of ASCII digits of text. A run whose value does not fit
// in 64 bits gives UINT64_MAX. When end is given it receives the position of the
// first character that is not a digit (text itself when there is no digit).
uint64_t ScanDecimalUInt64(const wchar_t* text, const wchar_t** end = nullptr);

// Succeeds when the whole of text is a decimal number of at most 4294967295 and
// stores it in *value; on failure *value is 0.
bool ParseUInt32(const wchar_t* text, uint32_t* value);
