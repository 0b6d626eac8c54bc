/*
 * Checks ReadIntelHex on small texts. Contiguous data records merge into one segment, and segments
 * stay in file order. The two extended-address record types set the base, with segment addressing
 * wrapping inside its 64 KiB. A table of malformed inputs must each give an exact message naming
 * the line and its byte offset.
 */
#include "firmware/IntelHex.h"

#include <gtest/gtest.h>

#include <sstream>

namespace ostrel {
namespace {

using Bytes = std::vector<uint8_t>;

std::vector<HexSegment> Read(const std::string& text, std::string* error = nullptr) {
    // Returns whatever segments were read even on failure, and sets the error to empty when
    // reading succeeds.
    std::istringstream in(text);
    std::vector<HexSegment> segments;
    std::string message;
    const bool ok = ReadIntelHex(in, segments, message);
    if (error != nullptr) {
        *error = ok ? "" : message;
    }
    return segments;
}

TEST(IntelHex, DataRecordsMergeAndKeepOrder) {
    // Records at 0x10 (4 bytes) and 0x14 (2 bytes) touch, so they form one segment; the later
    // record at 0 starts another.
    const auto segments = Read(
        ":0400100001020304E2\r\n"
        ":02001400AABB85\r\n"
        ":01000000FF00\r\n"
        ":00000001FF\r\n");
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0].address, 0x10u);
    EXPECT_EQ(segments[0].bytes, (Bytes{1, 2, 3, 4, 0xAA, 0xBB}));
    EXPECT_EQ(segments[1].address, 0x0u);
    EXPECT_EQ(segments[1].bytes, Bytes{0xFF});
}

TEST(IntelHex, ExtendedLinearAddress) {
    const auto segments = Read(
        ":020000040001F9\n"
        ":020000001234B8\n"
        ":04000005000100AB4B\n"  // start address: ignored
        ":00000001FF\n");
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0].address, 0x10000u);
    EXPECT_EQ(segments[0].bytes, (Bytes{0x12, 0x34}));
}

TEST(IntelHex, ExtendedSegmentAddressWrapsWithinTheSegment) {
    // Segment 0x1000 gives base 0x10000. The second byte's offset wraps from 0xFFFF to 0x0000
    // inside the segment, giving two one-byte segments.
    const auto segments = Read(
        ":020000021000EC\n"
        ":02FFFF00A1B2AD\n"
        ":00000001FF\n");
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0].address, 0x1FFFFu);
    EXPECT_EQ(segments[0].bytes, Bytes{0xA1});
    EXPECT_EQ(segments[1].address, 0x10000u);
    EXPECT_EQ(segments[1].bytes, Bytes{0xB2});
}

struct BadHex {
    const char* name;
    const char* text;
    const char* error;
};

// Failure messages and --gtest_list_tests show the case by its name.
void PrintTo(const BadHex& c, std::ostream* os) {
    *os << c.name;
}

class IntelHexRefuses : public ::testing::TestWithParam<BadHex> {};

TEST_P(IntelHexRefuses, NamingLineAndFault) {
    std::string error;
    Read(GetParam().text, &error);
    EXPECT_EQ(error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Table, IntelHexRefuses,
    ::testing::Values(
        BadHex{"Checksum", ":0100000001FF\n:00000001FF\n",
               "line 1 (offset 0): checksum mismatch (the record's bytes sum to 1 modulo 256, "
               "not 0)"},
        BadHex{"NoColon", "\n0100000001FE\n", "line 2 (offset 1): a record must start with ':'"},
        BadHex{"BadDigit", ":01000000G1FE\n",
               "line 1 (offset 0): malformed record: an even number of hexadecimal digits must "
               "follow ':'"},
        BadHex{"TooShort", ":00000001\n",
               "line 1 (offset 0): malformed record: 4 bytes, fewer than the 5 of an empty record"},
        BadHex{"CountMismatch", ":0100000001FE\r\n:0200000001FD\n",
               "line 2 (offset 15): record length does not match its byte count (2 data bytes "
               "announced, 1 present)"},
        BadHex{"UnknownType", ":00000006FA\n", "line 1 (offset 0): unknown record type 6"},
        BadHex{"ShortExtended", ":0100000401FA\n",
               "line 1 (offset 0): an extended address record holds two bytes"},
        BadHex{"NoEnd", ":0100000001FE\n", "no end-of-file record (:00000001FF) after 14 bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ostrel
