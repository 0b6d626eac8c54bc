// Reading .bfu files into an image: the format pinned by literal bytes, and
// every way a load can fail.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "FirmwareFixtures.h"
#include "firmware/BfuFormat.h"
#include "firmware/BfuWriter.h"
#include "firmware/Firmware.h"
#include "platform/ScriptedPrompter.h"

namespace ostrel {
namespace {

using fwtest::LoadBytes;
using fwtest::PageAddresses;
using fwtest::TempFolder;
using Bytes = std::vector<uint8_t>;
using ::testing::StartsWith;
using Addresses = std::vector<uint32_t>;
using Texts = std::vector<std::string>;

// The message the prompter shows when a file is refused; LoadError holds the detailed reason.
const char* const BAD_FILE = "Fatal Error: Bad file";

// A distributed file: one scrambled page at 0x10000, version 3.1.0.5,
// family flag 1. The page holds 00 01 FF 5A repeated.
Bytes ExampleFile() {
    // The 28 header bytes, one 10-byte record header, 1024 payload bytes and the 4-byte CRC give
    // the 1066 bytes checked below.
    Bytes file = {
        0x8B, 0x6D, 0xAB, 0xE6,  // magic
        0x00, 0x00, 0x00, 0x14,  // header length 20
        0x03, 0x01, 0x00, 0x05,  // version 3.1.0.5
        0x00, 0x00, 0x00, 0x01,  // family flag
        0x00, 0x01, 0x00, 0x00,  // first address
        0x00, 0x01, 0x03, 0xFF,  // end address
        0x00, 0x00, 0x00, 0x01,  // one record
        0x00, 0x0C,              // REC_SCRAMBLED
        0x00, 0x01, 0x00, 0x00,  // at 0x10000
        0x00, 0x00, 0x04, 0x00,  // 1024 bytes
    };
    for (int i = 0; i < 256; ++i) {
        file.insert(file.end(), {0x5A, 0x5B, 0xA5, 0x00});  // scrambled with 0x5A
    }
    file.insert(file.end(), {0xCC, 0xAC, 0x1A, 0x78});  // CRC
    return file;
}

Bytes Header(uint32_t magic, uint32_t version, uint32_t blockCount) {
    Bytes out;
    // The family flag and the first and end addresses are left zero, and the header length is
    // always BINFILE_HEADER_LENGTH.
    WriteBfuHeader(out, {magic, BINFILE_HEADER_LENGTH, version, 0, 0, 0, blockCount});
    return out;
}

Bytes Sealed(Bytes file) {
    // Adding the CRC makes bodies built with Header and Record pass the CRC check, so any refusal
    // comes from their contents.
    AppendFirmwareCrc(file);
    return file;
}

class BfuReader : public ::testing::Test {
  protected:
    Texts Shown() const { return prompter.MessageTexts(); }

    ScriptedPrompter prompter;
    // The image reports through the fixture's prompter, so Shown lists the messages a load
    // produced.
    CFirmware image{prompter};
};

TEST_F(BfuReader, ExampleFileLoadsIntoOnePage) {
    const Bytes file = ExampleFile();
    ASSERT_EQ(file.size(), 1066u);
    ASSERT_TRUE(LoadBytes(image, file));
    EXPECT_EQ(image.Version, 0x03010005u);
    // The 1024-byte record fills exactly the one page at 0x10000.
    ASSERT_EQ(PageAddresses(image), Addresses{0x10000});
    const CBinBlock& page = *image.HeadPage();
    for (uint32_t i = 0; i < BIN_BLOCK_SIZE; i += 4) {
        ASSERT_EQ(Bytes(page.Data.begin() + i, page.Data.begin() + i + 4),
                  (Bytes{0x00, 0x01, 0xFF, 0x5A}))
            << "offset " << i;
    }
    // The single page at 0x10000 gives LAYOUT_AT_64K.
    EXPECT_EQ(image.GetLayoutKind(), LAYOUT_AT_64K);
    EXPECT_TRUE(Shown().empty());
}

TEST_F(BfuReader, WriterMakesTheExampleFileByteForByte) {
    ASSERT_TRUE(LoadBytes(image, ExampleFile()));
    // MakeBfu with family flag 1 must reproduce every byte, scrambled payload and CRC included, so
    // the writer and the reader agree on the format.
    EXPECT_EQ(MakeBfu(image, 1), ExampleFile());
}

TEST_F(BfuReader, ChangingAnyByteFailsTheLoad) {
    const Bytes good = ExampleFile();
    for (size_t offset = 0; offset < good.size(); ++offset) {
        Bytes bad = good;
        // Flipping the lowest bit of any one byte, whether in the header, the payload or the CRC,
        // must be caught by the CRC before any field is looked at.
        bad[offset] ^= 0x01;
        prompter.Clear();
        EXPECT_FALSE(LoadBytes(image, bad)) << "offset " << offset;
        EXPECT_EQ(Shown(), Texts{BAD_FILE}) << "offset " << offset;
        EXPECT_THAT(image.LoadError(), StartsWith("CRC mismatch: the file says 0x"));
        // A failed load leaves the image with no pages.
        EXPECT_EQ(image.PageCount(), 0u);
    }
}

TEST_F(BfuReader, AnotherMagicLoadsNothingSilently) {
    // A version set beforehand shows that this load leaves it untouched.
    image.Version = 0x01020304;
    const uint8_t payload[4] = {1, 2, 3, 4};
    BfuWriter writer({0x12345678, BINFILE_HEADER_LENGTH, 0x03010005, 0, 0, 0, 0});
    writer.AddRecord(REC_PLAIN, 0x10000, payload, 4);
    // A wrong magic is not a failure: the load returns true with no pages and no message, and only
    // LoadError tells why.
    ASSERT_TRUE(LoadBytes(image, writer.Bytes()));
    EXPECT_EQ(image.PageCount(), 0u);
    EXPECT_EQ(image.Version, 0x01020304u);
    EXPECT_TRUE(Shown().empty());
    EXPECT_EQ(image.LoadError(), "magic 0x12345678 is not 0x8B6DABE6: not a binary firmware file");
}

TEST_F(BfuReader, ExpectedMagicIsTheCallersChoice) {
    BfuWriter writer({0x12345678, BINFILE_HEADER_LENGTH, 7, 0, 0, 0, 0});
    const uint8_t payload = 0xAB;
    writer.AddRecord(REC_PLAIN, 0x400, &payload, 1);
    // The third argument replaces BFU_MAGIC as the magic the header must carry.
    ASSERT_TRUE(LoadBytes(image, writer.Bytes(), 0x12345678));
    EXPECT_EQ(PageAddresses(image), Addresses{0x400});
    EXPECT_EQ(image.Version, 7u);
}

TEST_F(BfuReader, PlainRecordAcrossAPageBoundary) {
    BfuWriter writer({});
    const uint8_t payload[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Ten bytes from 0x1FFFC cover 0x1FFFC to 0x20005. Four land at offsets 0x3FC to 0x3FF of the
    // page at 0x1FC00, and six land at offsets 0 to 5 of the page at 0x20000.
    writer.AddRecord(REC_PLAIN, 0x1FFFC, payload, 10);
    ASSERT_TRUE(LoadBytes(image, writer.Bytes()));
    ASSERT_EQ(PageAddresses(image), (Addresses{0x1FC00, 0x20000}));
    EXPECT_EQ(image.HeadPage()->Data[0x3FC], 0);
    EXPECT_EQ(image.TailPage()->Data[5], 9);
    // Bytes that no record wrote read as 0xFF.
    EXPECT_EQ(image.TailPage()->Data[6], 0xFF);
}

TEST_F(BfuReader, RecordsInAnyOrderAndOverlapping) {
    BfuWriter writer({});
    const uint8_t a[2] = {0xAA, 0xAA};
    const uint8_t b[1] = {0xBB};
    // The scrambled record comes first but sits on the higher page, so page order does not follow
    // record order.
    writer.AddRecord(REC_SCRAMBLED, 0x2000, a, 2);
    writer.AddRecord(REC_PLAIN, 0x0010, a, 2);
    writer.AddRecord(REC_PLAIN, 0x2001, b, 1);
    ASSERT_TRUE(LoadBytes(image, writer.Bytes()));
    // 0x0010 falls in the page at 0x0000, and the pages come back sorted by address.
    ASSERT_EQ(PageAddresses(image), (Addresses{0x0000, 0x2000}));
    EXPECT_EQ(image.TailPage()->Data[0], 0xAA);
    // The later plain record overwrote the scrambled record's second byte, so here the later
    // record wins.
    EXPECT_EQ(image.TailPage()->Data[1], 0xBB);
}

TEST_F(BfuReader, NoRecordsLoadsEmptyWithTheVersion) {
    // A header with a record count of zero loads as an empty image that still takes the file's
    // version.
    ASSERT_TRUE(LoadBytes(image, Sealed(Header(BFU_MAGIC, 0x05020011, 0))));
    EXPECT_EQ(image.PageCount(), 0u);
    EXPECT_EQ(image.Version, 0x05020011u);
    EXPECT_TRUE(Shown().empty());
}

TEST_F(BfuReader, BytesAfterTheLastRecordAreIgnored) {
    Bytes file = Header(BFU_MAGIC, 1, 0);
    // Three bytes after a zero-record header are not read as a record.
    file.insert(file.end(), {1, 2, 3});
    ASSERT_TRUE(LoadBytes(image, Sealed(file)));
    EXPECT_EQ(image.PageCount(), 0u);
}

// Files with a right CRC that must still be refused.
struct BadCase {
    const char* name;
    Bytes body;          // everything before the CRC
    std::string reason;  // the start of LoadError()
};

// Failure messages and --gtest_list_tests show the case by its name.
void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.name;
}

// Builds a one-record body of 28 header bytes, a 10-byte record header and payloadBytes zero
// bytes; length may differ from payloadBytes to leave the payload short.
Bytes Record(uint16_t type, uint32_t address, uint32_t length, size_t payloadBytes) {
    Bytes out = Header(BFU_MAGIC, 1, 1);
    PutU16BE(out, type);
    PutU32BE(out, address);
    PutU32BE(out, length);
    out.resize(out.size() + payloadBytes, 0x00);
    return out;
}

Bytes Cut(Bytes bytes, size_t count) {
    // count must not exceed the size, or the subtraction wraps.
    bytes.resize(bytes.size() - count);
    return bytes;
}

class BfuReaderRefuses : public BfuReader, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BfuReaderRefuses, WithBadFile) {
    // Sealing gives each body a right CRC, so the refusal comes from the walk over its contents.
    EXPECT_FALSE(LoadBytes(image, Sealed(GetParam().body)));
    EXPECT_EQ(Shown(), Texts{BAD_FILE});
    EXPECT_THAT(image.LoadError(), StartsWith(GetParam().reason));
}

// Byte counts in the reasons include the 4 CRC bytes because the walk runs over the whole file.
// The 20-byte cut header plus the CRC is 24 of 28. A 95-byte payload after the record header
// leaves 95 + 4 = 99 bytes for a length of 100, and 16 + 4 = 20 for HugeLength.
INSTANTIATE_TEST_SUITE_P(
    CrcRight, BfuReaderRefuses,
    ::testing::Values(
        BadCase{"HeaderTruncated", Cut(Header(BFU_MAGIC, 1, 0), 8),
                "the file ends inside the header (24 of 28 bytes)"},
        BadCase{"RecordTypeNine", Record(9, 0x1000, 1, 1),
                "record 1 of 1 at offset 28: unknown record type 9 (8 is plain, 12 scrambled)"},
        // The walk reads the CRC's first bytes as the missing record's type.
        BadCase{"RecordTypeMissing", Header(BFU_MAGIC, 1, 1), "record 1 of 1 at offset 28: "},
        BadCase{"RecordAddressCut", Cut(Record(REC_PLAIN, 0, 0, 0), 6),
                "record 1 of 1 at offset 28: the file ends inside the record header"},
        BadCase{"PayloadRunsPastTheEnd", Record(REC_PLAIN, 0x1000, 100, 95),
                "record 1 of 1 at offset 28: its payload of 100 bytes runs past the end of the "
                "file (99 bytes left)"},
        BadCase{"HugeLength", Record(REC_SCRAMBLED, 0x1000, 0xFFFFFFFF, 16),
                "record 1 of 1 at offset 28: its payload of 4294967295 bytes runs past the end "
                "of the file (20 bytes left)"},
        BadCase{"MoreRecordsCountedThanPresent",
                [] {
                    // Bytes 24 to 27 hold the big-endian record count, so setting byte 27 turns a
                    // count of 1 into 2. The second record would start at 28 + 10 + 1 = 39, where
                    // only the CRC is left.
                    Bytes b = Record(REC_PLAIN, 0x1000, 1, 1);
                    b[27] = 2;
                    return b;
                }(),
                "record 2 of 2 at offset 39: "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BfuReader, TooShortForACrcIsBad) {
    // Each length is refused with the same prompter message.
    for (const Bytes& file : {Bytes{}, Bytes{0xFF, 0xFF, 0xFF}, Bytes{0xFF, 0xFF, 0xFF, 0xFF}}) {
        prompter.Clear();
        EXPECT_FALSE(LoadBytes(image, file)) << file.size() << " bytes";
        EXPECT_EQ(Shown(), Texts{BAD_FILE});
    }
    // Four bytes are a CRC of nothing (0xFFFFFFFF holds), then no header.
    EXPECT_EQ(image.LoadError(), "the file ends inside the header (4 of 28 bytes)");
    // Three bytes cannot even hold the CRC, which gives a different reason from the four-byte
    // file.
    LoadBytes(image, {1, 2, 3});
    EXPECT_EQ(image.LoadError(), "the file is shorter than its 4-byte CRC (3 bytes)");
}

TEST_F(BfuReader, PageThatCannotBeCreatedShowsBothMessages) {
    // A limit of one page means the second record, at 0x8000 on another page, cannot get a page of
    // its own.
    image.SetPageLimit(1);
    BfuWriter writer({});
    const uint8_t byte = 1;
    writer.AddRecord(REC_PLAIN, 0x0000, &byte, 1);
    writer.AddRecord(REC_PLAIN, 0x8000, &byte, 1);
    EXPECT_FALSE(LoadBytes(image, writer.Bytes()));
    // The page failure shows its own message before the bad-file message.
    EXPECT_EQ(Shown(), (Texts{"Failed to create Binary Data Block", BAD_FILE}));
    EXPECT_EQ(image.LoadError(),
              "record 2 of 2 at offset 39: no page can be made for address 0x00008000 (an image "
              "holds at most 1 pages)");
}

// The CRC decides before anything else: a damaged file is reported as such
// even when its records are broken too, and nothing of it is kept.
TEST_F(BfuReader, CrcComesBeforeRecordFaults) {
    image.SetPageLimit(1);
    BfuWriter writer({});
    const uint8_t byte = 1;
    writer.AddRecord(REC_PLAIN, 0x0000, &byte, 1);
    writer.AddRecord(REC_PLAIN, 0x8000, &byte, 1);
    writer.AddRecord(9, 0x8000, &byte, 1);
    Bytes file = writer.Bytes();
    // The flip lands in the CRC's last byte.
    file.back() ^= 1;
    EXPECT_FALSE(LoadBytes(image, file));
    EXPECT_EQ(Shown(), Texts{BAD_FILE});
    EXPECT_THAT(image.LoadError(), StartsWith("CRC mismatch"));
    EXPECT_EQ(image.PageCount(), 0u);
}

// Records straddle the pieces in which the file is read.
TEST_F(BfuReader, LargeFileReadInPiecesLoadsWhole) {
    CFirmware source(prompter);
    source.Version = 0x01020304;
    // 300 KiB plus 77 bytes at the unaligned address 0x10003 make the record start and end
    // mid-page. Because 7 * 1024 is a multiple of 256, the i / 1024 term is what makes each
    // kilobyte differ from the one before it.
    Bytes data(300 * 1024 + 77);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i * 7 + i / 1024);
    }
    ASSERT_TRUE(source.AddData(0x10003, data.data(), static_cast<uint32_t>(data.size())));
    BfuWriter writer({});
    writer.AddRecord(REC_SCRAMBLED, 0x10003, data.data(), static_cast<uint32_t>(data.size()));
    ASSERT_TRUE(LoadBytes(image, writer.Bytes()));
    // The loaded image must write the same file as an image built directly with AddData, so no
    // piece of the record was lost or shifted.
    EXPECT_EQ(MakeBfu(image, 0), [&] {
        CFirmware copy(prompter);
        copy.AddData(0x10003, data.data(), static_cast<uint32_t>(data.size()));
        return MakeBfu(copy, 0);
    }());
    // A successful load leaves LoadError empty.
    EXPECT_TRUE(image.LoadError().empty());
}

TEST_F(BfuReader, ScatteredRecordsBeyondTheImageBoundAreRefused) {
    // One-byte records on distinct pages: each costs 11 bytes of file but a
    // whole page of memory. More pages than an image may hold is a bad file.
    BfuWriter writer({});
    const uint8_t byte = 0;
    for (uint32_t page = 0; page <= MAX_IMAGE_PAGES; ++page) {
        // Records four pages apart each need their own page, and the <= makes MAX_IMAGE_PAGES + 1
        // of them, one more than an image may hold.
        writer.AddRecord(REC_PLAIN, page * 4 * BIN_BLOCK_SIZE, &byte, 1);
    }
    EXPECT_FALSE(LoadBytes(image, writer.Bytes()));
    EXPECT_EQ(Shown(), (Texts{"Failed to create Binary Data Block", BAD_FILE}));
}

TEST_F(BfuReader, FileLargerThanAnyFirmwareFileIsRefusedUnread) {
    TempFolder folder;
    const auto path = folder / "huge.bfu";
    ASSERT_TRUE(WriteFileBytes(path, ExampleFile()));
    std::filesystem::resize_file(path, BFU_MAX_FILE_SIZE + 1);  // sparse: costs no disk
    // LoadFile returns 0 on failure. The reason quotes BFU_MAX_FILE_SIZE + 1 as 134217729 bytes.
    EXPECT_EQ(image.LoadFile(path.string()), 0);
    EXPECT_EQ(image.PageCount(), 0u);
    EXPECT_EQ(Shown(), Texts{BAD_FILE});
    EXPECT_EQ(image.LoadError(),
              "the file is larger than any firmware file (134217729 bytes, at "
              "most 134217728)");
}

class BfuLoadFile : public BfuReader {
  protected:
    TempFolder folder;
};

TEST_F(BfuLoadFile, ReadsBfuNamesInAnyCase) {
    // The .bfu extension is matched regardless of letter case, and each load leaves only its own
    // page.
    for (const char* name : {"fw.bfu", "FW.BFU", "fw.Bfu"}) {
        const auto path = folder / name;
        ASSERT_TRUE(WriteFileBytes(path, ExampleFile()));
        EXPECT_NE(image.LoadFile(path.string()), 0) << name;
        EXPECT_EQ(PageAddresses(image), Addresses{0x10000}) << name;
        EXPECT_EQ(image.Version, 0x03010005u);
    }
    EXPECT_TRUE(Shown().empty());
}

TEST_F(BfuLoadFile, EmptiesTheImageFirst) {
    const uint8_t byte = 0;
    // A page far from 0x10000 that must be gone after the load.
    ASSERT_TRUE(image.AddData(0x777000, &byte, 1));
    const auto path = folder / "fw.bfu";
    ASSERT_TRUE(WriteFileBytes(path, ExampleFile()));
    ASSERT_NE(image.LoadFile(path.string()), 0);
    EXPECT_EQ(PageAddresses(image), Addresses{0x10000});
}

TEST_F(BfuLoadFile, MissingFileIsReportedWithItsPath) {
    const uint8_t byte = 0;
    ASSERT_TRUE(image.AddData(0x1000, &byte, 1));
    const std::string path = (folder / "absent.bfu").string();
    EXPECT_EQ(image.LoadFile(path), 0);
    // Even a load that cannot open its file empties the image.
    EXPECT_EQ(image.PageCount(), 0u);
    ASSERT_EQ(Shown(), Texts{"Failed to open file '" + path + "'"});
    EXPECT_EQ(prompter.Messages()[0].caption, APPLICATION_TITLE);
    EXPECT_EQ(prompter.Messages()[0].buttons, MessageButtons::Ok);
}

// Only regular files are read: a named pipe would keep the loader waiting for
// a writer, a device could be endless.
TEST_F(BfuLoadFile, AnythingButARegularFileCannotBeOpened) {
    const std::string dir = (folder / "folder.bfu").string();
    std::filesystem::create_directory(dir);
    const std::string pipe = (folder / "pipe.bfu").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string link = (folder / "link.bfu").string();
    // The link is followed and reported as the pipe it points to.
    std::filesystem::create_symlink(pipe, link);
    struct Case {
        std::string path;
        std::string reason;
    };
    for (const Case& c :
         {Case{dir, "not a regular file: a folder"}, Case{pipe, "not a regular file: a named pipe"},
          Case{link, "not a regular file: a named pipe"},
          Case{"/dev/null", "not a regular file: a device"},
          Case{(folder / "absent.bfu").string(), "no such file"}}) {
        prompter.Clear();
        EXPECT_EQ(image.LoadFile(c.path), 0);
        EXPECT_EQ(Shown(), Texts{"Failed to open file '" + c.path + "'"});
        // The prompter shows only the path, while LoadError names the kind of file found.
        EXPECT_EQ(image.LoadError(), c.reason);
    }
}

TEST_F(BfuLoadFile, OtherNamesFailWithoutAMessage) {
    const auto path = folder / "fw.bin";
    ASSERT_TRUE(WriteFileBytes(path, ExampleFile()));
    // Without the .bfu extension LoadFile returns 0, shows nothing and loads no page.
    EXPECT_EQ(image.LoadFile(path.string()), 0);
    EXPECT_EQ(image.PageCount(), 0u);
    EXPECT_TRUE(Shown().empty());
}

TEST_F(BfuLoadFile, DamagedFileIsBad) {
    Bytes file = ExampleFile();
    // Offset 100 lies inside the payload, so only the CRC check can catch the change.
    file[100] ^= 0xFF;
    const auto path = folder / "fw.bfu";
    ASSERT_TRUE(WriteFileBytes(path, file));
    EXPECT_EQ(image.LoadFile(path.string()), 0);
    EXPECT_EQ(Shown(), Texts{BAD_FILE});
}

}  // namespace
}  // namespace ostrel
