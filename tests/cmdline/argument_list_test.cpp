/*
 * Checks that BuildArgumentList turns the process's argument vector into wide strings without the
 * program name, keeping the order and the empty entries. File names are also converted back with
 * ConvertToNarrow.
 */
#include "cmdline/argument_list.h"

#include <gtest/gtest.h>

#include "cmdline/text_conversion.h"
#include "locale_scope.h"

namespace {

TEST(BuildArgumentList, SkipsTheProgramName) {
  const char* const argv[] = {"korvane"};
  EXPECT_TRUE(BuildArgumentList(1, argv).IsEmpty());
}

TEST(BuildArgumentList, KeepsEmptyArgumentsInTheirPlace) {
  const char* const argv[] = {"korvane", "e", "", "out"};
  const CStringVector list = BuildArgumentList(4, argv);
  ASSERT_EQ(list.Size(), 3);
  EXPECT_STREQ(list[0].CStr(), L"e");
  EXPECT_TRUE(list[1].IsEmpty());
  EXPECT_STREQ(list[2].CStr(), L"out");
}

TEST(BuildArgumentList, FileNamesThatAreNotValidTextSurviveTheTripBack) {
  // Under C both names hold undecodable bytes; under C.UTF-8 the second mixes a valid character
  // with a stray 0xFF.
  for (const char* locale : {"C", "C.UTF-8"}) {
    CLocaleScope scope(locale);
    ASSERT_TRUE(scope.Active());
    const char* const argv[] = {"korvane", "e", "caf\xE9.bin", "\xC3\xA9\xFF"};
    const CStringVector list = BuildArgumentList(4, argv);
    ASSERT_EQ(list.Size(), 3);
    EXPECT_STREQ(ConvertToNarrow(list[1]).CStr(), argv[2]) << locale;
    EXPECT_STREQ(ConvertToNarrow(list[2]).CStr(), argv[3]) << locale;
  }
}

}  // namespace
