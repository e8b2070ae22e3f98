// The command-line types keep their text in standard containers; this turns
// the containers' allocation failures into CNewException, the one failure
// callers of these types expect from an allocation.
#pragma once

#include <new>
#include <stdexcept>

#include "base/new_exception.h"

template <class Operation>
auto GuardAllocation(Operation operation) -> decltype(operation()) {
  try {
    return operation();
  } catch (const std::bad_alloc&) {
    throw CNewException();
  } catch (const std::length_error&) {
    throw CNewException();
  }
}
