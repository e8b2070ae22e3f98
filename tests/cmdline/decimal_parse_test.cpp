/*
 * Checks two ways of reading decimal digits from wide text. ParseUInt32 takes the whole text or
 * refuses it, while ScanDecimalUInt64 reads the leading digits, stops at the first other character
 * and saturates on overflow.
 */
#include "cmdline/decimal_parse.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct ParseCase {
  std::wstring text;
  bool ok;
  uint32_t value;
};

const ParseCase kParseCases[] = {
    {L"", false, 0},
    {L"0", true, 0},
    {L"7", true, 7},
    {L"007", true, 7},
    {L"00000000000000000000007", true, 7},  // leading zeros never overflow
    {L"00000000000000000000004294967295", true, 4294967295u},
    {L"4294967295", true, 4294967295u},
    {L"4294967296", false, 0},
    {L"18446744073709551615", false, 0},
    {L"18446744073709551616", false, 0},   // 2^64 must not wrap to 0
    {L"18446744073709551623", false, 0},   // 2^64 + 7 must not wrap to 7
    {L"99999999999999999999999999999999", false, 0},
    {L"+1", false, 0},
    {L"-1", false, 0},
    {L" 1", false, 0},
    {L"1 ", false, 0},
    {L"1x", false, 0},
    {L"12a", false, 0},
    {L"0x10", false, 0},
    {L"1e3", false, 0},
    {L"\xFF11", false, 0},                 // a fullwidth digit is not a digit here
    {L"\x0661", false, 0},                 // nor an Arabic-Indic one
};

TEST(ParseUInt32, AcceptsOnlyWholeDecimalNumbersThatFit) {
  for (const ParseCase& c : kParseCases) {
    // Starts at a value absent from the table, so refused text must actively set the result to 0
    // and not leave it untouched.
    uint32_t value = 12345;
    EXPECT_EQ(ParseUInt32(c.text.c_str(), &value), c.ok) << "text \"" << testing::PrintToString(c.text) << "\"";
    EXPECT_EQ(value, c.value) << "text " << testing::PrintToString(c.text);
  }
}

struct ScanCase {
  std::wstring text;
  uint64_t value;
  // Index of the first character after the digits, 0 if there are none. For 2^64 followed by an x
  // it is 20, although the value stopped at UINT64_MAX.
  size_t end;
};

const ScanCase kScanCases[] = {
    {L"12a", 12, 2},
    {L"a", 0, 0},
    {L"", 0, 0},
    {L"18446744073709551615", UINT64_MAX, 20},
    {L"18446744073709551616x", UINT64_MAX, 20},  // saturates, still scans the whole run
};

TEST(ScanDecimalUInt64, ScansTheLeadingDigitRun) {
  for (const ScanCase& c : kScanCases) {
    const wchar_t* end = nullptr;
    EXPECT_EQ(ScanDecimalUInt64(c.text.c_str(), &end), c.value) << testing::PrintToString(c.text);
    EXPECT_EQ(static_cast<size_t>(end - c.text.c_str()), c.end) << testing::PrintToString(c.text);
  }
  // The end pointer may be left out.
  EXPECT_EQ(ScanDecimalUInt64(L"42"), 42u);
}

}  // namespace
