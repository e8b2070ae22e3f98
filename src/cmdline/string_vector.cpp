/*
 * Appends through GuardAllocation, so a failed growth of the list surfaces as CNewException.
 */
#include "cmdline/string_vector.h"

#include "cmdline/allocation_guard.h"

void CStringVector::Add(const CWideString& item) {
  GuardAllocation([&] { items_.push_back(item); });
}

