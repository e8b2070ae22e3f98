/*
 * Passes data through a word filter in one fixed buffer per stream. The reader fills its buffer
 * from the inner stream, filters it once and serves Read calls from the result until it runs out.
 * The writer filters and forwards after each piece it copies in, keeping back at most three bytes.
 * It has no flush, so the length given at construction is what releases the final bytes.
 */
#include "streams/word_filter_streams.h"

#include <algorithm>
#include <cstring>

namespace {

// Large enough that the filter and the extra copy cost little beside a coder.
constexpr uint32_t kFilterBufferSize = 256 * 1024;
constexpr uint32_t kWordSize = 4;

uint32_t RoundDownToWord(uint32_t count) { return count - count % kWordSize; }

}  // namespace

CWordFilterReadStream::CWordFilterReadStream(IReadStream* inner, WordFilter filter, bool encoding)
    : inner_(inner), filter_(filter), encoding_(encoding), buffer_(kFilterBufferSize) {}

HRESULT CWordFilterReadStream::Refill() {
  // The held-back incomplete word moves to the front; bufferPosition_ stays a
  // multiple of four because only whole words were handed over before it.
  const uint32_t kept = filled_ - next_;
  // Source and destination may overlap, so memcpy would not do here.
  std::memmove(buffer_.data(), buffer_.data() + next_, kept);
  bufferPosition_ += next_;
  next_ = 0;
  filled_ = kept;
  ready_ = 0;
  // Short reads are repeated until the buffer is full; only a read of 0 bytes marks the end.
  while (filled_ < buffer_.size() && !innerEnded_) {
    uint32_t count = 0;
    const HRESULT result =
        inner_->Read(buffer_.data() + filled_, static_cast<uint32_t>(buffer_.size()) - filled_, &count);
    // Bytes that arrive along with a failure are counted but stay unready, so they are never
    // handed over unfiltered; a later Refill continues behind them.
    filled_ += count;
    if (result != S_OK) return result;
    if (count == 0) innerEnded_ = true;
  }
  filter_(buffer_.data(), filled_, static_cast<uint32_t>(bufferPosition_), encoding_);
  ready_ = innerEnded_ ? filled_ : RoundDownToWord(filled_);
  return S_OK;
}

HRESULT CWordFilterReadStream::Read(void* data, uint32_t size, uint32_t* processed) {
  uint8_t* out = static_cast<uint8_t*>(data);
  uint32_t done = 0;
  HRESULT result = S_OK;
  while (done < size) {
    if (next_ == ready_) {
      // A stream that ends exactly on a full buffer is noticed one Refill later, which then leaves
      // ready_ at 0. Both exits return S_OK with what was copied so far.
      if (innerEnded_ && next_ == filled_) break;
      result = Refill();
      if (result != S_OK || ready_ == 0) break;
    }
    const uint32_t count = std::min(size - done, ready_ - next_);
    std::memcpy(out + done, buffer_.data() + next_, count);
    next_ += count;
    done += count;
  }
  if (processed) *processed = done;
  return result;
}

HRESULT CWordFilterReadStream::ReadPartial(void* data, uint32_t size, uint32_t* processed) {
  return Read(data, size, processed);
}

CWordFilterWriteStream::CWordFilterWriteStream(IWriteStream* inner, WordFilter filter, bool encoding,
                                               uint64_t length)
    : inner_(inner),
      filter_(filter),
      encoding_(encoding),
      wordsEnd_(length - length % kWordSize),
      buffer_(kFilterBufferSize) {}

HRESULT CWordFilterWriteStream::PassOnCompleteWords() {
  // Everything at or past wordsEnd_ is the unfiltered tail; before it only whole
  // words can go.
  const uint64_t wordBytes = bufferPosition_ < wordsEnd_ ? wordsEnd_ - bufferPosition_ : 0;
  // With length 10, wordsEnd_ is 8. A first write of 6 bytes filters and passes on 4 and keeps 2;
  // the next 4 bytes make 6 at position 4, of which 4 are filtered and all 6 go out.
  const uint32_t filterable = static_cast<uint32_t>(std::min<uint64_t>(wordBytes, filled_));
  const bool reachesTail = filterable < filled_;
  const uint32_t complete = reachesTail ? filled_ : RoundDownToWord(filled_);
  filter_(buffer_.data(), reachesTail ? filterable : complete, static_cast<uint32_t>(bufferPosition_), encoding_);
  const HRESULT result = inner_->Write(buffer_.data(), complete, nullptr);
  if (result != S_OK) return result;
  std::memmove(buffer_.data(), buffer_.data() + complete, filled_ - complete);
  filled_ -= complete;
  bufferPosition_ += complete;
  return S_OK;
}

HRESULT CWordFilterWriteStream::Write(const void* data, uint32_t size, uint32_t* processed) {
  const uint8_t* in = static_cast<const uint8_t*>(data);
  uint32_t done = 0;
  HRESULT result = S_OK;
  while (done < size) {
    // At most three bytes remain after a successful pass, so there is always room and the loop
    // advances.
    const uint32_t count = std::min(size - done, static_cast<uint32_t>(buffer_.size()) - filled_);
    std::memcpy(buffer_.data() + filled_, in + done, count);
    filled_ += count;
    done += count;
    result = PassOnCompleteWords();
    if (result != S_OK) break;
  }
  // Counts bytes taken into the buffer, including held-back ones and those of a piece the inner
  // stream failed to accept.
  if (processed) *processed = done;
  return result;
}

HRESULT CWordFilterWriteStream::WritePartial(const void* data, uint32_t size, uint32_t* processed) {
  return Write(data, size, processed);
}
