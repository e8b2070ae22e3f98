#include "cmdline/string_vector.h"

void CStringVector::Add(const CWideString& item) {
  CWideString copy(item);
  try {
    items_.push_back(std::move(copy));
  } catch (const std::bad_alloc&) {
    throw CNewException();
  } catch (const std::length_error&) {
    throw CNewException();
  }
}

void CStringVector::Delete(int index) { items_.erase(items_.begin() + index); }
