#include "cmdline/case_compare.h"

#include <cwctype>

namespace {

std::wint_t FoldCase(wchar_t c) { return std::towlower(std::towupper(static_cast<std::wint_t>(c))); }

}  // namespace

int32_t CompareIgnoringCase(const wchar_t* a, const wchar_t* b) {
  for (;; ++a, ++b) {
    const std::wint_t foldedA = FoldCase(*a);
    const std::wint_t foldedB = FoldCase(*b);
    if (foldedA != foldedB) return foldedA < foldedB ? -1 : 1;
    if (*a == L'\0') return 0;
  }
}
