// Engines that program the same bytes share one image read from them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "firmware/BfuWriter.h"
#include "firmware/Firmware.h"
#include "programming/SharedImage.h"

namespace ostrel {
namespace {

std::shared_ptr<const std::string> BfuBytes(int pages) {
    CFirmware image;
    image.Version = 0x05020014;
    std::vector<uint8_t> page(BIN_BLOCK_SIZE, 0x5A);
    for (int i = 0; i < pages; ++i) {
        image.AddData(0x10000 + BIN_BLOCK_SIZE * static_cast<uint32_t>(i), page.data(),
                      BIN_BLOCK_SIZE);
    }
    const std::vector<uint8_t> bytes = MakeBfu(image, 0);
    return std::make_shared<const std::string>(bytes.begin(), bytes.end());
}

TEST(SharedImageTest, TheSameBytesGiveOneImageWhileItIsUsed) {
    const auto bytes = BfuBytes(3);
    auto first = SharedImageOf(bytes);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->PageCount(), 3u);
    EXPECT_EQ(first->Version, 0x05020014u);
    EXPECT_EQ(SharedImageOf(bytes), first);

    // Equal bytes held elsewhere are another file's: their own image.
    const auto copy = std::make_shared<const std::string>(*bytes);
    EXPECT_NE(SharedImageOf(copy), first);

    // Once nobody uses it, the image is let go and read again when asked.
    first.reset();
    auto again = SharedImageOf(bytes);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->PageCount(), 3u);
}

TEST(SharedImageTest, BytesWithoutAnImageShareNothing) {
    EXPECT_EQ(SharedImageOf(nullptr), nullptr);
    EXPECT_EQ(SharedImageOf(std::make_shared<const std::string>("not a firmware file")), nullptr);
    EXPECT_EQ(SharedImageOf(BfuBytes(0)), nullptr);
}

}  // namespace
}  // namespace ostrel
