/*
 * Checks wide strings and the vector that holds them by value: substrings are clipped, comparison
 * is exact, and a copy or a stored item stays as it was when its source is appended to later.
 */
#include "cmdline/string_vector.h"
#include "cmdline/wide_string.h"

#include <gtest/gtest.h>

namespace {

TEST(CWideString, SubstringsAreClippedAtTheEnd) {
  const CWideString text(L"abcdef");
  EXPECT_TRUE(text.Substring(1, 3) == CWideString(L"bcd"));
  EXPECT_TRUE(text.Substring(4, 10) == CWideString(L"ef"));
  EXPECT_TRUE(text.Substring(2) == CWideString(L"cdef"));
  EXPECT_TRUE(text.Substring(6).IsEmpty());
  // A start past the end, 9 in a text of 6, gives an empty string just as a start equal to the
  // length does.
  EXPECT_TRUE(text.Substring(9, 2).IsEmpty());
}

TEST(CWideString, EqualityIsExact) {
  const CWideString marker(L"--");
  EXPECT_TRUE(marker == CWideString(L"--"));
  // The last entry is two en dashes, so a comparison that folds dashes fails here as surely as one
  // that stops at the shorter text.
  for (const wchar_t* other : {L"-", L"--x", L"---", L"", L"\x2013\x2013"}) EXPECT_TRUE(marker != CWideString(other));
  EXPECT_TRUE(CWideString(L"EOS") != CWideString(L"eos"));
}

TEST(CWideString, CopiesAreDeepAndTextStaysTerminated) {
  CWideString original(L"in");
  CWideString copy(original);
  copy.Append(L'x');
  CWideString assigned;
  assigned = copy;
  assigned.Append(L'\0');
  EXPECT_STREQ(original.CStr(), L"in");
  EXPECT_STREQ(copy.CStr(), L"inx");
  EXPECT_EQ(copy.CStr()[copy.Length()], L'\0');
  // The text is "inx" plus the zero, so the length must be counted and not found by looking for a
  // terminator.
  EXPECT_EQ(assigned.Length(), 4);  // an appended zero is part of the text
}

TEST(CStringVector, OwnsCopiesOfItsItems) {
  CStringVector list;
  CWideString item(L"a");
  list.Add(item);
  item.Append(L'b');
  list.Add(item);
  list.Add(CWideString(L"c"));
  item.Append(L'd');
  ASSERT_EQ(list.Size(), 3);
  EXPECT_STREQ(list[0].CStr(), L"a");
  EXPECT_STREQ(list[1].CStr(), L"ab");
  EXPECT_STREQ(list[2].CStr(), L"c");
}

}  // namespace
