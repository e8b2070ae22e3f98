#include "cmdline/case_compare.h"

#include <cwctype>

#include "base/ascii_case.h"

namespace {

// ASCII letters fold by the ASCII rules in every locale: the names compared
// here (switches, commands, match finders) are ASCII, and a locale with its own
// rules for them (Turkish, where 'I' lowers to a dotless i) must not make "-si"
// differ from "SI". Every other character folds by the locale's rules, towupper
// then towlower, so every spelling of a letter meets in one form.
std::wint_t FoldCase(wchar_t c) {
  if (c < 0x80) return static_cast<std::wint_t>(LowerAsciiLetter(c));
  return std::towlower(std::towupper(static_cast<std::wint_t>(c)));
}

}  // namespace

int32_t CompareIgnoringCase(const wchar_t* a, const wchar_t* b) {
  for (;; ++a, ++b) {
    const std::wint_t foldedA = FoldCase(*a);
    const std::wint_t foldedB = FoldCase(*b);
    if (foldedA != foldedB) return foldedA < foldedB ? -1 : 1;
    if (*a == L'\0') return 0;
  }
}
