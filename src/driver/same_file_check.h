// Refusal to run when the output is the same file as the input (also through
// another path, a link, or the standard streams redirected to it): creating the
// output would truncate the input before it is read, and appending to it would
// have the run read back its own output without end.
#pragma once

#include "messages/message_printer.h"
#include "streams/file_identity.h"

// Prints kSameFile and returns true when output is the file input is.
bool RefuseSameFile(CMessagePrinter& messages, const CFileIdentity& input, const CFileIdentity& output);
