/*
 * Checks the conversion between narrow and wide text under several encodings. The main property is
 * that any byte string survives the trip to wide text and back, which works because undecodable
 * bytes become reserved escape characters. The round-trip tests run once per locale through a
 * parameterized fixture; the table tests below them pin down exact decodings and the error for
 * characters an encoding lacks. The conversions follow the process locale, so a locale scope must
 * be active around them.
 */
#include "cmdline/text_conversion.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "locale_scope.h"

namespace {

// Passes the length explicitly, so a zero byte within the text does not cut it short.
CNarrowString Narrow(const std::string& bytes) { return CNarrowString(bytes.data(), static_cast<int>(bytes.size())); }

std::string Bytes(const CNarrowString& text) { return std::string(text.CStr(), static_cast<size_t>(text.Length())); }

std::wstring Chars(const CWideString& text) { return std::wstring(text.CStr(), static_cast<size_t>(text.Length())); }

std::string RoundTrip(const std::string& bytes) { return Bytes(ConvertToNarrow(ConvertToWide(Narrow(bytes)))); }

// The system's own locales must exist; the compiled ones may be missing.
const char* const kSystemLocales[] = {"C", "POSIX", "C.UTF-8"};
const char* const kCompiledLocales[] = {"en_US.ISO-8859-1", "ja_JP.EUC-JP", "ja_JP.SJIS", "zh_TW.BIG5"};

class RoundTripInLocale : public testing::TestWithParam<const char*> {
 protected:
  // Runs after the scope member has tried to load the locale. A missing system locale is a
  // failure, a missing compiled one only skips the test.
  void SetUp() override {
    bool isSystemLocale = false;
    // Compares as std::string, since the parameter and the table entry are bare pointers.
    for (const char* name : kSystemLocales) isSystemLocale |= std::string(name) == GetParam();
    if (!scope_.Active()) {
      if (isSystemLocale) FAIL() << "locale " << GetParam() << " missing";
      GTEST_SKIP() << "locale " << GetParam() << " not available";
    }
  }

  // Constructed before SetUp and destroyed after the test body, so the locale covers the whole
  // test and is restored even when an assertion ends it early.
  CLocaleScope scope_{GetParam()};
};

TEST_P(RoundTripInLocale, EveryByteAndEveryPairOfBytesComesBackUnchanged) {
  for (int first = 0; first < 256; ++first) {
    const std::string single(1, static_cast<char>(first));
    ASSERT_EQ(RoundTrip(single), single) << "byte " << first;
    // In multibyte encodings the second byte may complete a character, be invalid after the first,
    // or start a new one, so all 65536 pairs are tried.
    for (int second = 0; second < 256; ++second) {
      const std::string pair{static_cast<char>(first), static_cast<char>(second)};
      ASSERT_EQ(RoundTrip(pair), pair) << "bytes " << first << " " << second;
    }
  }
}

TEST_P(RoundTripInLocale, RandomByteStringsComeBackUnchanged) {
  // The fixed seed makes a failure repeatable.
  std::mt19937 random(20261222);
  for (int i = 0; i < 20000; ++i) {
    std::string name(1 + random() % 24, '\0');
    // About one byte in seven is ASCII and the rest lie in 128 to 255, so lead bytes often meet
    // both fitting and unfitting followers. Lengths run from 1 to 24.
    for (char& byte : name) byte = static_cast<char>(random() % 7 == 0 ? random() % 128 : 128 + random() % 128);
    ASSERT_EQ(RoundTrip(name), name);
    ASSERT_EQ(RoundTrip(name), name);
  }
}

TEST_P(RoundTripInLocale, TrickyNamesComeBackUnchanged) {
  // The UTF-8 form of U+DCC0 must not decode to that character: on the way back it would be taken
  // for the escaped byte 0xC0, and three bytes would shrink to one.
  const std::string names[] = {
      "plain.bin",
      "caf\xC3\xA9.bin",            // valid UTF-8
      "caf\xE9.bin",                // Latin-1, invalid UTF-8
      "\xC0\xAF",                   // overlong UTF-8 for '/'
      "\xED\xB3\x80",               // UTF-8 form of U+DCC0, a reserved escape character
      "\xED\xA0\x80\xED\xB0\x80",   // UTF-8 surrogate pair
      "\xE2\x82",                   // truncated sequence
      "\xF0\x9F\x98\x80",           // a character outside the BMP
      "\xF4\x90\x80\x80",           // beyond U+10FFFF
      "\xA4\xA2\xA4",               // EUC-JP character then a lone lead byte
      "\x82\xA0\x5C\x81",           // Shift_JIS character, backslash, lone lead byte
      "\xA4\x40\xFF\xFF",           // Big5 character, undefined bytes
      std::string("a\0b", 3),
  };
  for (const std::string& name : names) EXPECT_EQ(RoundTrip(name), name);
}

TEST_P(RoundTripInLocale, EmptyTextStaysEmpty) {
  EXPECT_TRUE(ConvertToWide(CNarrowString("")).IsEmpty());
  EXPECT_TRUE(ConvertToNarrow(CWideString(L"")).IsEmpty());
}

// Test names allow only letters, digits and '_': "C.UTF-8" becomes "C_UTF_8".
std::string LocaleTestName(const testing::TestParamInfo<const char*>& info) {
  std::string name = info.param;
  for (char& c : name) {
    // The cast is needed because isalnum is undefined for negative values other than EOF, which a
    // plain char may hold.
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(SystemLocales, RoundTripInLocale, testing::ValuesIn(kSystemLocales), LocaleTestName);
INSTANTIATE_TEST_SUITE_P(CompiledLocales, RoundTripInLocale, testing::ValuesIn(kCompiledLocales), LocaleTestName);

struct DecodingCase {
  const char* locale;
  std::string bytes;
  std::wstring expected;
};

// Valid characters decode to themselves; only what the encoding cannot decode
// is escaped, byte by byte.
const DecodingCase kDecodingCases[] = {
    {"C", "a\xE9", {L'a', 0xDCE9}},
    {"C.UTF-8", "\xC3\xA9", {0xE9}},
    {"C.UTF-8", "\xE9", {0xDCE9}},
    {"C.UTF-8", "\xED\xB3\x80", {0xDCED, 0xDCB3, 0xDC80}},
    {"C.UTF-8", "\xC0\xAF", {0xDCC0, 0xDCAF}},
    {"C.UTF-8", "\xE2\x82" "a", {0xDCE2, 0xDC82, L'a'}},
    {"C.UTF-8", "\xF0\x9F\x98\x80", {0x1F600}},
    {"en_US.ISO-8859-1", "\xE9", {0xE9}},
    {"ja_JP.EUC-JP", "\xA4\xA2\xA4", {0x3042, 0xDCA4}},
    {"ja_JP.SJIS", "\x82\xA0", {0x3042}},
    {"zh_TW.BIG5", "\xA4\x40", {0x4E00}},
};

TEST(ConvertToWide, DecodesValidCharactersAndEscapesTheRest) {
  // An escape is 0xDC00 plus the byte, so 0xE9 becomes 0xDCE9 wherever it cannot be decoded, while
  // ISO-8859-1 yields the character 0xE9 itself.
  for (const DecodingCase& c : kDecodingCases) {
    CLocaleScope scope(c.locale);
    // Passes over locales that are not installed, without failing.
    if (!scope.Active()) continue;
    EXPECT_EQ(Chars(ConvertToWide(Narrow(c.bytes))), c.expected) << c.locale << " " << c.bytes;
  }
}

struct UnencodableCase {
  const char* locale;
  std::wstring text;
};

const UnencodableCase kUnencodableCases[] = {
    {"C", {L'a', 0xE9}},
    {"C.UTF-8", {0xD800}},
    {"C.UTF-8", {L'a', 0xDD00}},  // just above the escape range
    {"en_US.ISO-8859-1", {0x3042}},
};

TEST(ConvertToNarrow, RaisesForACharacterTheEncodingLacks) {
  for (const UnencodableCase& c : kUnencodableCases) {
    CLocaleScope scope(c.locale);
    if (!scope.Active()) continue;
    const CWideString text(c.text.data(), static_cast<int>(c.text.size()));
    try {
      ConvertToNarrow(text);
      ADD_FAILURE() << c.locale << ": no error";
    } catch (int error) {
      // The error is thrown as a plain int, so its number is all a caller can check.
      EXPECT_EQ(error, 282229) << c.locale;
    }
  }
}

TEST(AdoptEnvironmentLocale, TakesTheEncodingFromTheEnvironment) {
  // Also undoes the change that AdoptEnvironmentLocale makes to the process locale, which would
  // otherwise reach later tests.
  CLocaleScope restoreAfterwards("C");
  ASSERT_EQ(Chars(ConvertToWide(CNarrowString("\xC3\xA9"))), (std::wstring{0xDCC3, 0xDCA9}));
  // LC_ALL takes precedence over LC_CTYPE and LANG, so the outcome does not depend on how the test
  // was started.
  setenv("LC_ALL", "C.UTF-8", 1);
  AdoptEnvironmentLocale();
  // The adopted locale stays in force after the variable is gone, so the check below still decodes
  // UTF-8.
  unsetenv("LC_ALL");
  EXPECT_EQ(Chars(ConvertToWide(CNarrowString("\xC3\xA9"))), std::wstring{0xE9});
}

}  // namespace
