// What the model walk saves against a serial coder whose bytes are dropped, the
// way a group's worker followed its own decisions before (perf/model_walk runs
// it): the decisions of the input are made once, pass by pass, by the encoder of
// our own at the defaults (BT4, an 8 MiB dictionary, nice length 128, lc 0, lp 1,
// pb 2); then each round follows all of them once with a fresh CSerialCoder
// (coding and checking each decision, its output cleared after every pass, as a
// worker did) and once with a fresh CModelWalk, alternating which goes first.
// Prints the fastest and the median processor time of each and the median of the
// round-by-round ratios walk / serial. The two models must agree at the end.
//
//   model_walk INPUT ROUNDS
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "encoder/lzma_stream_encoder.h"
#include "grouped/serial_coder.h"
#include "lzma/model_walk.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr lzma::CModelShape kShape{0, 1, 2};
constexpr uint32_t kDictionary = 1u << 23;

double ThreadSeconds() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// One pass of the parse: where its bytes lie in the input, and its decisions.
struct CPass {
  size_t start, end;
  lzma::CDecisionList decisions;
};

// Records every pass, coding it so that the parser prices from the real model.
class CRecordingSink final : public encoder::IDecisionSink {
 public:
  explicit CRecordingSink(std::vector<CPass>& passes) : passes_(passes), coder_(kShape, kDictionary) {}
  void Code(const lzma::CInputSpan& span, const lzma::CDecisionList& decisions) override {
    if (coder_.CodeWhole(span, decisions) != grouped::ESerialResult::kCoded) {
      std::fprintf(stderr, "model_walk: a decision failed the check\n");
      std::exit(1);
    }
    coder_.Output().clear();
    // The span lies in the finder's window: the passes follow each other from the input's start.
    const size_t start = passes_.empty() ? 0 : passes_.back().end;
    passes_.push_back(CPass{start, start + static_cast<size_t>(span.end - span.data), {}});
    passes_.back().decisions.Append(decisions);
  }
  const lzma::CLzmaModel& Model() const { return coder_.Model(); }

 private:
  std::vector<CPass>& passes_;
  grouped::CSerialCoder coder_;
};

std::vector<CPass> Parse(const Bytes& input) {
  encoder::CStreamEncoderSettings settings;
  settings.shape = kShape;
  settings.finder = {encoder::EFinderKind::kBinaryTree4, kDictionary, 128, 0};
  std::vector<CPass> passes;
  CRecordingSink sink(passes);
  encoder::CStreamEncoder encoder(settings, sink.Model());
  size_t fed = 0;
  while (!encoder.Done()) {
    if (fed < input.size()) fed += encoder.Feed(input.data() + fed, input.size() - fed);
    if (fed == input.size() && !encoder.Finished()) encoder.Finish();
    encoder.Encode(sink, UINT64_MAX);
  }
  return passes;
}

lzma::CInputSpan SpanOf(const Bytes& input, const CPass& pass) {
  const uint8_t* data = input.data();
  return lzma::CInputSpan{data + pass.start - std::min<size_t>(pass.start, kDictionary), data + pass.start,
                          data + pass.end};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: model_walk INPUT ROUNDS\n");
    return 1;
  }
  std::ifstream file(argv[1], std::ios::binary);
  const Bytes input((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const int rounds = std::atoi(argv[2]);
  const std::vector<CPass> passes = Parse(input);
  size_t words = 0;
  for (const CPass& pass : passes) words += pass.decisions.Words().size();

  std::vector<double> serialTimes, walkTimes, ratios;
  for (int round = 0; round < rounds; round++) {
    double serialTime = 0, walkTime = 0;
    for (int order = 0; order < 2; order++) {
      if ((order == 0) == (round % 2 == 0)) {
        grouped::CSerialCoder serial(kShape, kDictionary);
        const double start = ThreadSeconds();
        for (const CPass& pass : passes) {
          if (serial.CodeWhole(SpanOf(input, pass), pass.decisions) != grouped::ESerialResult::kCoded) return 1;
          serial.Output().clear();
        }
        serialTime = ThreadSeconds() - start;
        lzma::CModelWalk check(kShape, kDictionary);
        for (const CPass& pass : passes) check.Walk(SpanOf(input, pass), pass.decisions);
        if (check.Model().state != serial.Model().state ||
            std::memcmp(&check.Model().p, &serial.Model().p, sizeof serial.Model().p) != 0) {
          std::fprintf(stderr, "model_walk: the walk's model differs from the serial coder's\n");
          return 1;
        }
      } else {
        lzma::CModelWalk walk(kShape, kDictionary);
        const double start = ThreadSeconds();
        for (const CPass& pass : passes) walk.Walk(SpanOf(input, pass), pass.decisions);
        walkTime = ThreadSeconds() - start;
      }
    }
    serialTimes.push_back(serialTime);
    walkTimes.push_back(walkTime);
    ratios.push_back(walkTime / serialTime);
  }
  std::printf("%zu bytes, %zu passes, %zu decision words, %d rounds\n", input.size(), passes.size(), words, rounds);
  std::printf("serial coder: fastest %.3f s, median %.3f s\n",
              *std::min_element(serialTimes.begin(), serialTimes.end()), Median(serialTimes));
  std::printf("model walk:   fastest %.3f s, median %.3f s\n", *std::min_element(walkTimes.begin(), walkTimes.end()),
              Median(walkTimes));
  std::printf("walk / serial: median %.3f (%.3f .. %.3f)\n", Median(ratios),
              *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
  return 0;
}
