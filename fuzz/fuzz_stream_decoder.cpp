// Fuzzes the stream decoding path of `d`: the thirteen-byte header (property
// block into the decoder, then the stored length) and the decoder over whatever
// follows, all read from one input stream of arbitrary bytes. Besides not
// crashing, the decoder must never produce more bytes than the header asks for.
#include <cstdlib>
#include <vector>

#include "codec/lzma_decoder.h"
#include "driver/stream_header.h"
#include "memory_test_streams.h"

namespace {
// Output beyond this is refused by the sink, which ends the decoding with a write
// error; a tiny input can legitimately claim and produce far more.
constexpr size_t kOutputLimit = 1u << 20;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Some inputs arrive in short pieces, as from a pipe; which ones depends only
  // on the length, so every input is decoded the same way each time.
  CRefPtr<CTestReadStream> in = new CTestReadStream(std::vector<uint8_t>(data, data + size));
  if (size % 4 == 3) in->pieceSize = 1 + static_cast<uint32_t>(size % 61);
  CRefPtr<CTestWriteStream> out = new CTestWriteStream;
  out->acceptLimit = kOutputLimit;
  CRefPtr<CLzmaDecoder> decoder = new CLzmaDecoder;

  uint64_t outSize = 0;
  if (ReadStreamHeader(in, decoder, &outSize) != EHeaderReadResult::kOk) return 0;
  const HRESULT result = decoder->Code(in, out, nullptr, &outSize, nullptr);

  if (outSize != kUnknownLength && out->written.size() > outSize) std::abort();
  if (out->limitReached && result == S_OK) std::abort();  // a refused write was reported as success
  return 0;
}
