/*
 * Accumulates digits by hand and saturates on overflow; ParseUInt32 builds on the scan and adds
 * the whole-text and 32-bit checks.
 */
#include "cmdline/decimal_parse.h"

uint64_t ScanDecimalUInt64(const wchar_t* text, const wchar_t** end) {
  uint64_t value = 0;
  bool overflowed = false;
  for (; *text >= L'0' && *text <= L'9'; ++text) {
    const uint64_t digit = static_cast<uint64_t>(*text - L'0');
    // Tested before multiplying, because the product would wrap: at 1844674407370955161 a digit 5
    // still fits and a 6 overflows. Scanning goes on afterwards so that end still lands behind the
    // whole run.
    if (value > (UINT64_MAX - digit) / 10) overflowed = true;
    if (!overflowed) value = value * 10 + digit;
  }
  if (end) *end = text;
  return overflowed ? UINT64_MAX : value;
}

bool ParseUInt32(const wchar_t* text, uint32_t* value) {
  *value = 0;
  if (*text == L'\0') return false;
  const wchar_t* end;
  const uint64_t scanned = ScanDecimalUInt64(text, &end);
  if (*end != L'\0' || scanned > UINT32_MAX) return false;
  *value = static_cast<uint32_t>(scanned);
  return true;
}
