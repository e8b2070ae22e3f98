/*
 * Takes the file's length from a seek to its end, appends what the last group of four lacks, and
 * folds a failure at any step into one message.
 */
#include "frontend/output_alignment.h"

#include <cstdio>

#include "messages/messages.h"

namespace {
constexpr long kAlignment = 4;
}  // namespace

bool AlignOutputFile(const char* fileName, CMessagePrinter& messages) {
  FILE* file = std::fopen(fileName, "ab");
  bool aligned = false;
  // Append mode need not start at the end, so ftell gives the length only after this seek.
  if (file != nullptr && std::fseek(file, 0, SEEK_END) == 0) {
    const long position = std::ftell(file);
    if (position != -1) {
      const long remainder = position % kAlignment;
      static const unsigned char kZeros[kAlignment] = {};
      // A length of 10 leaves remainder 2 and gets 2 zeros; 8 gets none and skips the write.
      const size_t padding = remainder == 0 ? 0 : static_cast<size_t>(kAlignment - remainder);
      aligned = padding == 0 || std::fwrite(kZeros, 1, padding, file) == padding;
    }
  }
  // The close flushes the padding, so its failure is a failure of the alignment.
  if (file != nullptr && std::fclose(file) != 0) aligned = false;
  if (!aligned) messages.Print(kAlignmentFailed);
  return aligned;
}
