// Pads a compressed output file with zero bytes to a multiple of four bytes, so
// images built from these files keep word alignment.
#pragma once

#include "messages/message_printer.h"

// Appends zero to three zero bytes to the existing file. On failure prints
// kAlignmentFailed and returns false.
bool AlignOutputFile(const char* fileName, CMessagePrinter& messages);
