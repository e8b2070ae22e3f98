/*
 * Turns the identity comparison into a printed refusal; differing files print nothing.
 */
#include "driver/same_file_check.h"

#include "messages/messages.h"

bool RefuseSameFile(CMessagePrinter& messages, const CFileIdentity& input, const CFileIdentity& output) {
  if (!IsSameFile(input, output)) return false;
  messages.Print(kSameFile);
  return true;
}
