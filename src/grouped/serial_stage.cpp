#include "grouped/serial_stage.h"

#include <algorithm>
#include <vector>

#include "grouped/serial_coder.h"

namespace grouped {

namespace {

// The most bytes one read asks for: reads come between pieces of coding.
constexpr size_t kReadPiece = size_t{1} << 20;

// The serial coder's output, written as it comes; counts what it wrote.
class CSerialOutput final : public ISerialOutput {
 public:
  explicit CSerialOutput(IGroupedIo& io) : io_(io) {}

  bool Take(std::vector<uint8_t>& bytes) override {
    if (bytes.empty()) return true;
    if (!io_.Write(bytes.data(), bytes.size())) return false;
    written_ += bytes.size();
    bytes.clear();
    return true;
  }
  uint64_t Written() const { return written_; }

 private:
  IGroupedIo& io_;
  uint64_t written_ = 0;
};

// On every way out of a stream: the running tasks end and none starts.
class CTasksLeft {
 public:
  explicit CTasksLeft(CSchedule& schedule) : schedule_(schedule) {}
  ~CTasksLeft() { schedule_.Abandon(); }
  CTasksLeft(const CTasksLeft&) = delete;
  CTasksLeft& operator=(const CTasksLeft&) = delete;

 private:
  CSchedule& schedule_;
};

// Reads as much as the ring has room for now.
EGroupedResult ReadAhead(const CGroupedJob& job, CSchedule& schedule, IGroupedIo& io) {
  while (!schedule.InputEnded()) {
    if (job.stopRequested()) return EGroupedResult::kStopRequested;
    size_t room = 0;
    uint8_t* place = schedule.ReadPlace(&room);
    if (room == 0) break;
    size_t got = 0;
    if (!io.Read(place, std::min(room, kReadPiece), &got)) return EGroupedResult::kIoRefused;
    schedule.Published(got, got == 0);
  }
  return EGroupedResult::kDone;
}

EGroupedResult ResultOf(ESerialResult result) {
  switch (result) {
    case ESerialResult::kCoded:
      return EGroupedResult::kDone;
    case ESerialResult::kBrokenContract:
      return EGroupedResult::kFailed;
    case ESerialResult::kOutputRefused:
      return EGroupedResult::kIoRefused;
    case ESerialResult::kStopRequested:
      return EGroupedResult::kStopRequested;
  }
  return EGroupedResult::kFailed;
}

}  // namespace

EGroupedResult CodeStream(const CGroupedJob& job, CSchedule& schedule, IGroupedIo& io) {
  schedule.Begin();
  const CTasksLeft tasksLeft(schedule);
  CSerialOutput output(io);
  CSerialCoder serial(job.encoder.shape, job.encoder.finder.dictionarySize, &output);
  serial.SetStopPoll(job.stopRequested);
  for (;;) {
    EGroupedResult result = ReadAhead(job, schedule, io);
    if (result != EGroupedResult::kDone) return result;
    if (job.stopRequested()) return EGroupedResult::kStopRequested;
    lzma::CInputSpan span{};
    const lzma::CDecisionList* piece = nullptr;
    switch (schedule.WaitFront(&span, &piece)) {
      case CSchedule::EFront::kWaiting:
        if (!io.Progress(schedule.ParsedBytes(), output.Written())) return EGroupedResult::kIoRefused;
        break;
      case CSchedule::EFront::kRaised:
        std::rethrow_exception(schedule.Raised());
      case CSchedule::EFront::kDone:
        if (!schedule.FrontComplete()) return EGroupedResult::kFailed;
        schedule.NextFront();
        break;
      case CSchedule::EFront::kPiece: {
        // Checked against the bytes this thread read into the ring.
        const uint8_t* here = span.data;
        result = ResultOf(serial.Code(span, *piece, &here));
        if (result != EGroupedResult::kDone) return result;
        // What a piece coded to goes out at once, however little it is.
        if (!output.Take(serial.Output()) || !io.Progress(schedule.ParsedBytes(), output.Written())) {
          return EGroupedResult::kIoRefused;
        }
        schedule.PieceCoded(here);
        break;
      }
      case CSchedule::EFront::kAllDone:
        serial.Finish(job.endMarker);
        return output.Take(serial.Output()) ? EGroupedResult::kDone : EGroupedResult::kIoRefused;
    }
  }
}

}  // namespace grouped
