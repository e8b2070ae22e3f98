// The one way the program prints a message on the standard error stream. The
// printer also draws the one transient line the program has, the progress line,
// so it knows whether such a line is on the stream and erases it before any
// message. That knowledge lives in the printer rather than in a registration of
// the progress line with it: the line draws through the printer it is given, so
// the printer never points at a line that is gone, the line cannot forget to
// sign off, and nothing is global. The process entry owns the printer for the
// whole run and hands it down to the front end, the driver and the line.
#pragma once

#include <cstdio>

class CMessagePrinter {
 public:
  explicit CMessagePrinter(FILE* stream) : stream_(stream) {}
  CMessagePrinter(const CMessagePrinter&) = delete;
  CMessagePrinter& operator=(const CMessagePrinter&) = delete;

  FILE* Stream() const { return stream_; }

  // Erases the transient line if one is shown, then prints text as it is.
  void Print(const char* text) { Printf("%s", text); }
  // Erases the transient line if one is shown, then prints the formatted text.
  void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Replaces the transient line with the formatted text, which starts by
  // returning to the start of the line; shown at once.
  void DrawTransientLine(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Removes the transient line, if one is shown.
  void EraseTransientLine();

 private:
  FILE* stream_;
  bool transientLineShown_ = false;
};
