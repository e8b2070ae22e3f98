// The x86 branch converter: rewrites the 32-bit operands of E8 (CALL) and E9 (JMP)
// instructions between relative and absolute form, so that repeated calls of one
// target compress better. The encoded bytes equal those of liblzma's x86 filter.
#pragma once

#include <cstdint>

// Converts data in place. startPosition is the stream position of data[0];
// *maskState and *positionState carry the converter's state from one call to the
// next (start a stream with mask state 0 and position state 0xFFFFFFFB, that is
// 5 below position 0). encoding is non-zero to make operands absolute, zero to
// make them relative again. Returns the number of bytes fully processed: the next
// call starts at startPosition plus that count, with the unprocessed tail first.
uint32_t ConvertX86Branches(uint8_t* data, uint32_t size, uint32_t startPosition, uint32_t* maskState,
                            uint32_t* positionState, int encoding);
