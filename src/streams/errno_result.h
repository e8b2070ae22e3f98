// Turns the errno left by a failed system call into a stream result code: the
// error number itself, or E_FAIL should the call not have set one, so that a
// failure never reads as S_OK.
#pragma once

#include <cerrno>

#include "streams/result_codes.h"

inline HRESULT ErrnoResult() { return errno != 0 ? static_cast<HRESULT>(errno) : E_FAIL; }
