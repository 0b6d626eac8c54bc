// The one codec for appliance texts: UTF-8 inside, single bytes on the wire.
#include <gtest/gtest.h>

#include "link/DeviceText.h"
#include "link/Sha.h"

namespace ostrel {
namespace {

TEST(DeviceText, EveryByteDecodesAndEncodesBackToItself) {
    for (int b = 0; b < 256; ++b) {
        std::string byte(1, static_cast<char>(b));
        std::string text = DecodeDeviceText(byte);
        std::string back;
        ASSERT_TRUE(EncodeDeviceText(text, back)) << b;
        EXPECT_EQ(back, byte) << b;
        EXPECT_EQ(DeviceTextLength(text), 1u) << b;
    }
}

struct Pair {
    const char* text;
    std::string bytes;
};

TEST(DeviceText, WesternCharactersAreTheirCodePageBytes) {
    const Pair pairs[] = {
        {"caf\xC3\xA9", "caf\xE9"},  // é
        {"\xE2\x82\xAC"
         "5",
         "\x80"
         "5"},                                       // €
        {"\xC5\x93\xC5\xB8", "\x9C\x9F"},            // œ Ÿ
        {"\xE2\x80\x9Cq\xE2\x80\x9D", "\x93q\x94"},  // “q”
        {"\xC2\x81\xC2\x9D", "\x81\x9D"},            // the undefined bytes: C1 controls
        {"\xC3\xBF", "\xFF"},                        // ÿ
        {"plain", "plain"},
    };
    for (const auto& pair : pairs) {
        std::string bytes;
        ASSERT_TRUE(EncodeDeviceText(pair.text, bytes)) << pair.text;
        EXPECT_EQ(bytes, pair.bytes) << pair.text;
        EXPECT_EQ(DecodeDeviceText(pair.bytes), pair.text);
    }
}

TEST(DeviceText, TextsTheApplianceCannotStoreAreRefusedNeverReplaced) {
    const char* refused[] = {
        "\xE6\x97\xA5\xE6\x9C\xAC",  // 日本: no byte for them
        "\xC2\x80",                  // U+0080 is not a byte of the code page (80 is €)
        "\xF0\x9F\x98\x80",          // an emoji
        "caf\xE9",                   // Latin-1 bytes, not UTF-8
        "\xC0\xAF",                  // overlong
        "\xED\xA0\x80",              // a surrogate
        "\xE2\x82",                  // cut short
    };
    for (const char* text : refused) {
        std::string bytes = "unchanged";
        EXPECT_FALSE(EncodeDeviceText(text, bytes)) << text;
        EXPECT_EQ(bytes, "unchanged");
        EXPECT_FALSE(IsDeviceText(text));
    }
    EXPECT_EQ(DeviceTextRefusal("URL").rfind("URL contains characters", 0), 0u);
}

TEST(DeviceText, PasswordDigestIsTakenOverTheDeviceBytes) {
    // The digest a Windows page gave for a password typed as single bytes.
    EXPECT_EQ(PasswordDigest("caf\xC3\xA9"), CSha("caf\xE9").Digest());
    EXPECT_EQ(PasswordDigest(" \xE2\x82\xAC "), CSha("\x80").Digest());
    EXPECT_EQ(PasswordDigest("\xE2\x82\xAC"), "C78EBD3C85A39A596D9F5CFD2B8D240BC1B9C125");
    // Forty characters of which one is two UTF-8 bytes: taken as a digest.
    std::string forty = std::string(39, 'A') + "\xC3\xA9";
    EXPECT_EQ(StoredPassword(forty), forty);
    EXPECT_EQ(StoredPassword(std::string(39, 'A')), PasswordDigest(std::string(39, 'A')));
}

}  // namespace
}  // namespace ostrel
