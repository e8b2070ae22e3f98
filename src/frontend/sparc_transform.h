// The SPARC address transform: turns the word displacement of each SPARC CALL
// instruction whose displacement fits in 23 signed bits into an absolute target
// (encoding) and back (decoding), so calls of one target repeat exactly and
// compress better. Decoding undoes encoding for every buffer and start position.
#pragma once

#include <cstdint>

// Transforms the big-endian 32-bit words at offsets 0, 4, 8, ... of data in place;
// startPosition is the position of data[0]. A tail shorter than four bytes is left
// alone.
void TransformSparcCalls(uint8_t* data, uint32_t size, uint32_t startPosition, bool encoding);
