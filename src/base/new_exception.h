// The one failure every allocation of this system raises when the memory cannot
// be had: objects, strings, lists and owned buffers alike; and the one place
// where code that must not raise turns it (or the standard library's
// std::bad_alloc) into a result of its own.
#pragma once

#include <new>

class CNewException {};

// step()'s result, or whenFailed where an allocation inside it failed.
template <class Result, class Step>
Result UnlessAllocationFails(Result whenFailed, const Step& step) {
  try {
    return step();
  } catch (const CNewException&) {
    return whenFailed;
  } catch (const std::bad_alloc&) {
    return whenFailed;
  }
}
