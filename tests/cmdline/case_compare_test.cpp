/*
 * Compares pairs of strings with CompareIgnoringCase under several locales, in both directions. A
 * table gives the locale, the two texts and whether they count as equal; a locale scope is active
 * around each comparison, because folding depends on the process's LC_CTYPE.
 */
#include "cmdline/case_compare.h"

#include <gtest/gtest.h>

#include <string>

#include "locale_scope.h"

namespace {

struct CompareCase {
  const char* locale;
  std::wstring a;
  std::wstring b;
  bool equal;
};

const CompareCase kCases[] = {
    {"C", L"eos", L"EOS", true},
    {"C", L"Eos", L"eOs", true},
    {"C", L"bt4", L"BT4", true},
    {"C", L"", L"", true},
    {"C", L"e", L"eat", false},
    {"C", L"eat", L"e", false},
    {"C", L"a-b", L"ab", false},   // hyphens count like any other character
    {"C", L"it's", L"its", false},
    {"C", L"\xE9", L"\xC9", false},  // the C locale folds ASCII only
    {"C.UTF-8", L"eos", L"EOS", true},
    {"C.UTF-8", L"\xE9t\xE9", L"\xC9T\xC9", true},
    {"C.UTF-8", L"\x3C3", L"\x3A3", true},              // sigma
    {"C.UTF-8", L"\x3C2", L"\x3C3", true},              // final sigma folds with sigma
    {"C.UTF-8", L"\x434\x430", L"\x414\x410", true},    // Cyrillic
    {"C.UTF-8", L"\xE9", L"e", false},
    {"C.UTF-8", {0xDCE9}, {0xDCC9}, false},             // escaped bytes are not letters
    {"tr_TR.UTF-8", L"si", L"SI", true},                // ASCII names match despite the dotted/dotless i
    {"tr_TR.UTF-8", L"\x131", L"I", false},
    {"tr_TR.UTF-8", L"\xE7", L"\xC7", true},             // c with cedilla
};

TEST(CompareIgnoringCase, FoldsCaseUnderTheProcessLocale) {
  for (const CompareCase& c : kCases) {
    CLocaleScope scope(c.locale);
    // A missing Turkish locale only skips its cases, but C.UTF-8 is required, so its absence fails
    // the test.
    if (!scope.Active()) {
      EXPECT_STRNE(c.locale, "C.UTF-8") << "a system locale is missing";
      continue;
    }
    const int32_t forward = CompareIgnoringCase(c.a.c_str(), c.b.c_str());
    const int32_t backward = CompareIgnoringCase(c.b.c_str(), c.a.c_str());
    const std::string label =
        std::string(c.locale) + " " + testing::PrintToString(c.a) + " " + testing::PrintToString(c.b);
    EXPECT_EQ(forward == 0, c.equal) << label;
    // Swapping the operands must flip the sign. With the bounds below, the result can only be -1,
    // 0 or 1.
    EXPECT_EQ(forward, -backward) << label;
    EXPECT_LE(forward, 1) << label;
    EXPECT_GE(forward, -1) << label;
  }
}

}  // namespace
