// ostrel-bfu, run as the program it is: pack, then info and LoadFile.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "BfuToolRun.h"
#include "FirmwareFixtures.h"
#include "firmware/BfuWriter.h"
#include "firmware/Firmware.h"
#include "platform/ScriptedPrompter.h"
#include "support/ChildProcess.h"

namespace ostrel {
namespace {

using fwtest::PageAddresses;
using fwtest::TempFolder;
using fwtest::Tool;
using fwtest::ToolRun;
using ::testing::HasSubstr;
using ::testing::Not;
using Addresses = std::vector<uint32_t>;

// The words of `text`, split at spaces.
std::vector<std::string> Words(const std::string& text) {
    // Splitting on any whitespace turns an empty string into no arguments at all.
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

class BfuTool : public ::testing::Test {
  protected:
    void WriteText(const std::filesystem::path& path, const std::string& text) {
        // The temporary ofstream writes the text and closes at the end of the statement, before
        // any tool reads the file.
        std::ofstream(path) << text;
    }

    TempFolder folder;
    ScriptedPrompter prompter;
    CFirmware image{prompter};
};

TEST_F(BfuTool, HelpDocumentsBothCommands) {
    const ToolRun run = Tool({"--help"});
    // --help exits with status 0.
    EXPECT_EQ(run.status, 0);
    EXPECT_THAT(run.output, HasSubstr("ostrel-bfu pack --version A.B.C.D [--family 0|1] "
                                      "INPUT[@ADDRESS]... -o OUT.bfu"));
    EXPECT_THAT(run.output, HasSubstr("ostrel-bfu info FILE.bfu"));
}

TEST_F(BfuTool, RawBinaryRoundTrips) {
    std::vector<uint8_t> raw(3000);
    for (size_t i = 0; i < raw.size(); ++i) {
        raw[i] = static_cast<uint8_t>(i % 251);
    }
    ASSERT_TRUE(WriteFileBytes(folder / "app.bin", raw));
    const auto out = folder / "app.bfu";

    // One raw input placed at 0x10000 with family flag 1.
    const ToolRun pack = Tool({"pack", "--version", "3.1.0.5", "--family", "1",
                               (folder / "app.bin").string() + "@0x10000", "-o", out.string()});
    ASSERT_EQ(pack.status, 0) << pack.output;
    // 3000 bytes fill three 1024-byte pages. Each page is packed as a 10-byte record header plus
    // 1024 bytes, so the file is 28 + 3 * 1034 + 4 = 3134 bytes.
    EXPECT_EQ(std::filesystem::file_size(out), 28u + 1034u * 3 + 4);

    const ToolRun info = Tool({"info", out.string()});
    EXPECT_EQ(info.status, 0) << info.output;
    // The end address 0x00010BFF is 0x10000 + 3 * 1024 - 1, so the range covers the whole padded
    // pages and not only the 3000 input bytes.
    for (const char* line : {
             "Version:       3.1.0.5 (0x03010005)\n",
             "Family flag:   1\n",
             "Records:       3\n",
             "First address: 0x00010000\n",
             "End address:   0x00010BFF\n",
             "Pages:         3\n",
             "Layout kind:   2 LAYOUT_AT_64K: Tavrolin application image of the CT1 family\n",
             "CRC:           holds",
         }) {
        EXPECT_THAT(info.output, HasSubstr(line));
    }

    ASSERT_NE(image.LoadFile(out.string()), 0);
    EXPECT_EQ(image.Version, 0x03010005u);
    ASSERT_EQ(PageAddresses(image), (Addresses{0x10000, 0x10400, 0x10800}));
    const CBinBlock& last = *image.TailPage();
    // Input byte 2999 lands at 2999 - 2048 = 951 in the third page, and the bytes from 952 onward
    // are 0xFF fill.
    EXPECT_EQ(last.Data[3000 - 2048 - 1], raw[2999]);
    EXPECT_EQ(last.Data[3000 - 2048], 0xFF);
    // LoadFile shows no message for the packed file.
    EXPECT_TRUE(prompter.Messages().empty());
}

TEST_F(BfuTool, IntelHexRoundTripsAndLaterInputsWin) {
    // Four bytes at 0xFFFFFFFC and the start of page 0x10000000.
    WriteText(folder / "loader.hex",
              ":02000004FFFFFC\n"
              ":04FFFC001122334457\n"
              ":020000041000EA\n"
              ":0100000055AA\n"
              ":00000001FF\n");
    // The next argument places this one byte at 0xFFFFFFFD, inside the four bytes the hex file
    // puts at 0xFFFFFFFC.
    ASSERT_TRUE(WriteFileBytes(folder / "patch.bin", {0x99}));
    const auto out = folder / "loader.bfu";

    const ToolRun pack =
        Tool({"pack", "--version", "4.0.0.3", (folder / "loader.hex").string(),
              (folder / "patch.bin").string() + "@0xFFFFFFFD", "-o", out.string()});
    ASSERT_EQ(pack.status, 0) << pack.output;

    const ToolRun info = Tool({"info", out.string()});
    EXPECT_EQ(info.status, 0) << info.output;
    // Without --family the flag is 0.
    EXPECT_THAT(info.output, HasSubstr("Family flag:   0\n"));
    EXPECT_THAT(info.output, HasSubstr("First address: 0x10000000\n"));
    EXPECT_THAT(info.output, HasSubstr("End address:   0xFFFFFFFF\n"));
    EXPECT_THAT(info.output, HasSubstr("Layout kind:   3 LAYOUT_TOP_PAGE: boot loader image"));

    ASSERT_NE(image.LoadFile(out.string()), 0);
    EXPECT_EQ(image.Version, 0x04000003u);
    // The pages are 0x10000000 and the top page 0xFFFFFC00, which ends at 0xFFFFFFFF.
    ASSERT_EQ(PageAddresses(image), (Addresses{0x10000000, 0xFFFFFC00}));
    EXPECT_EQ(image.HeadPage()->Data[0], 0x55);
    const auto& top = image.TailPage()->Data;
    EXPECT_EQ(std::vector<uint8_t>(top.end() - 4, top.end()),
              (std::vector<uint8_t>{0x11, 0x99, 0x33, 0x44}));
}

TEST_F(BfuTool, InfoFailsOnABadFile) {
    // An image with no pages still yields a file whose CRC holds.
    std::vector<uint8_t> file = MakeBfu(image, 0);  // empty image, CRC right
    const auto empty = folder / "empty.bfu";
    ASSERT_TRUE(WriteFileBytes(empty, file));
    ToolRun info = Tool({"info", empty.string()});
    // info exits 1 for this file even though its CRC line says holds.
    EXPECT_EQ(info.status, 1);
    EXPECT_THAT(info.output, HasSubstr("CRC:           holds"));

    // Flipping a header bit breaks the CRC. info then reports the bad file, marks the CRC BAD and
    // adds a why line carrying the load's reason.
    file[10] ^= 0x40;
    const auto damaged = folder / "damaged.bfu";
    ASSERT_TRUE(WriteFileBytes(damaged, file));
    info = Tool({"info", damaged.string()});
    EXPECT_EQ(info.status, 1);
    EXPECT_THAT(info.output, HasSubstr("ostrel-bfu: Fatal Error: Bad file\n"));
    EXPECT_THAT(info.output, HasSubstr("CRC:           BAD"));

    EXPECT_THAT(info.output, HasSubstr("ostrel-bfu: why: CRC mismatch: the file says 0x"));

    info = Tool({"info", (folder / "absent.bfu").string()});
    EXPECT_EQ(info.status, 1);
    // A missing file is named in the complaint with the reason no such file.
    EXPECT_THAT(info.output, HasSubstr("absent.bfu': no such file"));
}

TEST_F(BfuTool, InfoNamesTheBrokenRecord) {
    BfuWriter writer({});
    const uint8_t byte = 0;
    writer.AddRecord(REC_PLAIN, 0x400, &byte, 1);
    // The first record is sound and type 9 is unknown, so the reason names record 2 at offset 28 +
    // 10 + 1 = 39.
    writer.AddRecord(9, 0x800, &byte, 1);
    const auto path = folder / "typed.bfu";
    ASSERT_TRUE(WriteFileBytes(path, writer.Bytes()));
    const ToolRun info = Tool({"info", path.string()});
    EXPECT_EQ(info.status, 1);
    EXPECT_THAT(info.output, HasSubstr("ostrel-bfu: Fatal Error: Bad file\n"));
    EXPECT_THAT(info.output,
                HasSubstr("ostrel-bfu: why: record 2 of 2 at offset 39: unknown record type 9"));
}

// Folders, named pipes and devices are refused at once: a pipe must not keep
// the tool waiting for a writer, a folder must not pass for a huge file.
TEST_F(BfuTool, OnlyRegularFilesAreRead) {
    const auto pipe = folder / "pipe.bfu";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::filesystem::create_directory(folder / "dir.bfu");
    ASSERT_TRUE(WriteFileBytes(folder / "raw.bin", {1, 2, 3}));
    struct Case {
        std::vector<std::string> arguments;
        std::string complaint;
    };
    const std::string raw = (folder / "raw.bin").string();
    // Both info and pack refuse anything but a regular file with status 1, for inputs with or
    // without an address and for the output.
    const std::vector<Case> cases = {
        {{"info", pipe.string()}, "pipe.bfu': not a regular file: a named pipe"},
        {{"info", (folder / "dir.bfu").string()}, "dir.bfu': not a regular file: a folder"},
        {{"info", "/dev/zero"}, "'/dev/zero': not a regular file: a device"},
        {{"pack", "--version", "1.0.0.0", pipe.string() + "@0", "-o", (folder / "o.bfu").string()},
         "cannot read '" + pipe.string() + "': not a regular file: a named pipe"},
        {{"pack", "--version", "1.0.0.0", pipe.string(), "-o", (folder / "o.bfu").string()},
         "cannot read '" + pipe.string() + "': not a regular file: a named pipe"},
        {{"pack", "--version", "1.0.0.0", raw + "@0", "-o", pipe.string()},
         "cannot write '" + pipe.string() + "': not a regular file: a named pipe"},
        {{"pack", "--version", "1.0.0.0", raw + "@0", "-o", (folder / "dir.bfu").string()},
         "dir.bfu': not a regular file: a folder"},
    };
    for (const Case& c : cases) {
        const ToolRun run = Tool(c.arguments);
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_THAT(run.output, HasSubstr(c.complaint));
        EXPECT_THAT(run.output, Not(HasSubstr("9223372036854775807")));
    }
    // The pipe given as the output is still a pipe afterwards, so pack did not replace it.
    EXPECT_TRUE(std::filesystem::is_fifo(pipe));
}

struct Misuse {
    const char* name;
    const char* arguments;
    // 2 for a wrong command line and 1 for a failure with the files named.
    int status;
    const char* complaint;
};

// Failure messages and --gtest_list_tests show the case by its name.
void PrintTo(const Misuse& c, std::ostream* os) {
    *os << c.name;
}

class BfuToolRefuses : public BfuTool, public ::testing::WithParamInterface<Misuse> {};

TEST_P(BfuToolRefuses, WithAComplaint) {
    // Both inputs exist before each case, so a complaint comes from the arguments; the first line
    // of the hex file fails its checksum.
    WriteText(folder / "bad.hex", ":0100000001FF\n:00000001FF\n");
    ASSERT_TRUE(WriteFileBytes(folder / "raw.bin", {1, 2, 3}));
    std::string arguments = GetParam().arguments;
    // Every DIR becomes the temporary folder's path with a trailing separator, so DIRraw.bin names
    // raw.bin inside it.
    for (size_t at; (at = arguments.find("DIR")) != std::string::npos;) {
        arguments.replace(at, 3, (folder / "").string());
    }
    const ToolRun run = Tool(Words(arguments));
    EXPECT_EQ(run.status, GetParam().status) << run.output;
    EXPECT_THAT(run.output, HasSubstr(GetParam().complaint));
}

INSTANTIATE_TEST_SUITE_P(
    Table, BfuToolRefuses,
    ::testing::Values(
        Misuse{"NoCommand", "", 2, "Usage:"},
        Misuse{"UnknownCommand", "make", 2, "unknown command 'make'"},
        Misuse{"NoVersion", "pack DIRraw.bin@0 -o DIRo.bfu", 2, "pack needs --version"},
        Misuse{"ThreePartVersion", "pack --version 1.2.3 DIRraw.bin@0 -o DIRo.bfu", 2,
               "--version wants A.B.C.D"},
        Misuse{"PartTooLarge", "pack --version 1.2.3.256 DIRraw.bin@0 -o DIRo.bfu", 2,
               "--version wants A.B.C.D"},
        Misuse{"FamilyTwo", "pack --version 1.2.3.4 --family 2 DIRraw.bin@0 -o DIRo.bfu", 2,
               "--family wants 0 or 1"},
        Misuse{"NoOutput", "pack --version 1.2.3.4 DIRraw.bin@0", 2, "-o OUT.bfu"},
        Misuse{"BadHex", "pack --version 1.2.3.4 DIRbad.hex -o DIRo.bfu", 1,
               "is not a valid Intel HEX file: line 1 (offset 0): checksum mismatch"},
        Misuse{"MissingInput", "pack --version 1.2.3.4 DIRnone.bin@0x100 -o DIRo.bfu", 1,
               "cannot read"},
        Misuse{"InfoTwoFiles", "info a.bfu b.bfu", 2, "info needs exactly one FILE.bfu"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ostrel
