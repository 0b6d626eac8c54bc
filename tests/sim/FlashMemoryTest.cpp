/*
 * Exercises FlashMemory, a sparse store in which unwritten addresses read as 0xFF and programming
 * may only clear bits. Pages are allocated on demand; the page counts below show that they are
 * 0x400 bytes. Erasing a page back to all 0xFF drops that page. Program reports each refusal as a
 * WriteResult, and the NotErased case shows the bytes are left as they were. Holds compares a
 * range, Digest hashes addresses together with contents, and a capacity given in pages limits how
 * many pages can be allocated.
 */
#include "sim/FlashMemory.h"

#include <gtest/gtest.h>

#include <vector>

namespace ostrel::sim {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(FlashMemoryTest, StartsBlankAndReadsErasedBytes) {
    FlashMemory flash;
    EXPECT_TRUE(flash.Blank());
    EXPECT_EQ(flash.Read(0x12345), 0xFF);
    // SHA-1 of nothing.
    EXPECT_EQ(flash.Digest(), "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
}

TEST(FlashMemoryTest, ProgrammingOnlyClearsBitsAndRefusesWholeWrites) {
    FlashMemory flash;
    EXPECT_EQ(flash.Program(0x3FE, Bytes{0xF0, 0x0F, 0x55}), FlashMemory::WriteResult::Written);
    EXPECT_EQ(flash.Pages().size(), 2u);
    EXPECT_EQ(flash.Read(0x3FE, 3), (Bytes{0xF0, 0x0F, 0x55}));
    // Clearing more bits is fine; setting one again refuses the whole write.
    EXPECT_EQ(flash.Program(0x3FE, Bytes{0x70, 0x0F}), FlashMemory::WriteResult::Written);
    // 0x3FD may go from 0xFF to 0x00 and 0x3FE from 0x70 to 0x00, but 0x3FF would go from 0x0F to
    // 0xFF and set bits, so nothing is written and 0x3FD still reads 0xFF.
    EXPECT_EQ(flash.Program(0x3FD, Bytes{0x00, 0x00, 0xFF}), FlashMemory::WriteResult::NotErased);
    EXPECT_EQ(flash.Read(0x3FD, 4), (Bytes{0xFF, 0x70, 0x0F, 0x55}));
}

TEST(FlashMemoryTest, HoldsComparesAcrossPagesAndBlankPages) {
    FlashMemory flash;
    flash.Program(0x3FE, Bytes{0xF0, 0x0F, 0x55});
    const Bytes across{0xFF, 0xF0, 0x0F, 0x55, 0xFF};
    EXPECT_TRUE(flash.Holds(0x3FD, across.data(), across.size()));
    const Bytes changed{0xFF, 0xF0, 0x0F, 0x54, 0xFF};
    EXPECT_FALSE(flash.Holds(0x3FD, changed.data(), changed.size()));
    const Bytes blank(16, 0xFF);
    // 0x10000 is on a page never written, which compares equal to sixteen 0xFF bytes.
    EXPECT_TRUE(flash.Holds(0x10000, blank.data(), blank.size()));
    const Bytes written(16, 0x00);
    EXPECT_FALSE(flash.Holds(0x10000, written.data(), written.size()));
}

TEST(FlashMemoryTest, EraseSetsTheRangeToFFAndDropsBlankPages) {
    FlashMemory flash;
    flash.Program(0x0000, Bytes(2048, 0x00));
    flash.Erase(0x0010, 0x03FF);
    EXPECT_EQ(flash.Read(0x000F), 0x00);
    EXPECT_EQ(flash.Read(0x0010), 0xFF);
    flash.Erase(0x0400, 0x07FF);
    EXPECT_EQ(flash.Pages().size(), 1u);
    flash.Erase(0, 0xFFFFFFFF);
    EXPECT_TRUE(flash.Blank());
}

TEST(FlashMemoryTest, WritesPastTheTopOrBeyondTheCapacityAreRefused) {
    FlashMemory flash(2);
    EXPECT_EQ(flash.Program(0xFFFFFFFE, Bytes{1, 2, 3}), FlashMemory::WriteResult::OutOfRange);
    EXPECT_EQ(flash.Program(0xFFFFFFFE, Bytes{1, 2}), FlashMemory::WriteResult::Written);
    // The top two bytes already took one of the two pages. 2048 bytes at zero need two more, so
    // the result is Full, while 1024 bytes need only one.
    EXPECT_EQ(flash.Program(0x0, Bytes(2048, 0)), FlashMemory::WriteResult::Full);
    EXPECT_EQ(flash.Program(0x0, Bytes(1024, 0)), FlashMemory::WriteResult::Written);
    EXPECT_EQ(flash.Pages().size(), 2u);
}

TEST(FlashMemoryTest, TheDigestCoversAddressesAndContents) {
    FlashMemory a;
    FlashMemory b;
    a.Program(0x10000, Bytes{0x12});
    b.Program(0x10400, Bytes{0x12});
    EXPECT_NE(a.Digest(), b.Digest());
    // Erasing the only written byte drops b's page, so b then matches a exactly. A SHA-1 digest
    // written in hex is 40 characters long.
    b.Erase(0x10400, 0x10400);
    b.Program(0x10000, Bytes{0x12});
    EXPECT_EQ(a.Digest(), b.Digest());
    EXPECT_EQ(a.Digest().size(), 40u);
}

}  // namespace
}  // namespace ostrel::sim
