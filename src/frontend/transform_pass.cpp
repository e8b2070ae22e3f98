/*
 * Loads a whole file into memory, transforms it in place with TransformSparcCalls and writes the
 * result to a second file. The pass value selects both the direction of the transform and the set
 * of messages. The target is created after the source has been read and transformed, so an earlier
 * failure leaves an existing target untouched. The buffer is freed by its destructor on every
 * return path.
 */
#include "frontend/transform_pass.h"

#include <cstdint>
#include <cstdio>

#include "codec/block_alloc.h"
#include "frontend/sparc_transform.h"
#include "streams/file_streams.h"

namespace {

// The tables below fill these fields by position, so a reordered field needs its strings moved in
// both.
struct CPassMessages {
  const char* openSource;  // may contain %s for the source name
  const char* sourceTooLarge;
  const char* noBuffer;
  const char* readError;
  const char* openTarget;
  const char* writeError;
};

const CPassMessages kBeforeCompressionMessages = {
    "\nError: can not open input file %s\n",
    "\nError: size of input file too large for address transform\n",
    "\nError: can not allocate input buffer for address transform\n",
    "\nError: input file read error\n",
    "\nError: can not open output temp file for address transform\n",
    "\nError: output temp file write error for address transform\n",
};

const CPassMessages kAfterDecompressionMessages = {
    "\nError: can not open input temp file for address transform\n",
    "\nError: size of input file too large for address transform\n",
    "\nError: can not allocate input buffer for address transform\n",
    "\nError: input temp file read error for address transform\n",
    "\nError: can not open output file for address transform\n",
    "\nError: output file write error for address transform\n",
};

// Owns a whole-file buffer from AllocBlock.
class CFileBuffer {
 public:
  // A failed allocation is not reported here; the user of the buffer has to test Data() for null.
  explicit CFileBuffer(uint32_t size) : data_(static_cast<uint8_t*>(AllocBlock(size))) {}
  ~CFileBuffer() { FreeBlock(data_); }
  // A copy would free the same block a second time.
  CFileBuffer(const CFileBuffer&) = delete;
  CFileBuffer& operator=(const CFileBuffer&) = delete;
  uint8_t* Data() const { return data_; }

 private:
  uint8_t* data_;
};

bool Fail(const char* message) {
  std::fputs(message, stderr);
  return false;
}

}  // namespace

bool RunTransformPass(ETransformPass pass, const char* sourceName, const char* targetName) {
  const bool encoding = pass == ETransformPass::kBeforeCompression;
  const CPassMessages& messages = encoding ? kBeforeCompressionMessages : kAfterDecompressionMessages;

  CRefPtr<CFileReadStream> source(new CFileReadStream);
  if (!source->Open(sourceName)) {
    // openSource is used as a format; in the message without %s the extra argument is simply
    // ignored.
    std::fprintf(stderr, messages.openSource, sourceName);
    return false;
  }
  // A size that cannot be queried would otherwise pass as an empty file.
  uint64_t fileSize = 0;
  if (source->GetSize(&fileSize) != S_OK) return Fail(messages.readError);
  // The buffer size and the transform use 32 bits. A file of 4294967296 bytes would become size 0
  // in the cast and pass as empty.
  if (fileSize > UINT32_MAX) return Fail(messages.sourceTooLarge);
  const uint32_t size = static_cast<uint32_t>(fileSize);

  CFileBuffer buffer(size);
  // For an empty file a null buffer is fine: reading and writing are skipped and the transform
  // returns at once for fewer than four bytes.
  if (size != 0 && buffer.Data() == nullptr) return Fail(messages.noBuffer);
  uint32_t processed = 0;
  // A short read counts as an error even when the call succeeds, since the rest of the buffer
  // would hold no file data.
  if (size != 0 && (source->Read(buffer.Data(), size, &processed) != S_OK || processed != size)) {
    return Fail(messages.readError);
  }

  // Both directions count positions from 0, which decoding needs to undo encoding. The word
  // 0x40000004 at offset 8 becomes 0x40000006 (16 + 8 = 24, or 6 words), and decoding subtracts
  // the 8 again.
  TransformSparcCalls(buffer.Data(), size, 0, encoding);

  CRefPtr<CFileWriteStream> target(new CFileWriteStream);
  if (!target->Create(targetName, true)) return Fail(messages.openTarget);
  // Still holds the count read, which would make a write that reports no count look complete.
  processed = 0;
  if (size != 0 && (target->Write(buffer.Data(), size, &processed) != S_OK || processed != size)) {
    return Fail(messages.writeError);
  }
  return true;
}
