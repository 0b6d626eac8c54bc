/*
 * Checks the frame codec against literal bytes: the command numbers and their acknowledgement and
 * refusal codes, a request header followed by a body, parsing a header-only reply and a cut one,
 * and the three tagged field shapes.
 */
#include "link/Frame.h"

#include <gtest/gtest.h>

#include <vector>

namespace ostrel {
namespace {

// Copies the Length bytes written so far, starting at Data.
std::vector<uint8_t> Contents(const CDataStream& s) {
    return {s.Data(), s.Data() + s.Length()};
}

TEST(Frame, CommandTableCodes) {
    EXPECT_EQ(FRAME_MAGIC, 1521056734u);
    EXPECT_EQ(CMD_LOGIN, 1);
    EXPECT_EQ(CMD_GET_CONFIG, 2);
    EXPECT_EQ(CMD_SET_CONFIG, 3);
    EXPECT_EQ(CMD_RESTART, 4);
    EXPECT_EQ(CMD_FACTORY_DEFAULTS, 5);
    EXPECT_EQ(CMD_BOOT_LOADER, 6);
    EXPECT_EQ(CMD_ERASE_FLASH, 7);
    EXPECT_EQ(CMD_WRITE_BLOCK, 8);
    EXPECT_EQ(CMD_VALIDATE, 9);
    EXPECT_EQ(CMD_GET_STATUS, 11);
    EXPECT_EQ(CMD_RECOVERY_BROADCAST, 13);
    // 0x800B for command 11 and 0x9003 for command 3: an acknowledgement has the high nibble 8, a
    // refusal 9, and the low bits keep the command.
    EXPECT_EQ(AckCode(CMD_GET_STATUS), 0x800B);
    EXPECT_EQ(NakCode(CMD_SET_CONFIG), 0x9003);
}

TEST(Frame, RequestHeaderBytes) {
    CDataStream s(FRAME_CAPACITY);
    PutFrameHeader(s, CMD_ERASE_FLASH, 0x01020304);
    s.PutU32(0x00010000);
    s.PutU32(0x0001FFFF);
    // The header is the magic, the big-endian code 0x0007 and the session; the erase's two
    // addresses follow.
    EXPECT_EQ(Contents(s),
              (std::vector<uint8_t>{0x5A, 0xA9, 0x7B, 0xDE, 0x00, 0x07, 0x01, 0x02, 0x03, 0x04,
                                    0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0xFF, 0xFF}));
}

TEST(Frame, HeaderOnlyReplyParsesToTheEnd) {
    const uint8_t reply[] = {0x5A, 0xA9, 0x7B, 0xDE, 0x80, 0x0B, 0x00, 0x00, 0x00, 0x2A};
    CDataStream s(sizeof reply, reply);
    FrameHeader header;
    ASSERT_TRUE(GetFrameHeader(s, header));
    EXPECT_EQ(header.magic, FRAME_MAGIC);
    EXPECT_EQ(header.code, 0x800B);
    EXPECT_EQ(header.sessionId, 42u);
    EXPECT_EQ(s.ReadPosition(), 10);
    EXPECT_EQ(s.ReadPosition(), s.Length());

    // Nine bytes lack the last session byte, so the header cannot be read.
    CDataStream cut(9, reply);
    EXPECT_FALSE(GetFrameHeader(cut, header));
}

TEST(Frame, TaggedFieldShapes) {
    CDataStream s(64);
    PutTagU16(s, 31, 80);
    PutTagU32(s, 3, 0xC0A80105);
    PutTagText(s, 2, "3.1");
    // Each field is a 16-bit tag and its value; text has a 16-bit length and then its characters,
    // with no terminator.
    EXPECT_EQ(Contents(s),
              (std::vector<uint8_t>{0x00, 0x1F, 0x00, 0x50, 0x00, 0x03, 0xC0, 0xA8, 0x01, 0x05,
                                    0x00, 0x02, 0x00, 0x03, '3', '.', '1'}));
}

}  // namespace
}  // namespace ostrel
