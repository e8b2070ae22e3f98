// How many processors this process may run on: for code that would start a second
// thread only when a second processor is there to run it (on a single processor the
// threads would just take turns, costing the memory of both for no gain in time;
// the -f86 container encodes its two candidate streams at once only then), and for
// the grouped coding's one thread per processor.
#pragma once

// The processors the calling thread's affinity mask allows; 0 when the mask
// cannot be read.
unsigned AllowedProcessorCount();

// True when the calling thread's affinity mask allows two or more processors, or
// when the mask cannot be read (the machine is then assumed to have them).
bool SecondProcessorAllowed();
