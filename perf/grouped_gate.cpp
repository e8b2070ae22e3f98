// The grouped coding on N processors against the one-stream coding (liblzma on one
// processor) at identical settings, through CLzmaEncoder as the driver uses it.
// Every run is a child process pinned with sched_setaffinity, reading the corpus
// from its file and writing the raw LZMA data to a file, so that its wall time and
// its peak resident memory (wait4) are its own. A round of a row runs the
// one-stream coding once and the grouped coding once for each thread count; the
// order is reversed every other round. A speed-up is the median over the rounds of
// the one-stream time over the grouped time of the same round. After the first
// round the grouped outputs of every thread count must be the same bytes and must
// decode to the input with the project's decoder; a row that breaks either stops
// the program. Nothing fails on a time: the targets are printed beside the figures.
//
//   grouped_gate ROUNDS CPUS ROWS CORPUS-DIR [SERIES-FILE]
//   grouped_gate once INPUT OUTPUT DICTIONARY-LOG THREADS   (one run in this process,
//                                                           for a profiler; THREADS -1
//                                                           is the one-stream coding)
//
// CPUS is a list such as 7-14 or 3,5,7-9: the one-stream coding runs on the first,
// the grouped coding on N threads on the first N. ROWS is an extended regular
// expression: only rows whose name matches run. SERIES-FILE, when given, receives
// one line per measured cell for plotting.
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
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

// The program's default settings (preset -2 of `korvane e`).
constexpr uint32_t kDefaultLc = 0, kDefaultLp = 1, kDefaultPb = 2, kDefaultFastBytes = 128, kThoroughAlgorithm = 2;
constexpr uint32_t kDefaultDictionaryLog = 23;
constexpr int kOneStream = -1;  // the thread count that leaves kPropThreads unset

struct CTarget {
  int threads;
  double minSpeedUp;  // one-stream time / grouped time
  const char* label;
};

struct CRow {
  const char* name;
  const char* corpus;  // a file in the corpus directory
  uint32_t dictionaryLog;
  std::vector<int> threadCounts;
  std::vector<CTarget> targets;  // thread counts without a target are shown for the scaling only
  double maxSizeIncreasePercent;
};

// The gate: the default settings and a 64 MiB dictionary on the 256 MiB mix, the
// x86 image at the default settings, and prefixes of the mix that must not be
// slower than the one-stream coding by more than 5 % on two or more processors.
const CTarget AtMost1Point3TheTime(int threads) { return {threads, 1 / 1.3, "time <= 1.3x"}; }
const CTarget NotSlowerBy5Percent(int threads) { return {threads, 1 / 1.05, "not slower by > 5 %"}; }
const CTarget Faster(int threads, double minSpeedUp, const char* label) { return {threads, minSpeedUp, label}; }
const std::vector<CRow> kRows = {
    {"mix default", "mix-256.bin", kDefaultDictionaryLog, {1, 2, 4, 8},
     {AtMost1Point3TheTime(1), Faster(2, 1.6, ">= 1.6x"), Faster(4, 3.0, ">= 3.0x"), Faster(8, 4.5, ">= 4.5x")}, 0.10},
    {"mix -d26", "mix-256.bin", 26, {1, 2, 4, 8},
     {AtMost1Point3TheTime(1), Faster(2, 1.0, ">= 1.0x"), Faster(4, 1.5, ">= 1.5x"), Faster(8, 2.5, ">= 2.5x")}, 0.15},
    {"x86 default", "x86.bin", kDefaultDictionaryLog, {1, 2, 4, 8}, {Faster(4, 2.0, ">= 2.0x")}, 0.30},
    {"mix 1 MiB", "mix-1.bin", kDefaultDictionaryLog, {2, 8}, {NotSlowerBy5Percent(2), NotSlowerBy5Percent(8)}, -1},
    {"mix 4 MiB", "mix-4.bin", kDefaultDictionaryLog, {2, 8}, {NotSlowerBy5Percent(2), NotSlowerBy5Percent(8)}, -1},
    {"mix 16 MiB", "mix-16.bin", kDefaultDictionaryLog, {2, 8}, {NotSlowerBy5Percent(2), NotSlowerBy5Percent(8)}, -1},
    {"mix 64 MiB", "mix-64.bin", kDefaultDictionaryLog, {2, 8}, {NotSlowerBy5Percent(2), NotSlowerBy5Percent(8)}, -1},
    {"scaling default", "mix-256.bin", kDefaultDictionaryLog, {1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 15}, {}, -1},
};

struct CRun {
  double seconds = 0;
  long peakKib = 0;
  uint64_t outputBytes = 0;
};

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "grouped_gate: %s\n", message.c_str());
  std::exit(1);
}

std::vector<int> ParseProcessorList(const std::string& text) {
  std::vector<int> processors;
  std::stringstream items(text);
  std::string item;
  while (std::getline(items, item, ',')) {
    const size_t dash = item.find('-');
    const int first = std::atoi(item.substr(0, dash).c_str());
    const int last = dash == std::string::npos ? first : std::atoi(item.substr(dash + 1).c_str());
    for (int p = first; p <= last; p++) processors.push_back(p);
  }
  return processors;
}

void PinTo(const std::vector<int>& processors, size_t count) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (size_t i = 0; i < count; i++) CPU_SET(processors[i], &set);
  if (sched_setaffinity(0, sizeof(set), &set) != 0) Fail("cannot pin to the processors asked for");
}

// Runs body in a pinned child process; returns its wall time and peak memory.
// The child's exit status is body's result (0 for success).
template <typename Body>
CRun RunInChild(const std::vector<int>& processors, size_t count, Body body) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) Fail("fork failed");
  if (child == 0) {
    PinTo(processors, count);
    _exit(body());
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) Fail("wait4 failed");
  CRun run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peakKib = usage.ru_maxrss;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail("a child run failed");
  return run;
}

uint64_t FileSize(const std::string& name) {
  std::ifstream file(name, std::ios::binary | std::ios::ate);
  if (!file) Fail("cannot read " + name);
  return static_cast<uint64_t>(file.tellg());
}

int Encode(const std::string& input, const std::string& output, uint32_t dictionaryLog, int threads) {
  CRefPtr<CLzmaEncoder> encoder = new CLzmaEncoder;
  std::vector<uint32_t> ids = {kPropDictSize,  kPropPosBits,   kPropLiteralContextBits, kPropLiteralPosBits,
                               kPropAlgorithm, kPropFastBytes, kPropMatchFinder,        kPropEndMarker};
  std::vector<PropertyValue> values = {
      PropertyValue::UInt32(uint32_t{1} << dictionaryLog), PropertyValue::UInt32(kDefaultPb),
      PropertyValue::UInt32(kDefaultLc),                   PropertyValue::UInt32(kDefaultLp),
      PropertyValue::UInt32(kThoroughAlgorithm),           PropertyValue::UInt32(kDefaultFastBytes),
      PropertyValue::Text(kMatchFinderNames[kMatchFinderBT4]), PropertyValue::Bool(false)};
  if (threads != kOneStream) {
    ids.push_back(kPropThreads);
    values.push_back(PropertyValue::UInt32(static_cast<uint32_t>(threads)));
  }
  if (encoder->SetProperties(ids.data(), values.data(), static_cast<uint32_t>(ids.size())) != S_OK) return 2;
  CRefPtr<CFileReadStream> in = new CFileReadStream;
  CRefPtr<COutputFile> out = new COutputFile;
  if (!in->Open(input.c_str()) || !out->Open(output.c_str(), nullptr, false)) return 3;
  const uint64_t inSize = FileSize(input);
  if (encoder->Code(in, out, &inSize, nullptr, nullptr) != S_OK) return 4;
  return out->Finish() ? 0 : 5;
}

int Decode(const std::string& packed, const std::string& output, uint32_t dictionaryLog, uint64_t size) {
  uint8_t block[kPropertyBlockSize];
  EncodePropertyBlock(kDefaultLc, kDefaultLp, kDefaultPb, uint32_t{1} << dictionaryLog, block);
  CRefPtr<CLzmaDecoder> decoder = new CLzmaDecoder;
  if (decoder->SetPropertyBlock(block, kPropertyBlockSize) != S_OK) return 2;
  CRefPtr<CFileReadStream> in = new CFileReadStream;
  CRefPtr<COutputFile> out = new COutputFile;
  if (!in->Open(packed.c_str()) || !out->Open(output.c_str(), nullptr, false)) return 3;
  if (decoder->Code(in, out, nullptr, &size, nullptr) != S_OK) return 4;
  return out->Finish() ? 0 : 5;
}

bool SameBytes(const std::string& a, const std::string& b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  std::vector<char> ba(1 << 20), bb(1 << 20);
  while (fa && fb) {
    fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
    fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
    if (fa.gcount() != fb.gcount() || !std::equal(ba.begin(), ba.begin() + fa.gcount(), bb.begin())) return false;
  }
  return !fa && !fb && fa.eof() && fb.eof();
}

struct CSummary {
  double median, lowest, highest;
};

CSummary Summarize(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return {median, values.front(), values.back()};
}

std::string Verdict(bool met) { return met ? "met" : "MISSED"; }

// Runs of a few seconds see the machine's noise in full, so an input smaller than
// this runs more rounds: as many more as it is smaller, up to kMostRoundsFactor.
constexpr uint64_t kShortRunInputBytes = uint64_t{64} << 20;
constexpr uint64_t kMostRoundsFactor = 25;

// Runs one row and prints a line per thread count.
void RunRow(const CRow& row, int roundsAsked, const std::vector<int>& processors, FILE* series) {
  const std::string input = row.corpus;
  const uint64_t inputBytes = FileSize(input);
  const uint64_t factor = std::clamp<uint64_t>(kShortRunInputBytes / std::max<uint64_t>(inputBytes, 1), 1, kMostRoundsFactor);
  const int rounds = roundsAsked * static_cast<int>(factor);
  std::vector<int> counts;
  for (const int n : row.threadCounts) {
    if (static_cast<size_t>(n) <= processors.size()) {
      counts.push_back(n);
    } else {
      std::printf("%-16s %3d  not measured (%zu processors given, %ld here)\n", row.name, n, processors.size(),
                  sysconf(_SC_NPROCESSORS_ONLN));
    }
  }
  if (counts.empty()) return;

  std::vector<CRun> oneStream;
  std::vector<std::vector<CRun>> grouped(counts.size());
  for (int round = 0; round < rounds; round++) {
    std::vector<int> order(counts.size() + 1);
    for (size_t i = 0; i < order.size(); i++) order[i] = static_cast<int>(i) - 1;  // -1: the one-stream run
    if (round % 2) std::reverse(order.begin(), order.end());
    for (const int slot : order) {
      if (slot < 0) {
        oneStream.push_back(RunInChild(processors, 1, [&] {
          return Encode(input, "one-stream.lzma", row.dictionaryLog, kOneStream);
        }));
        oneStream.back().outputBytes = FileSize("one-stream.lzma");
      } else {
        const int n = counts[static_cast<size_t>(slot)];
        const std::string output = "grouped-" + std::to_string(n) + ".lzma";
        grouped[static_cast<size_t>(slot)].push_back(
            RunInChild(processors, static_cast<size_t>(n), [&] { return Encode(input, output, row.dictionaryLog, n); }));
        grouped[static_cast<size_t>(slot)].back().outputBytes = FileSize(output);
      }
    }
    if (round == 0) {
      const std::string first = "grouped-" + std::to_string(counts[0]) + ".lzma";
      for (const int n : counts) {
        if (!SameBytes(first, "grouped-" + std::to_string(n) + ".lzma")) {
          Fail(std::string(row.name) + ": the output on " + std::to_string(n) + " threads differs from the one on " +
               std::to_string(counts[0]));
        }
      }
      RunInChild(processors, 1, [&] { return Decode(first, "decoded.bin", row.dictionaryLog, inputBytes); });
      if (!SameBytes(input, "decoded.bin")) Fail(std::string(row.name) + ": the grouped output does not decode to the input");
      std::remove("decoded.bin");
    }
  }

  std::vector<double> oneStreamTimes;
  long oneStreamPeak = 0;
  for (const CRun& run : oneStream) {
    oneStreamTimes.push_back(run.seconds);
    oneStreamPeak = std::max(oneStreamPeak, run.peakKib);
  }
  const double oneStreamSeconds = Summarize(oneStreamTimes).median;
  const uint64_t oneStreamBytes = oneStream.front().outputBytes;
  for (size_t c = 0; c < counts.size(); c++) {
    const int n = counts[c];
    std::vector<double> times, speedUps;
    long peak = 0;
    for (size_t r = 0; r < grouped[c].size(); r++) {
      times.push_back(grouped[c][r].seconds);
      speedUps.push_back(oneStream[r].seconds / grouped[c][r].seconds);
      peak = std::max(peak, grouped[c][r].peakKib);
    }
    const uint64_t bytes = grouped[c].front().outputBytes;
    const double sizePercent = (static_cast<double>(bytes) / static_cast<double>(oneStreamBytes) - 1) * 100;
    const CSummary speedUp = Summarize(speedUps);
    std::string gate;
    for (const CTarget& target : row.targets) {
      if (target.threads == n) gate = std::string(target.label) + ": " + Verdict(speedUp.median >= target.minSpeedUp);
    }
    if (row.maxSizeIncreasePercent >= 0) {
      char sizeGate[64];
      std::snprintf(sizeGate, sizeof(sizeGate), "%ssize <= +%.2f %%: %s", gate.empty() ? "" : "; ",
                    row.maxSizeIncreasePercent, Verdict(sizePercent <= row.maxSizeIncreasePercent).c_str());
      gate += sizeGate;
    }
    const double memoryShare = static_cast<double>(peak) / (static_cast<double>(oneStreamPeak) * n);
    std::printf("%-16s %3d %10llu %10llu %10llu %+7.3f %8.2f %8.2f %6.2f [%4.2f-%4.2f] %7.1f %7.1f %5.2f %3d  %s\n",
                row.name, n, static_cast<unsigned long long>(inputBytes),
                static_cast<unsigned long long>(oneStreamBytes), static_cast<unsigned long long>(bytes), sizePercent,
                oneStreamSeconds, Summarize(times).median, speedUp.median, speedUp.lowest, speedUp.highest,
                oneStreamPeak / 1024.0, peak / 1024.0, memoryShare, rounds, gate.c_str());
    if (series) {
      std::fprintf(series, "\"%s\" %d %.4f %.4f %.4f %.4f %.4f %.1f %.1f\n", row.name, n, oneStreamSeconds,
                   Summarize(times).median, speedUp.median, speedUp.lowest, speedUp.highest, oneStreamPeak / 1024.0,
                   peak / 1024.0);
    }
    std::fflush(stdout);
  }
  std::remove("one-stream.lzma");
  for (const int n : counts) std::remove(("grouped-" + std::to_string(n) + ".lzma").c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "once") {
    return Encode(argv[2], argv[3], static_cast<uint32_t>(std::atoi(argv[4])), std::atoi(argv[5]));
  }
  if (argc != 5 && argc != 6) {
    std::fprintf(stderr, "usage: grouped_gate ROUNDS CPUS ROWS CORPUS-DIR [SERIES-FILE]\n"
                         "       grouped_gate once INPUT OUTPUT DICTIONARY-LOG THREADS\n");
    return 2;
  }
  const int rounds = std::max(1, std::atoi(argv[1]));
  const std::vector<int> processors = ParseProcessorList(argv[2]);
  if (processors.empty()) Fail("no processors given");
  const std::regex rows(argv[3], std::regex::extended);
  if (chdir(argv[4]) != 0) Fail(std::string("cannot enter ") + argv[4]);
  FILE* series = argc == 6 ? std::fopen(argv[5], "w") : nullptr;
  if (argc == 6 && !series) Fail(std::string("cannot write ") + argv[5]);

  std::printf("speed-up = one-stream time / grouped time, median of %d rounds (up to %llu times as many for inputs"
              " under %llu MiB) [smallest-largest];\n", rounds, static_cast<unsigned long long>(kMostRoundsFactor),
              static_cast<unsigned long long>(kShortRunInputBytes >> 20));
  std::printf("memory = grouped peak RSS / (N x one-stream peak RSS)\n\n");
  std::printf("%-16s %3s %10s %10s %10s %7s %8s %8s %-18s %7s %7s %5s %3s  %s\n", "row", "N", "input", "one-stream",
              "grouped", "size", "1-str", "grouped", "speed-up", "1-str", "grouped", "mem", "rnd", "gate");
  std::printf("%-16s %3s %10s %10s %10s %7s %8s %8s %-18s %7s %7s %5s\n", "", "", "bytes", "bytes", "bytes", "%",
              "s", "s", "", "MiB", "MiB", "share");
  for (const CRow& row : kRows) {
    if (std::regex_search(row.name, rows)) RunRow(row, rounds, processors, series);
  }
  if (series) std::fclose(series);
  return 0;
}
