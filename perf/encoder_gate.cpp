// The gate of the project's own encoder: one stream coded by it against one
// coded by liblzma at identical settings, both through CLzmaEncoder as the program
// runs them (liblzma with its huge pages), each run a child process pinned to one
// processor that reads the corpus file and writes the raw LZMA data to a file. A
// round runs the two once each, in the other order every other round; a time
// ratio is own / liblzma of the processor time (user + system) of the same round,
// and a row shows the median of those ratios with their range. The own encoder's
// output must decode to the input with the project's decoder, or the program
// stops. Nothing fails on a time: the targets are printed beside the figures.
//
//   encoder_gate ROUNDS CPU ROWS FILE...   (ROWS an extended regular expression)
//   encoder_gate once ROW own|liblzma INPUT OUTPUT   (one run in this process,
//                                                    for a profiler)
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "codec/coder_interfaces.h"
#include "codec/encoder_settings.h"
#include "codec/lzma_decoder.h"
#include "codec/lzma_encoder.h"
#include "codec/property_block.h"
#include "streams/file_streams.h"
#include "streams/output_file.h"

namespace {

// One row: the program's defaults (preset -2 of `korvane e`) with one change.
struct CRow {
  const char* name;
  uint32_t algorithm = 2;
  const wchar_t* matchFinder = L"BT4";
  uint32_t fastBytes = 128;
  uint32_t dictionaryLog = 23;
  double maxSizePercent = 0.3;
  double maxTimeRatio = 1.05;
};

std::vector<CRow> Rows() {
  std::vector<CRow> rows(6);
  rows[0].name = "defaults";
  rows[0].maxSizePercent = 0.2;
  rows[0].maxTimeRatio = 1.00;
  rows[1].name = "-a1";
  rows[1].algorithm = 1;
  rows[2].name = "-a0";
  rows[2].algorithm = 0;
  rows[3].name = "-mfhc4";
  rows[3].matchFinder = L"HC4";
  rows[4].name = "-fb273";
  rows[4].fastBytes = 273;
  rows[5].name = "-d26";
  rows[5].dictionaryLog = 26;
  return rows;
}

constexpr uint32_t kLc = 0, kLp = 1, kPb = 2;

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "encoder_gate: %s\n", message.c_str());
  std::exit(1);
}

uint64_t SizeOf(const std::string& name) {
  std::ifstream file(name, std::ios::binary | std::ios::ate);
  if (!file) Fail("cannot read " + name);
  return static_cast<uint64_t>(file.tellg());
}

int EncodeFile(const CRow& row, bool own, const std::string& input, const std::string& output) {
  CRefPtr<CLzmaEncoder> encoder = new CLzmaEncoder;
  const uint32_t ids[] = {kPropDictSize,  kPropPosBits,   kPropLiteralContextBits, kPropLiteralPosBits,
                          kPropAlgorithm, kPropFastBytes, kPropMatchFinder,        kPropEndMarker,
                          kPropOwnEncoder};
  const PropertyValue values[] = {
      PropertyValue::UInt32(uint32_t{1} << row.dictionaryLog), PropertyValue::UInt32(kPb),
      PropertyValue::UInt32(kLc),                              PropertyValue::UInt32(kLp),
      PropertyValue::UInt32(row.algorithm),                    PropertyValue::UInt32(row.fastBytes),
      PropertyValue::Text(row.matchFinder),                    PropertyValue::Bool(false),
      PropertyValue::Bool(own)};
  if (encoder->SetProperties(ids, values, 9) != S_OK) return 2;
  CRefPtr<CFileReadStream> in = new CFileReadStream;
  CRefPtr<COutputFile> out = new COutputFile;
  if (!in->Open(input.c_str()) || !out->Open(output.c_str(), nullptr, false)) return 3;
  const uint64_t inSize = SizeOf(input);
  if (encoder->Code(in, out, &inSize, nullptr, nullptr) != S_OK) return 4;
  return out->Finish() ? 0 : 5;
}

bool DecodesTo(const CRow& row, const std::string& packed, const std::string& original) {
  uint8_t block[kPropertyBlockSize];
  EncodePropertyBlock(kLc, kLp, kPb, uint32_t{1} << row.dictionaryLog, block);
  CRefPtr<CLzmaDecoder> decoder = new CLzmaDecoder;
  CRefPtr<CFileReadStream> in = new CFileReadStream;
  CRefPtr<COutputFile> out = new COutputFile;
  uint64_t size = SizeOf(original);
  if (decoder->SetPropertyBlock(block, kPropertyBlockSize) != S_OK || !in->Open(packed.c_str()) ||
      !out->Open("decoded.bin", nullptr, false) || decoder->Code(in, out, nullptr, &size, nullptr) != S_OK ||
      !out->Finish()) {
    return false;
  }
  std::ifstream a(original, std::ios::binary), b("decoded.bin", std::ios::binary);
  const bool same = std::equal(std::istreambuf_iterator<char>(a), std::istreambuf_iterator<char>(),
                               std::istreambuf_iterator<char>(b), std::istreambuf_iterator<char>());
  std::remove("decoded.bin");
  return same;
}

// The processor seconds of one encoding in a child pinned to cpu.
double TimedRun(int cpu, const CRow& row, bool own, const std::string& input, const std::string& output) {
  const pid_t child = fork();
  if (child < 0) Fail("fork failed");
  if (child == 0) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    if (sched_setaffinity(0, sizeof(set), &set) != 0) _exit(6);
    _exit(EncodeFile(row, own, input, output));
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) Fail("wait4 failed");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail(std::string(row.name) + ": a run failed on " + input);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void RunRow(const CRow& row, int rounds, int cpu, const std::string& input) {
  std::vector<double> ownTimes, liblzmaTimes, ratios;
  for (int round = 0; round < rounds; round++) {
    const bool ownFirst = round % 2 == 0;
    double own = 0, liblzma = 0;
    for (int turn = 0; turn < 2; turn++) {
      if ((turn == 0) == ownFirst) {
        own = TimedRun(cpu, row, true, input, "own.lzma");
      } else {
        liblzma = TimedRun(cpu, row, false, input, "liblzma.lzma");
      }
    }
    if (round == 0 && !DecodesTo(row, "own.lzma", input)) Fail(std::string(row.name) + ": own output does not decode");
    ownTimes.push_back(own);
    liblzmaTimes.push_back(liblzma);
    ratios.push_back(own / liblzma);
  }
  const uint64_t ownBytes = SizeOf("own.lzma"), liblzmaBytes = SizeOf("liblzma.lzma");
  const double sizePercent = (static_cast<double>(ownBytes) / static_cast<double>(liblzmaBytes) - 1) * 100;
  const double ratio = Median(ratios);
  std::printf("%-9s %-12s %10llu %10llu %10llu %+7.3f %8.2f %8.2f %6.3f [%5.3f-%5.3f]  size <= +%.1f %%: %s; time <= %.2fx: %s\n",
              row.name, input.c_str(), static_cast<unsigned long long>(SizeOf(input)),
              static_cast<unsigned long long>(ownBytes), static_cast<unsigned long long>(liblzmaBytes), sizePercent,
              Median(ownTimes), Median(liblzmaTimes), ratio, *std::min_element(ratios.begin(), ratios.end()),
              *std::max_element(ratios.begin(), ratios.end()), row.maxSizePercent,
              sizePercent <= row.maxSizePercent ? "met" : "MISSED", row.maxTimeRatio,
              ratio <= row.maxTimeRatio ? "met" : "MISSED");
  std::fflush(stdout);
  std::remove("own.lzma");
  std::remove("liblzma.lzma");
}

const CRow& RowNamed(const std::string& name) {
  static const std::vector<CRow> rows = Rows();
  for (const CRow& row : rows) {
    if (name == row.name) return row;
  }
  Fail("no row " + name);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "once") {
    return EncodeFile(RowNamed(argv[2]), std::string(argv[3]) == "own", argv[4], argv[5]);
  }
  if (argc < 5) {
    std::fprintf(stderr, "usage: encoder_gate ROUNDS CPU ROWS FILE...\n"
                         "       encoder_gate once ROW own|liblzma INPUT OUTPUT\n");
    return 2;
  }
  const int rounds = std::max(1, std::atoi(argv[1]));
  const int cpu = std::atoi(argv[2]);
  const std::regex selected(argv[3], std::regex::extended);
  std::printf("time = own / liblzma processor seconds of the same round: median of %d rounds [smallest-largest]\n\n",
              rounds);
  std::printf("%-9s %-12s %10s %10s %10s %7s %8s %8s %s\n", "row", "input", "bytes", "own", "liblzma", "size %",
              "own s", "lzma s", "time");
  for (const CRow& row : Rows()) {
    if (!std::regex_search(row.name, selected)) continue;
    for (int i = 4; i < argc; i++) RunRow(row, rounds, cpu, argv[i]);
  }
  return 0;
}
