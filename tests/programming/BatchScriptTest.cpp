/*
 * Checks how batch scripts are taken apart, read from bytes or files, and matched to firmware
 * files. It covers splitting a script line into a remark or an appliance line with address and
 * password, trimming white space, turning raw bytes or a file into lines or refusing them with a
 * message, and picking a firmware file from a version and model string. Table tests loop over
 * their cases under SCOPED_TRACE so that a failure names its input. The byte cases form a
 * value-parameterized suite named per case. File reading works in a folder under the temporary
 * directory named by process id.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "programming/BatchFirmwareTable.h"
#include "programming/BatchScript.h"

namespace ostrel {
namespace {

using namespace std::string_literals;

// One expected split: whether the line counts as an appliance, the trimmed text, and the first and
// second words as address and password.
struct LineCase {
    const char* line;
    bool appliance;
    const char* text;
    const char* address;
    const char* password;
};

// The cases show that a trimmed line starting with a digit is an appliance line, while words and
// '#' lines are remarks. The address is not checked for form: "10 green bottles" gives address
// "10" and password "green". Words after the second are dropped, and inner white space stays in
// Text.
TEST(BatchScript, LinesSplitIntoRemarksAddressesAndPasswords) {
    const std::vector<LineCase> cases = {
        {"Upgrade of the lab appliances", false, "Upgrade of the lab appliances", "", ""},
        {"  \t heading with blanks around \r", false, "heading with blanks around", "", ""},
        {"", false, "", "", ""},
        {" \t\r", false, "", "", ""},
        {"# 192.168.1.50", false, "# 192.168.1.50", "", ""},
        {"192.168.1.50", true, "192.168.1.50", "192.168.1.50", ""},
        {"192.168.1.50 secret", true, "192.168.1.50 secret", "192.168.1.50", "secret"},
        {"  192.168.1.50   \t secret  ", true, "192.168.1.50   \t secret", "192.168.1.50",
         "secret"},
        {"192.168.1.50 secret and more words", true, "192.168.1.50 secret and more words",
         "192.168.1.50", "secret"},
        // Tabs separate as blanks do.
        {"192.168.1.50\tsecret", true, "192.168.1.50\tsecret", "192.168.1.50", "secret"},
        {"192.168.1.50\t \tsecret\tmore", true, "192.168.1.50\t \tsecret\tmore", "192.168.1.50",
         "secret"},
        {"192.168.1.50 pass\tword more", true, "192.168.1.50 pass\tword more", "192.168.1.50",
         "pass"},
        {"10 green bottles", true, "10 green bottles", "10", "green"},
    };
    for (const auto& c : cases) {
        // Names the input line in any failure reported inside the loop.
        SCOPED_TRACE(c.line);
        BatchLine parsed = ParseBatchLine(c.line);
        EXPECT_EQ(parsed.IsAppliance, c.appliance);
        EXPECT_EQ(parsed.Text, c.text);
        EXPECT_EQ(parsed.Address, c.address);
        EXPECT_EQ(parsed.Password, c.password);
    }
}

TEST(BatchScript, TrimRemovesEveryKindOfWhiteSpace) {
    // Vertical tab, form feed, CR and LF count as white space as well as blank and tab; an
    // all-blank input gives the empty string.
    EXPECT_EQ(TrimWhiteSpace(" \t\v\f\r\nword word\r\n\t "), "word word");
    EXPECT_EQ(TrimWhiteSpace("\t \r\n"), "");
    EXPECT_EQ(TrimWhiteSpace("x"), "x");
}

// One byte input for SplitBatchScript; its name becomes the test name through ReadCaseName, so it
// must be letters and digits only.
struct ReadCase {
    const char* name;
    std::string bytes;
    BatchScriptRead result;
    std::vector<std::string> lines;  // when read
    std::string error;               // when refused
};

std::string ReadCaseName(const ::testing::TestParamInfo<ReadCase>& info) {
    return info.param.name;
}

class BatchScriptReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(BatchScriptReadTest, DecodesAndRefusesWhatIsNotAScript) {
    const ReadCase& c = GetParam();
    // Lines starts non-empty so the test proves SplitBatchScript replaces it rather than appends,
    // and leaves it empty on refusal. Error starts empty so a read must not set it.
    std::vector<std::string> lines{"left over"};
    std::string error;
    EXPECT_EQ(SplitBatchScript(c.bytes, "script.txt", lines, error), c.result);
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(error, c.error);
}

// A line of exactly the limit is still read (LongestLine), while one byte more is refused
// (LineTooLong).
const std::string LONGEST_LINE(MOST_BATCH_LINE_BYTES, 'x');

INSTANTIATE_TEST_SUITE_P(
    Scripts, BatchScriptReadTest,
    ::testing::Values(
        ReadCase{"Lines",
                 "a\n192.168.1.50 pw\r\n\nlast",
                 BatchScriptRead::Read,
                 {"a", "192.168.1.50 pw", "", "last"},
                 ""},
        ReadCase{"Empty", "", BatchScriptRead::Read, {}, ""},
        // The byte-order mark is not part of the first line, so an appliance
        // there stays an appliance line.
        ReadCase{"Utf8ByteOrderMark",
                 "\xEF\xBB\xBF"
                 "192.168.1.50\n",
                 BatchScriptRead::Read,
                 {"192.168.1.50"},
                 ""},
        ReadCase{"Utf8", "B\xC3\xBCro\n", BatchScriptRead::Read, {"B\xC3\xBCro"}, ""},
        ReadCase{"Windows1252", "B\xFCro\n", BatchScriptRead::Read, {"B\xC3\xBCro"}, ""},
        ReadCase{"Utf16",
                 "\xFF\xFE"
                 "1\0"
                 "9\0"s,
                 BatchScriptRead::Refused,
                 {},
                 "script.txt is saved as UTF-16; save it as UTF-8 or ANSI"},
        ReadCase{"Utf16WithoutMark",
                 "1\0"
                 "9\0"
                 "2\0"s,
                 BatchScriptRead::Refused,
                 {},
                 "script.txt is saved as UTF-16; save it as UTF-8 or ANSI"},
        ReadCase{"NulByte",
                 "remark\n192.168.1.50\nx\0y\n192.168.1.51\n"s,
                 BatchScriptRead::Refused,
                 {},
                 "line 3 is not text: is this a batch script?"},
        ReadCase{"LongestLine", LONGEST_LINE + "\r\n", BatchScriptRead::Read, {LONGEST_LINE}, ""},
        ReadCase{"LineTooLong",
                 "ok\n" + LONGEST_LINE + "y\n\0"s,
                 BatchScriptRead::Refused,
                 {},
                 "line 2 is not text: is this a batch script?"}),
    ReadCaseName);

TEST(BatchScriptRead, RandomBytesAreRefusedNamingTheFirstBadLine) {
    // A fixed seed makes the bytes, and so the expected line number, the same on every run.
    std::mt19937 random(7);
    std::string bytes(64 * 1024, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(random() & 0xFF);
    }
    // With the first two bytes set to digits, the refusal is the "not text" one rather than the
    // UTF-16 message.
    bytes[0] = '1';  // not a UTF-16 start
    bytes[1] = '2';
    // Random bytes have a NUL long before a line could grow too long.
    const size_t nul = bytes.find('\0');
    // Guards the expectation below: if the first NUL came after the limit, the over-long line
    // would be named instead.
    ASSERT_LT(nul, MOST_BATCH_LINE_BYTES);
    const auto line = 1 + std::count(bytes.begin(), bytes.begin() + static_cast<long>(nul), '\n');
    std::vector<std::string> lines;
    std::string error;
    EXPECT_EQ(SplitBatchScript(bytes, "script.txt", lines, error), BatchScriptRead::Refused);
    EXPECT_EQ(error, "line " + std::to_string(line) + " is not text: is this a batch script?");
    EXPECT_TRUE(lines.empty());
}

TEST(BatchScriptRead, FilesAreReadOrRefusedBeforeAnyLineIsUsed) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("ostrel-batch-script-" + std::to_string(::getpid()));
    // The process id in the folder name keeps test processes running at once apart.
    std::filesystem::create_directories(folder);
    const auto script = folder / "script.txt";
    {
        // The byte-order mark is dropped by LoadBatchScript, so the only line is the address and
        // password.
        std::ofstream(script, std::ios::binary) << "\xEF\xBB\xBF"
                                                   "192.168.1.50 pw\n";
    }
    std::vector<std::string> lines;
    std::string error;
    EXPECT_EQ(LoadBatchScript(script.string(), lines, error), BatchScriptRead::Read);
    EXPECT_EQ(lines, std::vector<std::string>{"192.168.1.50 pw"});

    // Read in pieces: a line of the longest length across a piece's end
    // stays a line; the first bad line ends the reading.
    const std::string longest(MOST_BATCH_LINE_BYTES, 'x');
    std::string text;
    // Builds just over 200000 bytes of longest lines, each followed by CRLF, so the file is read
    // across several pieces.
    while (text.size() < 200000) {
        text += longest + "\r\n";
    }
    { std::ofstream(script, std::ios::binary) << text; }
    EXPECT_EQ(LoadBatchScript(script.string(), lines, error), BatchScriptRead::Read);
    // Every line is MOST_BATCH_LINE_BYTES + 2 bytes and text holds whole lines only, so the
    // division gives the line count exactly; lines is replaced, not added to.
    EXPECT_EQ(lines.size(), text.size() / (MOST_BATCH_LINE_BYTES + 2));
    {
        std::ofstream out(script, std::ios::binary);
        // Appends a longest line plus 'y', one byte too long, and then 1 MiB of NULs; the error
        // must name the over-long line, count + 1, not a later NUL line.
        out << text << longest << "y\r\n" << std::string(1 << 20, '\0');
    }
    EXPECT_EQ(LoadBatchScript(script.string(), lines, error), BatchScriptRead::Refused);
    EXPECT_EQ(error, "line " + std::to_string(text.size() / (MOST_BATCH_LINE_BYTES + 2) + 1) +
                         " is not text: is this a batch script?");

    // Larger than any script: refused by its size, without reading it.
    std::filesystem::resize_file(script, MOST_BATCH_SCRIPT_BYTES + 1);
    // resize_file pads with zero bytes, yet the error is about size; lines, filled by the previous
    // read, must come back empty.
    EXPECT_EQ(LoadBatchScript(script.string(), lines, error), BatchScriptRead::Refused);
    EXPECT_EQ(error, "'" + script.string() + "' is larger than 16 MiB: is this a batch script?");
    EXPECT_TRUE(lines.empty());

    // A missing file, a directory and an empty path all give Unreadable, not Refused.
    EXPECT_EQ(LoadBatchScript((folder / "absent.txt").string(), lines, error),
              BatchScriptRead::Unreadable);
    EXPECT_EQ(LoadBatchScript(folder.string(), lines, error), BatchScriptRead::Unreadable);
    EXPECT_EQ(LoadBatchScript("", lines, error), BatchScriptRead::Unreadable);
    std::filesystem::remove_all(folder);
}

// One expected lookup; the file is relative to the firmware folder.
struct TableCase {
    const char* version;
    const char* model;
    const char* file;  // "" for no file
};

// The cases show that major.minor picks the folder (3.1 and 5.1 have their own oem files, other
// minors share x_0). "Core1" with that exact case picks _C1, while "core1" gives _C0. Majors 0 and
// 7 have no file, and a version needs at least "major.minor". The model's family is not checked:
// 5.2 on an OstrelCT1 still gives the OstrelCXM file.
TEST(BatchFirmwareTable, FileByMajorMinorAndCore) {
    const std::vector<TableCase> cases = {
        {"1.0.0.1", "OstrelCT1", "v1_0/ZELKOnOstrelCT1.bfu"},
        {"1.9", "OstrelCT1 Core1", "v1_0/ZELKOnOstrelCT1.bfu"},
        {"2.4.0.0", "", "v2_0/ZELK2OnOstrelCT1.bfu"},
        {"3.1.0.4", "", "v3_1/QUOROnOstrelCT1oem.bfu"},
        {"3.2.0.0", "", "v3_0/QUOROnOstrelCT1.bfu"},
        {"3.0.0.0", "", "v3_0/QUOROnOstrelCT1.bfu"},
        {"4.0.1.2", "OstrelCX Core1", "v4_0/OstrelCXT_C1.bfu"},
        {"4.0.1.2", "OstrelCX", "v4_0/OstrelCXT_C0.bfu"},
        {"5.1.0.0", "OstrelCX (Core1)", "v5_1/OstrelCXMoem_C1.bfu"},
        {"5.1.0.0", "OstrelCX core1", "v5_1/OstrelCXMoem_C0.bfu"},
        {"5.0.2.1", "OstrelCX Core1 rev 2", "v5_0/OstrelCXM_C1.bfu"},
        {"5.0.2.1", "OstrelCX", "v5_0/OstrelCXM_C0.bfu"},
        {"5.2.0.17", "OstrelCT1 Appliance", "v5_0/OstrelCXM_C0.bfu"},
        {"6.3.0.0", "OstrelCM2 Core1", "v6_0/OstrelCM2_C1.bfu"},
        {"6.3.0.0", "OstrelCM2", "v6_0/OstrelCM2_C0.bfu"},
        {"7.0.0.0", "OstrelCX", ""},
        {"0.9.0.0", "OstrelCX", ""},
        {"5", "OstrelCX", ""},
        {"5.", "OstrelCX", ""},
        {"", "OstrelCX", ""},
        {"Unknown", "OstrelCX", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " / " + c.model);
        auto file = BatchFirmwareFile(c.version, c.model);
        if (*c.file == '\0') {
            EXPECT_FALSE(file.has_value());
        } else {
            ASSERT_TRUE(file.has_value());
            // generic_string gives forward slashes on every platform, matching the expected text.
            EXPECT_EQ(file->generic_string(), c.file);
        }
    }
}

}  // namespace
}  // namespace ostrel
