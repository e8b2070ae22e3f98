// CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320, preset and final XOR
// 0xFFFFFFFF). Pass the previous result as crc to continue over further data.
#pragma once

#include <cstddef>
#include <cstdint>

uint32_t ComputeCrc32(const void* data, size_t size, uint32_t crc = 0);
