// Streams that run a word filter over the data passing through them: a filter
// that rewrites aligned 4-byte words in place and depends only on each word and
// its position in the stream, such as the SPARC call-address transform. The read
// stream filters what it reads from an inner stream on its way into a coder; the
// write stream filters what a coder writes on its way to the output. Both hold
// back an incomplete word until the rest of it arrives, so the bytes come out the
// same as one call of the filter over the whole data, whatever the piece sizes,
// and memory stays at one fixed buffer however long the data are.
#pragma once

#include <cstdint>
#include <vector>

#include "streams/object_model.h"
#include "streams/stream_interfaces.h"

// Filters the whole words of data[0..size) in place, data[0] being at
// startPosition in the stream (positions wrap at 2^32); a tail of fewer than four
// bytes is left alone. encoding picks the direction.
using WordFilter = void (*)(uint8_t* data, uint32_t size, uint32_t startPosition, bool encoding);

class CWordFilterReadStream final : public CUnknownImpl<IReadStream> {
 public:
  CWordFilterReadStream(IReadStream* inner, WordFilter filter, bool encoding);

  // Fills data up to size unless the inner stream ends or fails first; an inner
  // failure is returned with the filtered bytes that were ready before it.
  HRESULT Read(void* data, uint32_t size, uint32_t* processed) override;
  HRESULT ReadPartial(void* data, uint32_t size, uint32_t* processed) override;

 private:
  // Reads more from the inner stream behind the bytes already in the buffer.
  HRESULT Refill();

  CRefPtr<IReadStream> inner_;
  WordFilter filter_;
  bool encoding_;
  std::vector<uint8_t> buffer_;
  uint64_t bufferPosition_ = 0;  // stream position of buffer_[0]
  uint32_t next_ = 0;            // first byte not yet handed over
  uint32_t ready_ = 0;           // end of the filtered bytes
  uint32_t filled_ = 0;          // end of the bytes read
  bool innerEnded_ = false;
};

class CWordFilterWriteStream final : public CUnknownImpl<IWriteStream> {
 public:
  // length: the number of bytes that will be written in all. The tail after the
  // last whole word is never filtered, so it is passed on as soon as it comes.
  CWordFilterWriteStream(IWriteStream* inner, WordFilter filter, bool encoding, uint64_t length);

  // Passes on every byte up to the last whole word; the bytes of a word still
  // incomplete wait for the next Write.
  HRESULT Write(const void* data, uint32_t size, uint32_t* processed) override;
  HRESULT WritePartial(const void* data, uint32_t size, uint32_t* processed) override;

 private:
  HRESULT PassOnCompleteWords();

  CRefPtr<IWriteStream> inner_;
  WordFilter filter_;
  bool encoding_;
  uint64_t wordsEnd_;            // length rounded down to a multiple of 4
  std::vector<uint8_t> buffer_;
  uint64_t bufferPosition_ = 0;  // stream position of buffer_[0]
  uint32_t filled_ = 0;
};
