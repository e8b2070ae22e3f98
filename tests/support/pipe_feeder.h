// Feeds the write end of a pipe or FIFO in explicit pieces: each piece is written
// only once the reader has taken everything before it, so every read on the other
// end returns at most one piece, however fast or slow either side runs.
#pragma once

#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace korvane_test {

// True once the reader has emptied the pipe; false when it has not done so
// within a minute (it stopped reading).
inline bool WaitUntilPipeIsDrained(int writeEnd) {
  const timespec pause = {0, 100 * 1000};
  for (int round = 0; round < 600000; ++round) {
    int queued = 0;
    if (ioctl(writeEnd, FIONREAD, &queued) != 0) return false;
    if (queued == 0) return true;
    nanosleep(&pause, nullptr);
  }
  return false;
}

// Writes data as pieces of the given sizes, in order (the sizes add up to at most
// data.size(); what is left over goes as one last piece). False when a write
// failed or the reader stopped taking the pieces.
inline bool FeedInPieces(int writeEnd, const std::vector<uint8_t>& data, const std::vector<size_t>& pieces) {
  size_t offset = 0;
  std::vector<size_t> all = pieces;
  size_t listed = 0;
  for (size_t piece : pieces) listed += piece;
  if (listed < data.size()) all.push_back(data.size() - listed);
  for (size_t piece : all) {
    if (!WaitUntilPipeIsDrained(writeEnd)) return false;
    if (write(writeEnd, data.data() + offset, piece) != static_cast<ssize_t>(piece)) return false;
    offset += piece;
  }
  return true;
}

}  // namespace korvane_test
