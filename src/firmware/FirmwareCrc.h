#pragma once

#include <cstddef>
#include <cstdint>

namespace ostrel {

// The CRC that closes a .bfu file: a most-significant-bit-first CRC-32
// (polynomial 0x04C11DB7, register preset to 0xFFFFFFFF) fed with each byte's
// bits in reversed order, with neither a final XOR nor a reflected result.
// That is the bit reversal of the complement of the zip CRC-32, which is how
// it is computed here (through zlib). "123456789" gives 0x9B63D02C.
uint32_t FirmwareCrc(const uint8_t* data, size_t length);

}  // namespace ostrel
