// The calling thread's part of a grouped coding: it reads the input into the
// ring as far as the window of groups in flight allows, codes the oldest
// group's decisions with the serial coder as its parse hands them on (the one
// model, range coder, state and reps of the stream), moves the window on once
// a group is coded, and reports the progress. Every input, output and
// progress call of the coding comes from here.
#pragma once

#include "grouped/group_scheduler.h"
#include "grouped/schedule.h"

namespace grouped {

// Codes the whole of io's input as one stream; the pool's threads run the
// schedule's tasks meanwhile. Leaves no task running on any way out; raises
// what a task raised.
EGroupedResult CodeStream(const CGroupedJob& job, CSchedule& schedule, IGroupedIo& io);

}  // namespace grouped
