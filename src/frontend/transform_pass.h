// One pass of the SPARC address transform over a whole file: read the source
// into one buffer, transform it in place, write it to the target. It runs before
// compression (input file to temporary file) and after decompressing a
// transformed stream (temporary file to output file); each direction has its own
// failure messages.
#pragma once

enum class ETransformPass {
  kBeforeCompression,    // encoding; the source is the user's input file
  kAfterDecompression,   // decoding; the source is the temporary file
};

// Creates (or truncates) the target. On failure prints the pass's message on
// stderr and returns false; what was written to the target stays there.
bool RunTransformPass(ETransformPass pass, const char* sourceName, const char* targetName);
