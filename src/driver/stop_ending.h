// How a run ends when a stop was requested (a stop signal arrived): the one
// place that acts on the stop flag. Called by the driver on the main thread,
// once the coding has returned and every thread it started has ended.
#pragma once

#include "streams/output_file.h"

// Returns when no stop was requested. Otherwise discards what the output has
// not finished (a new file is removed; a complete, renamed output and a directly
// written one stay) and ends the process by the signal, with its default action,
// so the shell sees the signal as the cause.
void EndRunIfStopped(COutputFile* output);
