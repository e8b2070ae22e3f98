#include "cmdline/string_vector.h"

#include "cmdline/allocation_guard.h"

void CStringVector::Add(const CWideString& item) {
  GuardAllocation([&] { items_.push_back(item); });
}

void CStringVector::Delete(int index) { items_.erase(items_.begin() + index); }
