// The stream encoder's priming: polled before each MiB of history, it ends at
// the first poll that says so, whatever the poll keeps to decide (the grouped
// coding asks whether its pool gives the group up).
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "encoder/lzma_stream_encoder.h"
#include "test_data_generators.h"

namespace encoder {
namespace {

TEST(StreamEncoder, ThePrimingEndsAtThePollThatSaysSo) {
  CStreamEncoderSettings settings;
  settings.finder.dictionarySize = 8u << 20;
  const std::vector<uint8_t> history = korvane_test::MakeTextBytes(size_t{6} << 20, 1);
  const lzma::CLzmaModel model(settings.shape);
  for (const int stopAt : {1, 3, 7}) {
    int polls = 0;
    const CStreamEncoder encoder(settings, model, history.data(), history.size(), history.size(),
                                 [&polls, stopAt] { return ++polls == stopAt; });
    // Six MiB are six polls; the seventh would come after the last MiB.
    EXPECT_EQ(encoder.PrimingStopped(), stopAt <= 6) << stopAt;
    EXPECT_EQ(polls, std::min(stopAt, 6)) << stopAt;
  }
}

}  // namespace
}  // namespace encoder
