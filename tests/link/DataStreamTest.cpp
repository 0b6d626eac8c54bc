/*
 * Tests CDataStream, a byte buffer of fixed capacity that is written and read in big-endian order,
 * with texts carried behind a 16-bit count. Writes append at the length and drop any byte past
 * capacity. Reads advance a separate read position and return false when the data runs short. A
 * stream is built empty, from a byte array or from a whole input stream, and a move leaves the
 * source empty but usable.
 */
#include "link/DataStream.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace ostrel {
namespace {

// Copies the bytes from Data() up to Length(), so the whole contents compare as one vector.
std::vector<uint8_t> Contents(const CDataStream& s) {
    return {s.Data(), s.Data() + s.Length()};
}

TEST(DataStream, PrimitivesAreBigEndianWithCountedTexts) {
    CDataStream s(64);
    s.PutU8(0xAB);
    s.PutU16(0x1234);
    s.PutU32(0xDEADBEEF);
    s.PutString("hi");
    s.PutString("");
    // 0xAB, then 0x1234 high byte first, then 0xDEADBEEF, then "hi" as count 0x0002 plus two
    // bytes, and "" as the count 0x0000 alone.
    EXPECT_EQ(Contents(s), (std::vector<uint8_t>{0xAB, 0x12, 0x34, 0xDE, 0xAD, 0xBE, 0xEF, 0x00,
                                                 0x02, 'h', 'i', 0x00, 0x00}));
    uint8_t b = 0;
    uint16_t w = 0;
    uint32_t d = 0;
    // t starts as "old" to show that GetString overwrites it.
    std::string t = "old";
    ASSERT_TRUE(s.GetU8(b));
    ASSERT_TRUE(s.GetU16(w));
    ASSERT_TRUE(s.GetU32(d));
    ASSERT_TRUE(s.GetString(t));
    EXPECT_EQ(b, 0xAB);
    EXPECT_EQ(w, 0x1234);
    EXPECT_EQ(d, 0xDEADBEEFu);
    EXPECT_EQ(t, "hi");
    ASSERT_TRUE(s.GetString(t));
    EXPECT_EQ(t, "");
    // All 13 bytes have been read, so the read position meets the length.
    EXPECT_EQ(s.ReadPosition(), s.Length());
}

TEST(DataStream, WritesPastCapacityAreDroppedSilently) {
    CDataStream s(1024);
    // 1030 writes into 1024 bytes: the last six are dropped, and byte 1023 holds 1023 truncated to
    // 0xFF.
    for (int i = 0; i < 1030; ++i) {
        s.PutU8(static_cast<uint8_t>(i));
    }
    EXPECT_EQ(s.Length(), 1024);
    EXPECT_EQ(s.Data()[1023], static_cast<uint8_t>(1023));

    CDataStream small(3);
    // Only the first three of the four bytes fit, high byte first.
    small.PutU32(0x01020304);
    EXPECT_EQ(Contents(small), (std::vector<uint8_t>{1, 2, 3}));
}

TEST(DataStream, GetU32WithThreeBytesLeftFailsAndConsumesThem) {
    const uint8_t bytes[] = {1, 2, 3};
    CDataStream s(3, bytes);
    uint32_t value = 0;
    // A 4-byte read with 3 bytes left fails, yet the read position still moves to the end.
    EXPECT_FALSE(s.GetU32(value));
    EXPECT_EQ(s.ReadPosition(), 3);
    EXPECT_EQ(s.ReadPosition(), s.Length());
}

TEST(DataStream, GetStringWithCountPastTheEndLeavesTheDestination) {
    // The count says 5, but only 2 bytes follow.
    const uint8_t bytes[] = {0x00, 0x05, 'a', 'b'};
    CDataStream s(4, bytes);
    std::string text = "unchanged";
    EXPECT_FALSE(s.GetString(text));
    EXPECT_EQ(text, "unchanged");

    // One byte cannot hold the 2-byte count.
    const uint8_t oneByte[] = {0x00};
    CDataStream cut(1, oneByte);
    EXPECT_FALSE(cut.GetString(text));
    EXPECT_EQ(text, "unchanged");
}

TEST(DataStream, TextOf70000BytesCarriesTheCountModulo65536) {
    CDataStream s(1024);
    // 70000 mod 65536 is 4464, and after the 2-byte count only 1022 of the 'x' bytes fit.
    s.PutString(std::string(70000, 'x'));
    ASSERT_EQ(s.Length(), 1024);
    EXPECT_EQ(s.Data()[0], 0x11);  // 4464 = 0x1170
    EXPECT_EQ(s.Data()[1], 0x70);
    EXPECT_EQ(s.Data()[2], 'x');
    EXPECT_EQ(s.Data()[1023], 'x');
}

TEST(DataStream, ConstructionVariants) {
    CDataStream empty(0);
    EXPECT_EQ(empty.Capacity(), 0);
    EXPECT_EQ(empty.Data(), nullptr);
    empty.PutU8(1);
    EXPECT_EQ(empty.Length(), 0);

    const uint8_t bytes[] = {9, 8, 7};
    CDataStream copied(3, bytes);
    EXPECT_EQ(copied.Length(), 3);
    EXPECT_EQ(Contents(copied), (std::vector<uint8_t>{9, 8, 7}));

    // Reading from an input stream takes all five bytes, so the capacity equals the stream's size.
    std::istringstream file(std::string("\x01\x02\x03\x04\x05", 5));
    CDataStream whole(file);
    EXPECT_EQ(whole.Capacity(), 5);
    EXPECT_EQ(whole.Length(), 5);

    whole.Reset();
    EXPECT_EQ(whole.Capacity(), 0);
    EXPECT_EQ(whole.Length(), 0);
    EXPECT_EQ(whole.ReadPosition(), 0);
}

TEST(DataStream, ReceivingAppendsAtTheWritePositionCappedAtCapacity) {
    CDataStream s(8);
    s.PutU16(0xAAAA);
    ASSERT_EQ(s.FreeSpace(), 6);
    // WritePointer exposes the free space after the written bytes, and Commit counts how much of
    // it was filled: 2 + 1 gives 3.
    s.WritePointer()[0] = 0x55;
    s.Commit(1);
    EXPECT_EQ(s.Length(), 3);
    // A Commit past the free space is capped, so the length stops at the capacity of 8.
    s.Commit(100);
    EXPECT_EQ(s.Length(), 8);
}

TEST(DataStream, AMovedFromStreamIsEmptyAndSafeToUse) {
    CDataStream source(8);
    source.PutU32(0x01020304);
    source.SetReadPosition(2);

    // The move construction and the move assignment carry capacity 8, length 4 and read position 2
    // over to assigned.
    CDataStream moved(std::move(source));
    CDataStream assigned;
    assigned = std::move(moved);
    for (CDataStream* empty : {&source, &moved}) {
        EXPECT_EQ(empty->Data(), nullptr);
        EXPECT_EQ(empty->Capacity(), 0);
        EXPECT_EQ(empty->Length(), 0);
        EXPECT_EQ(empty->ReadPosition(), 0);
        EXPECT_EQ(empty->FreeSpace(), 0);
        empty->PutU32(7);  // dropped: no storage
        uint8_t byte = 0;
        EXPECT_FALSE(empty->GetU8(byte));
        EXPECT_EQ(empty->Length(), 0);
    }
    EXPECT_EQ(assigned.Capacity(), 8);
    EXPECT_EQ(assigned.Length(), 4);
    EXPECT_EQ(assigned.ReadPosition(), 2);
    uint16_t tail = 0;
    EXPECT_TRUE(assigned.GetU16(tail));
    // Reading from position 2 yields the last two bytes, 0x03 and 0x04.
    EXPECT_EQ(tail, 0x0304);
}

}  // namespace
}  // namespace ostrel
