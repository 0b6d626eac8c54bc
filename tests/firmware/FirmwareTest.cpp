/*
 * Drives CFirmware's page store through AddData. Bytes land in 1024-byte pages that start erased
 * to 0xFF, are aligned down to a page boundary and are kept in ascending address order. Placement
 * runs past 0xFFFFFFFF onto page 0. A page limit makes creation fail with a prompter message. A
 * parameter table checks which LayoutKind GetLayoutKind reports for given page addresses.
 */
#include "firmware/Firmware.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "FirmwareFixtures.h"
#include "platform/ScriptedPrompter.h"

namespace ostrel {
namespace {

using fwtest::PageAddresses;
using Addresses = std::vector<uint32_t>;

class FirmwareImage : public ::testing::Test {
  protected:
    // Places `count` bytes valued 0, 1, 2, ... at `address`.
    bool Place(uint32_t address, uint32_t count) {
        // Values count past 255 by wrapping, so byte n holds n modulo 256.
        std::vector<uint8_t> bytes(count);
        std::iota(bytes.begin(), bytes.end(), uint8_t{0});
        return image.AddData(address, bytes.data(), count);
    }

    ScriptedPrompter prompter;
    CFirmware image{prompter};
};

TEST_F(FirmwareImage, StartsEmptyWithVersionZero) {
    EXPECT_EQ(image.Version, 0u);
    EXPECT_EQ(image.PageCount(), 0u);
    EXPECT_EQ(image.HeadPage(), nullptr);
    EXPECT_EQ(image.TailPage(), nullptr);
    EXPECT_EQ(image.FirstAddress(), 0u);
    EXPECT_EQ(image.EndAddress(), 0u);
    EXPECT_EQ(image.Pages().begin(), image.Pages().end());
}

TEST_F(FirmwareImage, OneByteMakesOneErasedPageHoldingIt) {
    const uint8_t value = 0x42;
    // 0x12345 aligns down to page 0x12000 at offset 0x345; every other byte of that page stays
    // 0xFF.
    ASSERT_TRUE(image.AddData(0x12345, &value, 1));
    ASSERT_EQ(PageAddresses(image), Addresses{0x12000});
    const CBinBlock& page = *image.HeadPage();
    for (uint32_t i = 0; i < BIN_BLOCK_SIZE; ++i) {
        EXPECT_EQ(page.Data[i], i == 0x345 ? 0x42 : 0xFF) << "offset " << i;
    }
    EXPECT_TRUE(prompter.Messages().empty());
}

TEST_F(FirmwareImage, DataSpanningPagesFillsEachFromTheRightOffset) {
    ASSERT_TRUE(Place(0x0F00, 3000));
    // 0x0F00 + 3000 ends at 0x1AB7, so the pages are 0x0C00 through 0x1800.
    ASSERT_EQ(PageAddresses(image), (Addresses{0x0C00, 0x1000, 0x1400, 0x1800}));
    // Byte n of the data lands at 0x0F00 + n; everything else stays 0xFF.
    for (const CBinBlock& page : image.Pages()) {
        for (uint32_t i = 0; i < BIN_BLOCK_SIZE; ++i) {
            // When the address is below 0x0F00, n wraps to a huge unsigned value, so the first
            // test in placed guards it.
            const uint32_t n = page.Address + i - 0x0F00;
            const bool placed = page.Address + i >= 0x0F00 && n < 3000;
            EXPECT_EQ(page.Data[i], placed ? static_cast<uint8_t>(n) : 0xFF)
                << std::hex << page.Address + i;
        }
    }
    EXPECT_EQ(image.HeadPage()->Data[0x2FF], 0xFF);
    EXPECT_EQ(image.HeadPage()->Data[0x300], 0x00);
    // 0x1AB8 - 0x1800 = 0x2B8, so offset 0x2B7 of the tail page holds the last byte and 0x2B8
    // stays erased.
    EXPECT_EQ(image.TailPage()->Data[0x2B7], static_cast<uint8_t>(2999));
    EXPECT_EQ(image.TailPage()->Data[0x2B8], 0xFF);
}

TEST_F(FirmwareImage, LowerDataGoesBeforeHigherPages) {
    ASSERT_TRUE(Place(0x2000, 4));
    ASSERT_TRUE(Place(0x0000, 4));
    EXPECT_EQ(PageAddresses(image), (Addresses{0x0000, 0x2000}));
    ASSERT_TRUE(Place(0x1000, 4));
    ASSERT_TRUE(Place(0x3000, 4));
    EXPECT_EQ(PageAddresses(image), (Addresses{0x0000, 0x1000, 0x2000, 0x3000}));
    EXPECT_EQ(image.HeadPage()->Address, 0x0000u);
    EXPECT_EQ(image.TailPage()->Address, 0x3000u);
}

TEST_F(FirmwareImage, PlacementWrapsFromTheTopmostPageToZero) {
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Bytes 1 to 4 fill offsets 1020 to 1023 of the top page, and bytes 5 to 8 continue at offset
    // 0 of page 0. Ascending order makes page 0 the head.
    ASSERT_TRUE(image.AddData(0xFFFFFFFC, bytes, 8));
    ASSERT_EQ(PageAddresses(image), (Addresses{0x00000000, 0xFFFFFC00}));
    const CBinBlock& low = *image.HeadPage();
    const CBinBlock& top = *image.TailPage();
    EXPECT_EQ(std::vector<uint8_t>(top.Data.end() - 5, top.Data.end()),
              (std::vector<uint8_t>{0xFF, 1, 2, 3, 4}));
    EXPECT_EQ(std::vector<uint8_t>(low.Data.begin(), low.Data.begin() + 5),
              (std::vector<uint8_t>{5, 6, 7, 8, 0xFF}));
    // The topmost page holds every address from 0xFFFFFC00 on.
    const uint8_t last = 0x77;
    ASSERT_TRUE(image.AddData(0xFFFFFFFF, &last, 1));
    EXPECT_EQ(image.PageCount(), 2u);
    EXPECT_EQ(top.Data[1023], 0x77);
    // EndAddress is the last byte of the tail page, not one past it, so it fits in 32 bits.
    EXPECT_EQ(image.EndAddress(), 0xFFFFFFFFu);
}

TEST_F(FirmwareImage, LaterDataOverwritesEarlier) {
    const uint8_t first[3] = {1, 2, 3};
    const uint8_t second[2] = {9, 9};
    ASSERT_TRUE(image.AddData(0x100, first, 3));
    ASSERT_TRUE(image.AddData(0x101, second, 2));
    EXPECT_EQ(image.PageCount(), 1u);
    EXPECT_EQ(std::vector<uint8_t>(image.HeadPage()->Data.begin() + 0x100,
                                   image.HeadPage()->Data.begin() + 0x103),
              (std::vector<uint8_t>{1, 9, 9}));
}

TEST_F(FirmwareImage, ZeroLengthPlacesNothing) {
    ASSERT_TRUE(image.AddData(0x5000, nullptr, 0));
    EXPECT_EQ(image.PageCount(), 0u);
}

TEST_F(FirmwareImage, FirstAndEndAddressCoverHeadToTailPage) {
    ASSERT_TRUE(Place(0x10000, 1));
    ASSERT_TRUE(Place(0x1FC00, 1));
    EXPECT_EQ(image.FirstAddress(), 0x10000u);
    EXPECT_EQ(image.EndAddress(), 0x1FFFFu);
}

TEST_F(FirmwareImage, FreeBlocksEmptiesTheImageButKeepsTheVersion) {
    image.Version = 0x03010005;
    ASSERT_TRUE(Place(0x0, 5000));
    image.FreeBlocks();
    EXPECT_EQ(image.PageCount(), 0u);
    EXPECT_EQ(image.Version, 0x03010005u);
}

TEST_F(FirmwareImage, PageThatCannotBeCreatedFailsWithItsMessage) {
    // With room for two pages, the placement at 0x0400 creates that page but fails on 0x0800.
    // Pages already made stay, and only one message is shown.
    image.SetPageLimit(2);
    ASSERT_TRUE(Place(0x0000, 1));
    EXPECT_FALSE(Place(0x0400, 2048));  // needs 0x0400, 0x0800 and 0x0C00
    EXPECT_EQ(PageAddresses(image), (Addresses{0x0000, 0x0400}));  // made before the failure
    ASSERT_EQ(prompter.Messages().size(), 1u);
    EXPECT_EQ(prompter.Messages()[0].text, "Failed to create Binary Data Block");
    EXPECT_EQ(prompter.Messages()[0].caption, APPLICATION_TITLE);
    EXPECT_EQ(prompter.Messages()[0].buttons, MessageButtons::Ok);
    // Existing pages still take data.
    EXPECT_TRUE(Place(0x0000, 2048));
}

TEST_F(FirmwareImage, ManyScatteredPagesStayAscending) {
    // Pseudo-random page order: placement must not depend on arrival order.
    uint32_t x = 12345;
    std::vector<uint32_t> expected;
    for (int i = 0; i < 5000; ++i) {
        x = x * 1103515245u + 12345u;
        // Masking to 28 bits keeps addresses below 0x10000000 while scattering pages in any order.
        const uint32_t address = x & 0x0FFFFFFF;
        const uint8_t value = static_cast<uint8_t>(i);
        ASSERT_TRUE(image.AddData(address, &value, 1));
        expected.push_back(address & ~(BIN_BLOCK_SIZE - 1));
    }
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    EXPECT_EQ(PageAddresses(image), expected);
}

struct LayoutCase {
    const char* name;
    std::vector<uint32_t> pages;
    LayoutKind kind;
};

// Failure messages and --gtest_list_tests show the case by its name.
void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.name;
}

class FirmwareLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(FirmwareLayout, KindFollowsWhereThePagesLie) {
    ScriptedPrompter prompter;
    CFirmware image(prompter);
    const uint8_t byte = 0;
    for (uint32_t address : GetParam().pages) {
        ASSERT_TRUE(image.AddData(address, &byte, 1));
    }
    EXPECT_EQ(image.GetLayoutKind(), GetParam().kind);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FirmwareLayout,
    ::testing::Values(LayoutCase{"Empty", {}, LAYOUT_LOW},
                      LayoutCase{"ZeroTo0xFC00", {0x0, 0xFC00}, LAYOUT_LOW},
                      LayoutCase{"ZeroTo0x10000", {0x0, 0x10000}, LAYOUT_ZERO_OR_HIGH},
                      LayoutCase{"At64K", {0x10000, 0x20000}, LAYOUT_AT_64K},
                      LayoutCase{"At64KReachingTopPage", {0x10000, 0xFFFFFC00}, LAYOUT_AT_64K},
                      LayoutCase{"TopPage", {0x20000, 0xFFFFFC00}, LAYOUT_TOP_PAGE},
                      LayoutCase{"ZeroReachingTopPage", {0x0, 0xFFFFFC00}, LAYOUT_TOP_PAGE},
                      LayoutCase{"Other", {0x20000, 0x30000}, LAYOUT_OTHER},
                      LayoutCase{"AtHigh", {0x10000000, 0x10040000}, LAYOUT_ZERO_OR_HIGH},
                      LayoutCase{"OnlyTopPage", {0xFFFFFC00}, LAYOUT_TOP_PAGE}),
    [](const auto& info) { return std::string(info.param.name); });

// Pins each kind's numeric value.
TEST(FirmwareLayoutValues, AreFixed) {
    EXPECT_EQ(LAYOUT_OTHER, 0);
    EXPECT_EQ(LAYOUT_LOW, 1);
    EXPECT_EQ(LAYOUT_AT_64K, 2);
    EXPECT_EQ(LAYOUT_TOP_PAGE, 3);
    EXPECT_EQ(LAYOUT_ZERO_OR_HIGH, 4);
}

}  // namespace
}  // namespace ostrel
