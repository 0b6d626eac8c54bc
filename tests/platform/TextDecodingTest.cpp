/*
 * Tests reading and writing configuration text. DecodeFileText turns file bytes into UTF-8 and
 * records whether they were UTF-8 (with or without a byte order mark) or Windows-1252.
 * EncodeFileText writes text back in the form that was recorded. UTF-16 is refused with a message
 * naming the file, and DecodeExternalText is the variant that cannot fail.
 */
#include "platform/TextDecoding.h"

#include <gtest/gtest.h>

#include <string>

namespace ostrel {
namespace {

struct FileCase {
    const char* Name;
    std::string Bytes;
    std::string Text;
    TextEncoding Encoding;
    bool ByteOrderMark;
};

class DecodeFileTextTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(DecodeFileTextTest, DecodesToUtf8AndRemembersTheEncoding) {
    const FileCase& c = GetParam();
    FileText decoded;
    std::string error;
    ASSERT_TRUE(DecodeFileText(c.Bytes, "f.ini", decoded, error)) << error;
    EXPECT_EQ(decoded.Text, c.Text);
    EXPECT_EQ(decoded.Encoding, c.Encoding);
    EXPECT_EQ(decoded.ByteOrderMark, c.ByteOrderMark);
    std::string again;
    // Encoding with the decoded FileText as its template must reproduce the original bytes, mark
    // included.
    ASSERT_TRUE(EncodeFileText(decoded.Text, decoded, again));
    EXPECT_EQ(again, c.Bytes) << "a rewritten file keeps its encoding";
}

// Bytes that are not valid UTF-8, even a sequence cut off at the end, are read as Windows-1252
// with one character per byte; empty input counts as UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Files, DecodeFileTextTest,
    ::testing::Values(
        FileCase{"Ascii", "Name=Lab 1\r\n", "Name=Lab 1\r\n", TextEncoding::Utf8, false},
        FileCase{"Utf8", "Name=M\xC3\xBCller\n", "Name=M\xC3\xBCller\n", TextEncoding::Utf8, false},
        FileCase{"Utf8WithMark",
                 "\xEF\xBB\xBF"
                 "10.0.0.1\n",
                 "10.0.0.1\n", TextEncoding::Utf8, true},
        FileCase{"Latin1Umlaut", "Name=M\xFCller\n", "Name=M\xC3\xBCller\n",
                 TextEncoding::Windows1252, false},
        FileCase{"Windows1252Euro", "Price=\x80 5", "Price=\xE2\x82\xAC 5",
                 TextEncoding::Windows1252, false},
        FileCase{"NoBreakSpace", "10.0.0.1\xA0\n", "10.0.0.1\xC2\xA0\n", TextEncoding::Windows1252,
                 false},
        FileCase{"CutUtf8IsAnsi", "A\xC3", "A\xC3\x83", TextEncoding::Windows1252, false},
        FileCase{"Empty", "", "", TextEncoding::Utf8, false}),
    [](const ::testing::TestParamInfo<FileCase>& info) { return std::string(info.param.Name); });

TEST(DecodeFileTextTest, RefusesUtf16WithOrWithoutMark) {
    // The first two carry a byte order mark, one in each byte order; the last two have none and
    // are recognised by their zero bytes.
    for (const std::string& bytes :
         {std::string("\xFF\xFEN\0a\0", 6), std::string("\xFE\xFF\0N\0a", 6),
          std::string("N\0a\0m\0", 6), std::string("\0N\0a", 4)}) {
        FileText decoded;
        std::string error;
        EXPECT_FALSE(DecodeFileText(bytes, "/tmp/unit.ini", decoded, error));
        EXPECT_EQ(error, "/tmp/unit.ini is saved as UTF-16; save it as UTF-8 or ANSI");
    }
}

TEST(DecodeFileTextTest, AnAnsiTextThatWouldReadAsUtf8IsWrittenAsUtf8) {
    FileText like;
    like.Encoding = TextEncoding::Windows1252;
    std::string bytes;
    // In Windows-1252 these two characters would form a valid UTF-8 sequence and read back as
    // different text, so the encoder writes UTF-8 and the decode returns the same text.
    ASSERT_TRUE(EncodeFileText("\xC3\x83\xC2\xA9", like, bytes));  // "Ã©"
    FileText again;
    std::string error;
    ASSERT_TRUE(DecodeFileText(bytes, "f", again, error));
    EXPECT_EQ(again.Text, "\xC3\x83\xC2\xA9");
    // Text with no such ambiguity is written as single-byte Windows-1252, overwriting the earlier
    // output.
    ASSERT_TRUE(EncodeFileText("M\xC3\xBCller", like, bytes));
    EXPECT_EQ(bytes, "M\xFCller");
}

TEST(DecodeFileTextTest, AnsiFileRefusesACharacterItCannotHold) {
    FileText like;
    like.Encoding = TextEncoding::Windows1252;
    std::string bytes = "kept";
    EXPECT_FALSE(EncodeFileText("\xE2\x9C\x93", like, bytes));  // a check mark
    // A failed encode leaves the output string exactly as it was.
    EXPECT_EQ(bytes, "kept");
}

TEST(DecodeExternalTextTest, KeepsUtf8AndReadsOtherBytesAsWindows1252) {
    EXPECT_EQ(DecodeExternalText("M\xC3\xBCller"), "M\xC3\xBCller");
    EXPECT_EQ(DecodeExternalText("M\xFCller"), "M\xC3\xBCller");
    // Any byte that is not part of valid UTF-8 still maps to one character, so this call has no
    // failure case.
    EXPECT_EQ(DecodeExternalText("\xFF"), "\xC3\xBF");
    EXPECT_EQ(DecodeExternalText(""), "");
}

}  // namespace
}  // namespace ostrel
