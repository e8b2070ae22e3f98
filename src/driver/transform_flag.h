// The process-wide transform flag: set when the data of a stream went through the
// SPARC address transform before compression. The front end clears it at start and
// sets it for `eat`; the header writer stores the length negated while it is set;
// the header reader sets it for a stream stored that way. It is the only state
// that outlives one run of the command driver.
#pragma once

bool IsTransformFlagSet();
void SetTransformFlag();
void ClearTransformFlag();
