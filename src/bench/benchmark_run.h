// The benchmark run itself, over coder objects that the given factories make:
// RunBenchmark runs it with the LZMA coders, and a test can run it with coders of
// its own. An encoder type needs SetProperties, WriteProperties and Code, a decoder
// type SetPropertyBlock and Code, both with the signatures of the coder interfaces
// and reference counting for CRefPtr. Each factory returns a new object whose count
// is still 0; the run takes the first reference.
#pragma once

#include <cstdint>
#include <cstdio>
#include <type_traits>

#include "bench/bench_clock.h"
#include "bench/bench_data.h"
#include "bench/bench_progress.h"
#include "bench/bench_streams.h"
#include "bench/benchmark_report.h"
#include "codec/coder_interfaces.h"
#include "codec/crc32.h"
#include "messages/messages.h"
#include "streams/memory_read_stream.h"
#include "streams/object_model.h"

constexpr uint32_t kBenchExtraSize = 6 << 20;     // test data beyond the dictionary
constexpr uint32_t kBenchCompressedExtra = 1024;  // room beyond half the test data
constexpr uint32_t kBenchPropCapacity = 10;
constexpr uint32_t kBenchMinBt4DictionarySize = 1 << 19;
constexpr uint32_t kBenchMinDictionarySize = 1 << 15;

template <class EncoderFactory, class DecoderFactory>
int RunBenchmarkWithCoders(FILE* out, uint32_t iterations, uint32_t dictionarySize, bool isBT4,
                           EncoderFactory makeEncoder, DecoderFactory makeDecoder) {
  using Encoder = std::remove_pointer_t<decltype(makeEncoder())>;
  using Decoder = std::remove_pointer_t<decltype(makeDecoder())>;

  if (iterations == 0) return 0;
  if ((dictionarySize < kBenchMinBt4DictionarySize && isBT4) || dictionarySize < kBenchMinDictionarySize) {
    std::fprintf(out, "\nError: dictionary size for benchmark must be >= 19 (512 KB)\n");
    return 1;
  }
  PrintBenchHeader(out);

  CRefPtr<Encoder> encoder = makeEncoder();
  CRefPtr<Decoder> decoder = makeDecoder();
  CRefPtr<CBenchOutStream> propertyStream = new CBenchOutStream;
  propertyStream->Init(out, kBenchPropCapacity);

  const uint32_t propertyIds[] = {kPropDictSize, kPropMatchFinder};
  const PropertyValue propertyValues[] = {PropertyValue::UInt32(dictionarySize),
                                          PropertyValue::Text(isBT4 ? L"BT4" : L"BT2")};
  if (encoder->SetProperties(propertyIds, propertyValues, 2) != S_OK) {
    std::fprintf(out, kErrorFormat, kIncorrectCommand);
    return 1;
  }
  // A failure here shows later: the decoder is given whatever bytes did arrive.
  encoder->WriteProperties(propertyStream);

  const uint32_t testDataSize = dictionarySize + kBenchExtraSize;
  const uint32_t compressedCapacity = (testDataSize >> 1) + kBenchCompressedExtra;
  CBenchDataMaker testData;
  testData.SetSize(testDataSize);
  testData.Generate();
  const uint32_t referenceDigest = ComputeCrc32(testData.Data(), testDataSize);

  CRefPtr<CBenchProgress> progress = new CBenchProgress(dictionarySize);
  CBenchRowFigures totals;
  const uint64_t decodedSize = testDataSize;

  for (uint32_t i = 0; i < iterations; i++) {
    progress->Reset();
    CRefPtr<CMemoryReadStream> inStream = new CMemoryReadStream;
    inStream->SetData(testData.Data(), testDataSize);
    CRefPtr<CBenchOutStream> compressedStream = new CBenchOutStream;
    compressedStream->Init(out, compressedCapacity);

    HRESULT result = encoder->Code(inStream, compressedStream, nullptr, nullptr, progress);
    const uint64_t encodeTicks = ReadTimer() - progress->StartTime();
    const uint32_t compressedSize = compressedStream->Position();
    if (result != S_OK) {
      ReportCoderError(out, result, "Encoder Error");
      return 1;
    }
    if (progress->StartSize() == 0) {
      std::fprintf(out, "\nError: Internal ERROR 1282\n");
      return 1;
    }

    // Two decodes; only the second is timed, so it runs with warm caches.
    CRefPtr<CCrcOutStream> crcStream = new CCrcOutStream;
    uint64_t decodeTicks = 0;
    for (int round = 0; round < 2; round++) {
      inStream->SetData(compressedStream->Data(), compressedSize);
      crcStream->Init();
      if (decoder->SetPropertyBlock(propertyStream->Data(), propertyStream->Position()) != S_OK) {
        std::fprintf(out, "\nError: Set Decoder Properties Error\n");
        return 1;
      }
      const uint64_t decodeStart = ReadTimer();
      result = decoder->Code(inStream, crcStream, nullptr, &decodedSize, nullptr);
      decodeTicks = ReadTimer() - decodeStart;
      if (result != S_OK) {
        ReportCoderError(out, result, "Decode Error");
        return 1;
      }
      if (crcStream->Digest() != referenceDigest) {
        std::fprintf(out, "\nError: CRC Error\n");
        return 1;
      }
    }

    CBenchRowFigures row;
    row.encodedSize = testDataSize - progress->StartSize();
    row.encodeTicks = encodeTicks;
    row.decodedSize = decodedSize;
    row.decodeTicks = decodeTicks;
    row.compressedSize = compressedSize;
    PrintBenchRow(out, dictionarySize, isBT4, row, "\n");

    totals.encodedSize += row.encodedSize;
    totals.encodeTicks += row.encodeTicks;
    totals.decodedSize += row.decodedSize;
    totals.decodeTicks += row.decodeTicks;
    totals.compressedSize += row.compressedSize;
  }

  PrintBenchDashLine(out);
  PrintBenchRow(out, dictionarySize, isBT4, totals, "    Average\n");
  return 0;
}
