// How many processors this process may run on. The -f86 container encodes its two
// candidate streams at once only when a second processor is there to take one of
// them; on a single processor the two encoders would just take turns, costing the
// memory of both for no gain in time.
#pragma once

// True when the calling thread's affinity mask allows two or more processors, or
// when the mask cannot be read (the machine is then assumed to have them).
bool SecondProcessorAllowed();
