// Turns the errno left by a failed system call into a stream result code: the
// error number itself, or E_FAIL should the call not have set one, so that a
// failure never reads as S_OK; and back.
#pragma once

#include <cerrno>

#include "streams/result_codes.h"

inline HRESULT ErrnoResult() { return errno != 0 ? static_cast<HRESULT>(errno) : E_FAIL; }

// The errno a stream's result carries, or 0 for a result that is not an error
// number (success, S_FALSE and the E_ codes).
inline int ErrnoOfResult(HRESULT result) { return result > S_FALSE && result < 4096 ? static_cast<int>(result) : 0; }
