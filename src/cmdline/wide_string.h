// The owned text types of the command line: CWideString holds wide characters
// (the platform's wchar_t), CNarrowString holds bytes of multibyte text in the
// process locale's encoding (file names are such byte strings). Both are one
// template over the character type; copies are deep, the text is always followed
// by a terminating zero, and an allocation that fails raises CNewException.
#pragma once

#include <string>

#include "cmdline/allocation_guard.h"

template <class Char>
class CTextString {
 public:
  CTextString() = default;
  // Implicit, so literals and argument texts convert where a string is expected.
  CTextString(const Char* text) : text_(GuardAllocation([&] { return std::basic_string<Char>(text); })) {}  // NOLINT
  CTextString(const Char* text, int length)
      : text_(GuardAllocation([&] { return std::basic_string<Char>(text, static_cast<size_t>(length)); })) {}
  CTextString(const CTextString& other) : text_(GuardAllocation([&] { return other.text_; })) {}
  CTextString(CTextString&& other) noexcept = default;
  CTextString& operator=(const CTextString& other) {
    if (this != &other) GuardAllocation([&] { text_ = other.text_; });
    return *this;
  }
  CTextString& operator=(CTextString&& other) noexcept = default;

  int Length() const { return static_cast<int>(text_.size()); }
  bool IsEmpty() const { return text_.empty(); }
  const Char* CStr() const { return text_.c_str(); }
  Char operator[](int index) const { return text_[static_cast<size_t>(index)]; }

  void Append(Char c) {
    GuardAllocation([&] { text_.push_back(c); });
  }
  // Makes room for at least capacity characters, so a known number of appends
  // cannot fail halfway.
  void Reserve(int capacity) {
    GuardAllocation([&] { text_.reserve(static_cast<size_t>(capacity)); });
  }

  // The count characters from start, clipped at the end of the text.
  CTextString Substring(int start, int count) const {
    CTextString result;
    if (start < Length()) {
      GuardAllocation([&] { result.text_ = text_.substr(static_cast<size_t>(start), static_cast<size_t>(count)); });
    }
    return result;
  }
  // The characters from start to the end.
  CTextString Substring(int start) const { return Substring(start, Length() - start); }

  // Exact equality: the same code units in the same order; no locale, no folding.
  friend bool operator==(const CTextString& a, const CTextString& b) { return a.text_ == b.text_; }
  friend bool operator!=(const CTextString& a, const CTextString& b) { return a.text_ != b.text_; }

 private:
  std::basic_string<Char> text_;
};

using CWideString = CTextString<wchar_t>;
using CNarrowString = CTextString<char>;
