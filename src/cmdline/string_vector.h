// CStringVector: an ordered list that owns copies of the wide strings added to
// it (the argument list of the command driver and the values of a switch).
#pragma once

#include <vector>

#include "cmdline/wide_string.h"

class CStringVector {
 public:
  int Size() const { return static_cast<int>(items_.size()); }
  bool IsEmpty() const { return items_.empty(); }
  const CWideString& operator[](int index) const { return items_[static_cast<size_t>(index)]; }

  // Stores a copy of item at the end; raises CNewException when that fails.
  void Add(const CWideString& item);

 private:
  std::vector<CWideString> items_;
};
