// Which of liblzma's results mean that memory could not be had: the one reading
// of them for every caller, so that each maps memory failures alike.
#pragma once

#include <lzma.h>

inline bool IsLiblzmaMemoryFailure(lzma_ret ret) { return ret == LZMA_MEM_ERROR || ret == LZMA_MEMLIMIT_ERROR; }
