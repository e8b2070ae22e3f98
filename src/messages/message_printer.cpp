/*
 * The transientLineShown_ flag links the methods: drawing sets it, and Printf calls the erase,
 * which does nothing while it is clear.
 */
#include "messages/message_printer.h"

#include <cstdarg>

#include "messages/messages.h"

void CMessagePrinter::Printf(const char* format, ...) {
  EraseTransientLine();
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stream_, format, arguments);
  va_end(arguments);
}

void CMessagePrinter::DrawTransientLine(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stream_, format, arguments);
  va_end(arguments);
  // The text need not end in a line break, so a buffered stream could hold it back.
  std::fflush(stream_);
  transientLineShown_ = true;
}

void CMessagePrinter::EraseTransientLine() {
  if (!transientLineShown_) return;
  std::fputs(kEraseLine, stream_);
  std::fflush(stream_);
  transientLineShown_ = false;
}
