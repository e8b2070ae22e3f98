// Times `korvane e INPUT -sof86 > OUT` against one plain pass of the container
// encoder over the same data with the same settings (MemPack in kFilterNone), and,
// for reference, the automatic mode with its passes run one after another. Prints
// the median wall times of RUNS alternating rounds and the ratio to the target,
// which depends on whether this process may use a second processor (run it under
// taskset to see both).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "driver/mem_container.h"
#include "base/processor_affinity.h"

namespace {

// Two passes at once on two processors; one after the other on a single one.
constexpr double kTargetRatioTwoProcessors = 1.1;
constexpr double kTargetRatioOneProcessor = 2.1;
constexpr uint32_t kDictionarySize = 1u << 23;  // the -f86 mode's default

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::vector<uint8_t> ReadWhole(const std::string& name) {
  std::ifstream file(name, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

double TimePack(decltype(&MemPack) pack, const std::vector<uint8_t>& input, int mode, uint32_t* produced) {
  const uint32_t size = static_cast<uint32_t>(input.size());
  std::vector<uint8_t> out(size / 20 * 21 + 65536);
  const Clock::time_point start = Clock::now();
  const int result = pack(input.data(), size, out.data(), static_cast<uint32_t>(out.size()), produced,
                          kDictionarySize, mode);
  const double seconds = SecondsSince(start);
  if (result != kMemSuccess) {
    std::fprintf(stderr, "f86_parallel: MemPack failed with %d\n", result);
    std::exit(1);
  }
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: f86_parallel KORVANE INPUT RUNS OUTPUT\n");
    return 2;
  }
  const std::string korvane = argv[1], inputName = argv[2], outputName = argv[4];
  const int runs = std::max(1, std::atoi(argv[3]));
  const std::vector<uint8_t> input = ReadWhole(inputName);
  if (input.empty() || input.size() > 0xF0000000u) {
    std::fprintf(stderr, "f86_parallel: cannot use %s\n", inputName.c_str());
    return 1;
  }
  const std::string command = Quoted(korvane) + " e " + Quoted(inputName) + " -sof86 > " + Quoted(outputName);

  std::vector<double> plainTimes, f86Times;
  uint32_t plainSize = 0;
  for (int run = 0; run < runs; run++) {
    plainTimes.push_back(TimePack(MemPack, input, kFilterNone, &plainSize));
    const Clock::time_point start = Clock::now();
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "f86_parallel: failed: %s\n", command.c_str());
      return 1;
    }
    f86Times.push_back(SecondsSince(start));
  }
  uint32_t sequentialSize = 0;
  const double sequentialTime = TimePack(MemPackSequential, input, kFilterAuto, &sequentialSize);

  const std::vector<uint8_t> f86Output = ReadWhole(outputName);
  const double plain = Median(plainTimes), f86 = Median(f86Times);
  std::printf("input             %s, %zu bytes\n", inputName.c_str(), input.size());
  std::printf("plain pass        %8.3f s  %10u bytes  (MemPack kFilterNone, median of %d)\n", plain, plainSize,
              runs);
  std::printf("korvane -sof86    %8.3f s  %10zu bytes  (filter flag %d, median of %d)\n", f86, f86Output.size(),
              f86Output.empty() ? -1 : f86Output[0], runs);
  std::printf("sequential auto   %8.3f s  %10u bytes  (MemPackSequential, one run)\n", sequentialTime,
              sequentialSize);
  const bool second = SecondProcessorAllowed();
  std::printf("ratio -sof86 / plain pass: %.2f (target at most %.1f on %s)\n", f86 / plain,
              second ? kTargetRatioTwoProcessors : kTargetRatioOneProcessor,
              second ? "two or more processors" : "one processor");
  return 0;
}
