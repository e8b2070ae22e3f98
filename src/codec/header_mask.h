// The one byte XORed into every byte of the property block and of the stored
// length, so a compressed file does not start with the plain LZMA property bytes.
#pragma once

#include <cstdint>

constexpr uint8_t kHeaderMask = 0xA5;
