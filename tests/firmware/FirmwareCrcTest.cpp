/*
 * Pins FirmwareCrc to a bit-at-a-time reference register. It also checks that chaining ZipCrc32
 * over pieces and converting the result with FirmwareCrcFromZip gives the same value as one pass
 * over the whole input.
 */
#include "firmware/FirmwareCrc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace ostrel {
namespace {

// The register as the file format defines it, one bit at a time.
uint32_t BitwiseFirmwareCrc(const std::vector<uint8_t>& bytes) {
    // The reference shifts most significant bit first with polynomial 0x04C11DB7, starting from
    // all ones with no final inversion. Each byte is bit-reversed before it enters, so 0x01 enters
    // as 0x80.
    uint32_t r = 0xFFFFFFFF;
    for (uint8_t b : bytes) {
        uint8_t reversed = 0;
        for (int bit = 0; bit < 8; ++bit) {
            reversed = static_cast<uint8_t>(reversed | ((b >> bit) & 1) << (7 - bit));
        }
        r ^= uint32_t{reversed} << 24;
        for (int i = 0; i < 8; ++i) {
            r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
        }
    }
    return r;
}

TEST(FirmwareCrc, CheckValueOfTheNineDigits) {
    const std::string digits = "123456789";
    EXPECT_EQ(FirmwareCrc(reinterpret_cast<const uint8_t*>(digits.data()), digits.size()),
              0x9B63D02Cu);
}

TEST(FirmwareCrc, OfNothingIsThePreset) {
    // With no bytes the register never moves from its preset.
    EXPECT_EQ(FirmwareCrc(nullptr, 0), 0xFFFFFFFFu);
}

TEST(FirmwareCrc, MatchesTheBitwiseRegisterForAllLengths) {
    std::vector<uint8_t> bytes;
    uint32_t x = 1;
    // Compares before appending, so lengths 0 through 299 are each checked, with bytes taken from
    // the top of a linear congruential generator.
    for (int length = 0; length < 300; ++length) {
        EXPECT_EQ(FirmwareCrc(bytes.data(), bytes.size()), BitwiseFirmwareCrc(bytes))
            << "length " << length;
        x = x * 1664525u + 1013904223u;
        bytes.push_back(static_cast<uint8_t>(x >> 24));
    }
}

TEST(FirmwareCrc, InPiecesEqualsAtOnce) {
    std::vector<uint8_t> bytes(5000);
    uint32_t x = 7;
    for (uint8_t& b : bytes) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(x >> 24);
    }
    // Sizes 3, 64 and 4999 do not divide 5000, so the last piece is shorter than the others.
    for (size_t piece : {1u, 3u, 64u, 1000u, 4999u}) {
        uint32_t zip = 0;
        for (size_t at = 0; at < bytes.size(); at += piece) {
            zip = ZipCrc32(zip, bytes.data() + at, std::min(piece, bytes.size() - at));
        }
        EXPECT_EQ(FirmwareCrcFromZip(zip), BitwiseFirmwareCrc(bytes)) << "pieces of " << piece;
    }
}

}  // namespace
}  // namespace ostrel
