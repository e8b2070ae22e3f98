// Refusal to run when the output is the same file as the input (also through
// another path, a link, or the standard streams redirected to it): creating the
// output would truncate the input before it is read, and appending to it would
// have the run read back its own output without end.
#pragma once

#include "streams/file_identity.h"

// Prints "\nError: input and output are the same file\n" on stderr and returns
// true when output is the file input is.
bool RefuseSameFile(const CFileIdentity& input, const CFileIdentity& output);
