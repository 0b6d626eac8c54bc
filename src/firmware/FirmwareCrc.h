#pragma once

#include <cstddef>
#include <cstdint>

namespace ostrel {

// The CRC that closes a .bfu file: a most-significant-bit-first CRC-32
// (polynomial 0x04C11DB7, register preset to 0xFFFFFFFF) fed with each byte's
// bits in reversed order, with neither a final XOR nor a reflected result.
// That is the bit reversal of the complement of the zip CRC-32, which is how
// it is computed here (through libdeflate, whose zip CRC-32 uses the
// processor's carry-less multiply). "123456789" gives 0x9B63D02C.
uint32_t FirmwareCrc(const uint8_t* data, size_t length);

// The same in pieces: a running zip CRC-32 (start with 0, feed the pieces in
// order), then the FirmwareCrc it stands for.
uint32_t ZipCrc32(uint32_t crc, const uint8_t* data, size_t length);
uint32_t FirmwareCrcFromZip(uint32_t zipCrc);

}  // namespace ostrel
