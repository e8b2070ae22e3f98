// The gate of the project's own decoder: the raw LZMA stream of a compressed file
// decoded to memory by CLzmaDecoder (as the program decodes, through its input
// buffer and output window) and by liblzma's raw LZMA1 decoder, on the same bytes,
// in this process pinned to one processor. A round times each once, in the other
// order every other round; a ratio is liblzma's time over ours of the same round
// (above 1: ours is faster), and a row shows the median of those ratios with their
// range and our throughput. Both outputs must be the file's bytes (where liblzma
// takes the settings; for lc + lp > 4 only ours is timed), or the program stops.
// Nothing fails on a time: the targets are printed beside the figures.
//
//   decoder_gate ROUNDS CPU PACKED ORIGINAL [PACKED ORIGINAL...]   (PACKED as
//                                  `korvane e` writes it, ORIGINAL what it holds)
//   decoder_gate once own|liblzma PACKED   (one decoding, for a profiler)
//   decoder_gate unmask PACKED LZMA   (the .lzma file xz reads: the header unmasked,
//                                    the stream without the padding after it)
//   decoder_gate pack LC LP INPUT PACKED   (INPUT coded by CLzmaEncoder with that lc
//                                    and lp, which the command line cannot set beside
//                                    a named input, and an 8 MiB dictionary)
#include <lzma.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codec/header_mask.h"
#include "codec/lzma_decoder.h"
#include "codec/lzma_encoder.h"
#include "codec/property_block.h"
#include "lzma/decoder_core.h"
#include "streams/memory_read_stream.h"
#include "streams/memory_write_stream.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr size_t kFileHeaderSize = kPropertyBlockSize + 8;

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "decoder_gate: %s\n", message.c_str());
  std::exit(1);
}

Bytes ReadFile(const std::string& name) {
  std::ifstream file(name, std::ios::binary);
  if (!file) Fail("cannot read " + name);
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

struct CPacked {
  Bytes block;   // the masked property block
  Bytes stream;  // the raw LZMA data
  uint64_t size;
  uint32_t lc, lp, pb, dictionarySize;
};

CPacked Unpack(const std::string& name) {
  const Bytes file = ReadFile(name);
  if (file.size() < kFileHeaderSize) Fail(name + " is too short");
  CPacked packed;
  packed.block.assign(file.begin(), file.begin() + kPropertyBlockSize);
  if (!DecodePropertyBlock(packed.block.data(), kPropertyBlockSize, &packed.lc, &packed.lp, &packed.pb,
                           &packed.dictionarySize)) {
    Fail(name + " has no valid property block");
  }
  packed.size = 0;
  for (size_t i = 0; i < 8; i++) packed.size |= uint64_t{static_cast<uint8_t>(file[kPropertyBlockSize + i] ^ kHeaderMask)} << (8 * i);
  if (packed.size == ~uint64_t{0} || packed.size > UINT32_MAX) Fail(name + " must store a length below 4 GiB");
  packed.stream.assign(file.begin() + kFileHeaderSize, file.end());
  return packed;
}

bool DecodeOwn(const CPacked& packed, Bytes& output) {
  CRefPtr<CLzmaDecoder> decoder = new CLzmaDecoder;
  CRefPtr<CMemoryReadStream> in = new CMemoryReadStream;
  in->SetData(packed.stream.data(), static_cast<uint32_t>(packed.stream.size()));
  CRefPtr<CMemoryWriteStream> out = new CMemoryWriteStream(output.data(), static_cast<uint32_t>(output.size()));
  return decoder->SetPropertyBlock(packed.block.data(), kPropertyBlockSize) == S_OK &&
         decoder->Code(in, out, nullptr, &packed.size, nullptr) == S_OK && out->Position() == packed.size;
}

bool LiblzmaTakes(const CPacked& packed) { return packed.lc + packed.lp <= 4; }

bool DecodeLiblzma(const CPacked& packed, Bytes& output) {
  lzma_options_lzma options{};
  options.dict_size = std::max<uint32_t>(packed.dictionarySize, LZMA_DICT_SIZE_MIN);
  options.lc = packed.lc;
  options.lp = packed.lp;
  options.pb = packed.pb;
  options.ext_size_low = static_cast<uint32_t>(packed.size);
  options.ext_size_high = 0;
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_raw_decoder(&stream, filters) != LZMA_OK) return false;
  stream.next_in = packed.stream.data();
  stream.avail_in = packed.stream.size();
  stream.next_out = output.data();
  stream.avail_out = output.size();
  const lzma_ret result = lzma_code(&stream, LZMA_FINISH);
  const bool whole = (result == LZMA_STREAM_END || result == LZMA_OK) && stream.avail_out == 0;
  lzma_end(&stream);
  return whole;
}

double Seconds(bool own, const CPacked& packed, Bytes& output) {
  const auto start = std::chrono::steady_clock::now();
  const bool decoded = own ? DecodeOwn(packed, output) : DecodeLiblzma(packed, output);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  if (!decoded) Fail(std::string(own ? "our" : "liblzma's") + " decoder refused the stream");
  return elapsed.count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void Pin(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  if (sched_setaffinity(0, sizeof(set), &set) != 0) Fail("cannot pin to processor " + std::to_string(cpu));
}

void GateRow(int rounds, const std::string& name, const std::string& originalName) {
  const CPacked packed = Unpack(name);
  const Bytes original = ReadFile(originalName);
  if (original.size() != packed.size) Fail(name + ": the original's size differs from the stored length");
  Bytes output(packed.size, 0);
  const bool withLiblzma = LiblzmaTakes(packed);
  std::vector<double> ratios, ownTimes;
  for (int round = 0; round < rounds; round++) {
    double own = 0, theirs = 0;
    for (int turn = 0; turn < 2; turn++) {
      const bool ownTurn = (turn == 0) == (round % 2 == 0);
      if (!ownTurn && !withLiblzma) continue;
      std::fill(output.begin(), output.end(), 0);
      (ownTurn ? own : theirs) = Seconds(ownTurn, packed, output);
      if (output != original) Fail(name + ": " + (ownTurn ? "our" : "liblzma's") + " output differs from the original");
    }
    ownTimes.push_back(own);
    if (withLiblzma) ratios.push_back(theirs / own);
  }
  const double mib = static_cast<double>(packed.size) / (1 << 20);
  std::printf("%-24s lc%u lp%u pb%u d%-9u %8.1f MiB  own %7.1f MiB/s", name.c_str(), packed.lc, packed.lp,
              packed.pb, packed.dictionarySize, mib, mib / Median(ownTimes));
  if (withLiblzma) {
    std::printf("  liblzma/own time %.3f (%.3f-%.3f)\n", Median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
  } else {
    std::printf("  (liblzma does not take lc + lp > 4)\n");
  }
}

void Pack(uint32_t lc, uint32_t lp, const std::string& input, const std::string& output) {
  const Bytes data = ReadFile(input);
  CRefPtr<CLzmaEncoder> encoder = new CLzmaEncoder;
  const uint32_t ids[] = {kPropDictSize, kPropLiteralContextBits, kPropLiteralPosBits};
  const PropertyValue values[] = {PropertyValue::UInt32(1u << 23), PropertyValue::UInt32(lc), PropertyValue::UInt32(lp)};
  if (encoder->SetProperties(ids, values, 3) != S_OK) Fail("the encoder refuses lc " + std::to_string(lc) + " lp " + std::to_string(lp));
  Bytes file(kFileHeaderSize + data.size() + data.size() / 2 + 65536);
  CRefPtr<CMemoryWriteStream> header = new CMemoryWriteStream(file.data(), kPropertyBlockSize);
  if (encoder->WriteProperties(header) != S_OK) Fail("cannot write the property block");
  for (size_t i = 0; i < 8; i++) file[kPropertyBlockSize + i] = static_cast<uint8_t>((uint64_t{data.size()} >> (8 * i)) ^ kHeaderMask);
  CRefPtr<CMemoryReadStream> in = new CMemoryReadStream;
  in->SetData(data.data(), static_cast<uint32_t>(data.size()));
  CRefPtr<CMemoryWriteStream> out =
      new CMemoryWriteStream(file.data() + kFileHeaderSize, static_cast<uint32_t>(file.size() - kFileHeaderSize));
  const uint64_t size = data.size();
  if (encoder->Code(in, out, &size, nullptr, nullptr) != S_OK) Fail("cannot encode " + input);
  file.resize(kFileHeaderSize + out->Position());
  std::ofstream(output, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

// The decoder core tells where the stream ends: a stream of a known length ends
// with the last byte its last symbol reads.
void Unmask(const std::string& name, const std::string& output) {
  const CPacked packed = Unpack(name);
  std::vector<lzma::Probability> probabilities(lzma::DecoderProbabilityCount(packed.lc, packed.lp));
  lzma::CDecoderCore core({packed.lc, packed.lp, packed.pb}, packed.dictionarySize, probabilities.data());
  Bytes decoded(packed.size);
  lzma::CDecoderWindow window{decoded.data(), decoded.size(), 0, decoded.size()};
  size_t consumed = 0;
  if (core.Decode(&window, packed.stream.data(), packed.stream.size(), true, &consumed) ==
          lzma::EDecodeResult::kDataError ||
      window.position != decoded.size()) {
    Fail(name + " does not decode");
  }
  Bytes file = ReadFile(name);
  for (size_t i = 0; i < kFileHeaderSize; i++) file[i] ^= kHeaderMask;
  file.resize(kFileHeaderSize + consumed);
  std::ofstream(output, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "unmask") == 0) {
    Unmask(argv[2], argv[3]);
    return 0;
  }
  if (argc == 6 && std::strcmp(argv[1], "pack") == 0) {
    Pack(static_cast<uint32_t>(std::atoi(argv[2])), static_cast<uint32_t>(std::atoi(argv[3])), argv[4], argv[5]);
    return 0;
  }
  if (argc == 4 && std::strcmp(argv[1], "once") == 0) {
    const CPacked packed = Unpack(argv[3]);
    Bytes output(packed.size);
    std::printf("%.3f s\n", Seconds(std::strcmp(argv[2], "own") == 0, packed, output));
    return 0;
  }
  if (argc < 5 || argc % 2 == 0) {
    Fail("usage: decoder_gate ROUNDS CPU PACKED ORIGINAL [PACKED ORIGINAL...] | decoder_gate once own|liblzma PACKED");
  }
  const int rounds = std::atoi(argv[1]);
  Pin(std::atoi(argv[2]));
  std::printf("rounds %d per row, processor %s; targets: liblzma/own >= 1.25 on the mix, x86 and text, >= 1.0 "
              "incompressible\n",
              rounds, argv[2]);
  for (int i = 3; i + 1 < argc; i += 2) GateRow(rounds, argv[i], argv[i + 1]);
  return 0;
}
