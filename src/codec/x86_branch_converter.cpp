#include "codec/x86_branch_converter.h"

namespace {

// An operand byte that is the sign extension of a near target: 0x00 or 0xFF.
inline bool IsSignByte(uint8_t b) { return b == 0x00 || b == 0xFF; }

// Which recent-opcode patterns (mask >> 1, low three bits) still allow a conversion.
inline bool IsAllowedMask(uint32_t mask) {
  const uint32_t pattern = (mask >> 1) & 7;
  return (pattern == 0 || pattern == 1 || pattern == 2 || pattern == 4) && (mask >> 1) < 16;
}

// The byte of the converted operand to test again, as a shift of 24 - 8k.
constexpr uint32_t kMaskToByteIndex[8] = {0, 1, 2, 2, 3, 3, 3, 3};

}  // namespace

uint32_t ConvertX86Branches(uint8_t* data, uint32_t size, uint32_t startPosition, uint32_t* maskState,
                            uint32_t* positionState, int encoding) {
  if (size < 5) return 0;
  uint32_t mask = *maskState;
  uint32_t previous = *positionState;
  if (startPosition - previous > 5) previous = startPosition - 5;

  const uint32_t limit = size - 5;
  uint32_t i = 0;
  while (i <= limit) {
    if (data[i] != 0xE8 && data[i] != 0xE9) {
      ++i;
      continue;
    }
    const uint32_t position = startPosition + i;
    const uint32_t distance = position - previous;
    previous = position;
    if (distance > 5) {
      mask = 0;
    } else {
      for (uint32_t step = 0; step < distance; ++step) mask = (mask & 0x77) << 1;
    }

    const uint8_t lastOperandByte = data[i + 4];
    if (!IsSignByte(lastOperandByte) || !IsAllowedMask(mask)) {
      ++i;
      mask |= 1;
      if (IsSignByte(lastOperandByte)) mask |= 0x10;
      continue;
    }

    uint32_t source = static_cast<uint32_t>(data[i + 1]) | static_cast<uint32_t>(data[i + 2]) << 8 |
                      static_cast<uint32_t>(data[i + 3]) << 16 | static_cast<uint32_t>(data[i + 4]) << 24;
    const uint32_t nextInstruction = position + 5;
    uint32_t dest;
    for (;;) {
      dest = encoding ? source + nextInstruction : source - nextInstruction;
      if (mask == 0) break;
      // mask >> 1 is below 8 here as long as each call starts where the last one
      // stopped: the shifts above always clear the bit that would become bit 4.
      // The "& 7" keeps any other state inside the table.
      const uint32_t byteIndex = kMaskToByteIndex[(mask >> 1) & 7];
      if (!IsSignByte(static_cast<uint8_t>(dest >> (24 - 8 * byteIndex)))) break;
      source = dest ^ ((1u << (32 - 8 * byteIndex)) - 1);
    }
    data[i + 1] = static_cast<uint8_t>(dest);
    data[i + 2] = static_cast<uint8_t>(dest >> 8);
    data[i + 3] = static_cast<uint8_t>(dest >> 16);
    data[i + 4] = (dest & (1u << 24)) ? 0xFF : 0x00;
    i += 5;
    mask = 0;
  }

  *maskState = mask;
  *positionState = previous;
  return i;
}
