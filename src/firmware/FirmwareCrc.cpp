/*
 * Computes the .bfu closing CRC: libdeflate's zip CRC-32 runs over the bytes, and its complement,
 * bit-reversed, is the firmware value.
 */
#include "firmware/FirmwareCrc.h"

#include <libdeflate.h>

namespace ostrel {

namespace {
// Mirrors all 32 bits by swapping ever larger neighbours: single bits, pairs, nibbles, bytes, then
// 16-bit halves.
uint32_t ReverseBits(uint32_t v) {
    v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
    v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
    v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
    v = ((v >> 8) & 0x00FF00FFu) | ((v & 0x00FF00FFu) << 8);
    return (v >> 16) | (v << 16);
}
}  // namespace

uint32_t ZipCrc32(uint32_t crc, const uint8_t* data, size_t length) {
    return libdeflate_crc32(crc, data, length);
}

uint32_t FirmwareCrcFromZip(uint32_t zipCrc) {
    return ReverseBits(~zipCrc);
}

uint32_t FirmwareCrc(const uint8_t* data, size_t length) {
    return FirmwareCrcFromZip(ZipCrc32(0, data, length));
}

}  // namespace ostrel
