/*
 * Checks the exact bytes BfuWriter emits for a header and two records, and that an image written
 * by MakeBfu loads back through LoadBinary with the same version, page addresses and page data.
 * Neither test looks at a file's last four bytes.
 */
#include "firmware/BfuWriter.h"

#include <gtest/gtest.h>

#include <vector>

#include "FirmwareFixtures.h"
#include "platform/ScriptedPrompter.h"

namespace ostrel {
namespace {

using fwtest::LoadBytes;
using fwtest::PageAddresses;
using Bytes = std::vector<uint8_t>;

TEST(BfuWriter, RecordLayoutAndScrambling) {
    // The last header field is given as 99, but the expected bytes hold 2, the number of records
    // actually added.
    BfuWriter writer({BFU_MAGIC, BINFILE_HEADER_LENGTH, 0x01020304, 1, 0x400, 0x7FF, 99});
    const uint8_t payload[2] = {0x00, 0xFF};
    writer.AddRecord(REC_SCRAMBLED, 0x00000400, payload, 2);
    writer.AddRecord(REC_PLAIN, 0xAABBCCDD, payload, 2);
    const Bytes file = writer.Bytes();
    // Each record is a two-byte type, a four-byte address and a four-byte length, all big-endian,
    // then the payload; only the scrambled record's payload differs from the input 00 FF.
    const Bytes expected =
        {
            0x8B, 0x6D, 0xAB, 0xE6, 0x00, 0x00, 0x00, 0x14, 0x01, 0x02, 0x03, 0x04,
            0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x07, 0xFF,
            0x00, 0x00, 0x00, 0x02,  // the records actually written, not 99
            0x00, 0x0C, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x02, 0x5A, 0xA5,  //
            0x00, 0x08, 0xAA, 0xBB, 0xCC, 0xDD, 0x00, 0x00, 0x00, 0x02, 0x00, 0xFF,
        };
    ASSERT_EQ(file.size(), expected.size() + 4);
    EXPECT_EQ(Bytes(file.begin(), file.end() - 4), expected);
    EXPECT_EQ(writer.RecordCount(), 2u);
}

TEST(BfuWriter, DistributedFormRoundTrips) {
    ScriptedPrompter prompter;
    CFirmware image(prompter);
    image.Version = 0x05020011;
    std::vector<uint8_t> data(5000);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i * 7);
    }
    ASSERT_TRUE(image.AddData(0xFFFFF000, data.data(), 3000));  // wraps past zero
    ASSERT_TRUE(image.AddData(0x20100, data.data(), 5000));

    const Bytes file = MakeBfu(image, 0);
    // Each page record is 1034 bytes: a 10-byte record head plus a 1024-byte page. These two
    // placements cover nine pages, so the file is 28 + 9306 + 4 = 9338 bytes.
    EXPECT_EQ(file.size(), 28 + 1034 * image.PageCount() + 4);

    CFirmware copy(prompter);
    ASSERT_TRUE(LoadBytes(copy, file));
    EXPECT_EQ(copy.Version, image.Version);
    ASSERT_EQ(PageAddresses(copy), PageAddresses(image));
    auto page = image.Pages().begin();
    for (const CBinBlock& loaded : copy.Pages()) {
        EXPECT_EQ(loaded.Data, page->Data) << std::hex << loaded.Address;
        ++page;
    }
    EXPECT_TRUE(prompter.Messages().empty());
}

}  // namespace
}  // namespace ostrel
