/*
 * Tests CIni, which reads and writes the keys of one section of a configuration file. The tests
 * cover how a file name is resolved against the program folder, the 255-byte limit on values read,
 * 16-bit number exchange, writes that change only the value, ANSI and UTF-16 files, a cache
 * checked against size and modification time, and the refusal to touch files that are not regular
 * or cannot be read. The Exchange methods take a read flag: true fills the variable from the file,
 * false writes the variable to it. Most tests open unit.ini in a fresh temporary folder under
 * section "Sec".
 */
#include "config/Ini.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "config/TempFolder.h"

namespace ostrel {
namespace {

using test::ReadBytes;
using test::TempFolder;
using test::WriteBytes;

class IniTest : public ::testing::Test {
  protected:
    // Each call builds a fresh CIni; flag 1 with the temporary folder as program folder resolves
    // relative names inside it.
    CIni Open(const std::string& name = "unit.ini") { return CIni(name, "Sec", 1, folder.Path()); }
    void WriteFile(std::string_view bytes) { WriteBytes(folder.File("unit.ini"), bytes); }
    std::string FileBytes() { return ReadBytes(folder.File("unit.ini")); }

    TempFolder folder;
};

TEST(CIniResolveFileName, SlashMeansAbsoluteAnythingElseIsInTheProgramFolder) {
    const std::filesystem::path program = "/opt/ostrel";
    // A leading slash keeps the name as given. Any other name with flag 1 is joined to the program
    // folder, and flag 0 leaves the name unchanged.
    EXPECT_EQ(CIni::ResolveFileName("/cfg/unit.ini", 1, program), "/cfg/unit.ini");
    EXPECT_EQ(CIni::ResolveFileName("unit.ini", 1, program), "/opt/ostrel/unit.ini");
    EXPECT_EQ(CIni::ResolveFileName("lists/names.txt", 1, program), "/opt/ostrel/lists/names.txt");
    EXPECT_EQ(CIni::ResolveFileName("unit.ini", 0, program), "unit.ini");
    EXPECT_EQ(CIni("unit.ini", "S", 1, program).GetFileName(), "/opt/ostrel/unit.ini");
}

TEST_F(IniTest, ReadingCutsAValueTo255Bytes) {
    const std::string longValue(300, 'x');
    WriteFile("[Sec]\nlong=" + longValue + "\n");
    EXPECT_EQ(Open().ReadText("long"), longValue.substr(0, 255));
    // The limit also applies to a default that is returned.
    EXPECT_EQ(Open().ReadText("missing", longValue), longValue.substr(0, 255));
}

TEST_F(IniTest, TheCutNeverSplitsAUtf8Character) {
    // 254 ASCII bytes, then a two-byte character straddling the limit.
    WriteFile("[Sec]\nk=" + std::string(254, 'a') + "\xC3\xA9z\n");
    // The two-byte character would end at byte 256, so the cut falls back to 254 bytes, and the
    // trailing z goes too.
    EXPECT_EQ(Open().ReadText("k"), std::string(254, 'a'));
}

TEST_F(IniTest, MissingFileSectionOrKeyGivesTheDefault) {
    EXPECT_EQ(Open().ReadText("k", "dflt"), "dflt");
    EXPECT_EQ(Open().ReadNumber("k", -7), -7);
    WriteFile("[Other]\nk=1\n");
    // The file exists but has no [Sec], so the default applies, and it is empty when none is
    // given.
    EXPECT_EQ(Open().ReadText("k"), "");
    EXPECT_EQ(Open().ReadNumber("k", 5), 5);
}

struct NumberCase {
    const char* text;
    uint16_t asUInt16;
    int16_t asInt16;
};

TEST_F(IniTest, ExchangeReadsTheLeadingDecimalKeptTo16Bits) {
    const NumberCase cases[] = {
        {"70000", 4464, 4464},    {"12abc", 12, 12}, {"abc", 0, 0}, {"-1", 65535, -1},
        {"+42", 42, 42},          {"65536", 0, 0},   {"", 0, 0},    {"4294967297", 1, 1},
        {"-32769", 32767, 32767},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.text);
        WriteFile(std::string("[Sec]\nn=") + c.text + "\n");
        CIni ini = Open();
        // Seeded with 999 so that a read which left the variable alone would fail the check.
        uint16_t u = 999;
        int16_t s = 999;
        ini.ExchangeUInt16(true, u, "n");
        ini.ExchangeInt16(true, s, "n");
        EXPECT_EQ(u, c.asUInt16);
        EXPECT_EQ(s, c.asInt16);
    }
}

TEST_F(IniTest, ReadModeNeverKeepsThePreviousValue) {
    WriteFile("[Sec]\nother=1\n");
    CIni ini = Open();
    uint16_t number = 77;
    std::string text = "old";
    ini.ExchangeUInt16(true, number, "missing");
    ini.ExchangeString(true, text, "missing");
    // A missing key in read mode sets the variable to 0 or to empty.
    EXPECT_EQ(number, 0);
    EXPECT_EQ(text, "");
}

TEST_F(IniTest, SignedValuesAreWrittenWithTheirSign) {
    CIni ini = Open();
    int16_t value = -1;
    ini.ExchangeInt16(false, value, "NoNetMon");
    // Writing to a missing file creates it with the section header and LF line ends.
    EXPECT_EQ(FileBytes(), "[Sec]\nNoNetMon=-1\n");
    int16_t back = 0;
    ini.ExchangeInt16(true, back, "NoNetMon");
    EXPECT_EQ(back, -1);
}

TEST_F(IniTest, WritingCreatesTheFileWithSectionAndKey) {
    CIni ini = Open("new.ini");
    std::string text = "hello";
    uint16_t port = 8080;
    ini.ExchangeString(false, text, "Greeting");
    ini.ExchangeUInt16(false, port, "Port");
    ini.WriteText("Empty", "");
    // Keys appear in the order written, and an empty text still writes "Empty=".
    EXPECT_EQ(ReadBytes(folder.File("new.ini")), "[Sec]\nGreeting=hello\nPort=8080\nEmpty=\n");
}

TEST_F(IniTest, AWriteChangesNothingButTheValue) {
    const std::string before =
        "# site settings\r\n"
        "[Other]\r\n"
        "Port=1\r\n"
        "\r\n"
        "[SEC]\r\n"
        "; the test server\r\n"
        "  Zeta = 1\r\n"
        "Alpha=old\r\n"
        "Mid=2\r\n"
        "\r\n"
        "[Last]\r\n"
        "Alpha=untouched";
    WriteFile(before);
    // "alpha" matches Alpha and the fixture's "Sec" matches [SEC] in any letter case. Only the
    // value bytes change: CR LF ends, comments, Zeta's spacing and the Alpha under [Last] stay as
    // they were.
    Open().WriteText("alpha", "new value");
    std::string expected = before;
    // +6 skips "Alpha=", and 3 is the length of "old".
    expected.replace(expected.find("Alpha=old") + 6, 3, "new value");
    EXPECT_EQ(FileBytes(), expected);

    Open().WriteNumber("Added", 3);
    // +7 is the length of "Mid=2\r\n". A new key goes after the section's last value, before the
    // blank line, with the file's CR LF.
    expected.insert(expected.find("Mid=2\r\n") + 7, "Added=3\r\n");
    EXPECT_EQ(FileBytes(), expected);
}

TEST_F(IniTest, AnAnsiFileIsReadAsUtf8AndWrittenBackInItsOwnEncoding) {
    WriteFile("\xEF\xBB\xBF[Sec]\r\nName=M\xFCller\r\n");  // a mark, then Windows-1252
    CIni ini = Open();
    EXPECT_EQ(ini.ReadText("Name"), "M\xC3\xBCller");
    ini.WriteText("City", "Z\xC3\xBCrich");
    // While every character fits the file's code page, the new line is written in that code page.
    EXPECT_EQ(FileBytes(), "\xEF\xBB\xBF[Sec]\r\nName=M\xFCller\r\nCity=Z\xFCrich\r\n");
    // A character the code page cannot hold makes the file UTF-8; nothing is lost.
    ini.WriteText("Mark", "\xE2\x9C\x93");
    // The character that does not fit converts the whole file, including the existing lines, to
    // UTF-8, and later reads still return the same text.
    EXPECT_EQ(FileBytes(),
              "\xEF\xBB\xBF[Sec]\r\nName=M\xC3\xBCller\r\nCity=Z\xC3\xBCrich\r\n"
              "Mark=\xE2\x9C\x93\r\n");
    EXPECT_EQ(Open().ReadText("Name"), "M\xC3\xBCller");
}

TEST_F(IniTest, AUtf16FileGivesDefaultsSaysWhyAndIsNeverWritten) {
    // The length is given explicitly because the bytes contain zeros, which would otherwise end
    // the literal.
    const std::string wide("\xFF\xFE[\0S\0e\0c\0]\0", 12);
    WriteFile(wide);
    CIni ini = Open();
    EXPECT_EQ(ini.ReadText("Name", "none"), "none");
    EXPECT_EQ(ini.NotTextReason(),
              ini.GetFileName() + " is saved as UTF-16; save it as UTF-8 or ANSI");
    ini.WriteText("Name", "x");
    // The write is refused, so the bytes stay exactly as they were.
    EXPECT_EQ(FileBytes(), wide);
}

TEST_F(IniTest, AGivenSectionIsUsedFromThenOn) {
    CIni ini = Open();
    ini.WriteText("k", "in Sec");
    // A section argument switches the CIni to that section for later calls, and the new section is
    // appended at the end of the file.
    ini.WriteText("k", "in Two", std::string("Two"));
    EXPECT_EQ(ini.GetSection(), "Two");
    EXPECT_EQ(ini.ReadText("k"), "in Two");
    EXPECT_EQ(ini.ReadText("k", "", std::string("sec")), "in Sec");
    EXPECT_EQ(FileBytes(), "[Sec]\nk=in Sec\n[Two]\nk=in Two\n");
}

TEST_F(IniTest, AFileThatCannotBeReadIsNeverReplaced) {
    // A folder in place of the file: opening works, reading does not.
    std::filesystem::create_directory(folder.Path() / "unit.ini");
    CIni ini = Open();
    EXPECT_EQ(ini.ReadText("k", "d"), "d");
    ini.WriteText("k", "v");
    EXPECT_TRUE(std::filesystem::is_directory(folder.Path() / "unit.ini"));
}

// Stamps the file with a modification time an hour back, as a file that has
// not changed for a while has.
void Settle(const std::filesystem::path& file) {
    // The cache trusts a file only when its modification time is old enough. Settling also lets
    // the later tests set times that differ from the present.
    std::filesystem::last_write_time(
        file, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
}

// Rewrites the file in place with text of the same size and puts its old
// modification time back: to the cache it is the same file.
void RewriteUnnoticed(const std::filesystem::path& file, std::string_view bytes) {
    const auto modified = std::filesystem::last_write_time(file);
    WriteBytes(file, bytes);
    std::filesystem::last_write_time(file, modified);
}

TEST_F(IniTest, ASettledFileIsReadOnceAndKeptWhileUnchanged) {
    WriteFile("[Sec]\na=1\nb=2\n");
    Settle(folder.File("unit.ini"));
    CIni ini = Open();
    EXPECT_EQ(ini.ReadText("a"), "1");
    RewriteUnnoticed(folder.File("unit.ini"), "[Sec]\na=7\nb=8\n");
    // Same size and same time, so the cached text is served and the rewrite goes unseen.
    EXPECT_EQ(ini.ReadText("b"), "2");  // kept: size and time unchanged

    WriteFile("[Sec]\na=10\nb=20\n");  // another size
    Settle(folder.File("unit.ini"));
    EXPECT_EQ(ini.ReadText("a"), "10");
    // Moving the time forward one second makes the time that RewriteUnnoticed restores differ from
    // the cached one.
    std::filesystem::last_write_time(
        folder.File("unit.ini"),
        std::filesystem::last_write_time(folder.File("unit.ini")) + std::chrono::seconds(1));
    RewriteUnnoticed(folder.File("unit.ini"), "[Sec]\na=11\nb=21\n");
    EXPECT_EQ(ini.ReadText("b"), "21");  // another modification time
}

TEST_F(IniTest, AFileChangedJustNowIsReadAgain) {
    // Its modification time may not move with a change made within the same
    // tick of the file system's clock, so it cannot vouch for the text.
    WriteFile("[Sec]\na=1\n");
    CIni ini = Open();
    EXPECT_EQ(ini.ReadText("a"), "1");
    RewriteUnnoticed(folder.File("unit.ini"), "[Sec]\na=2\n");
    // A file modified moments ago is read again even though its size and time look unchanged.
    EXPECT_EQ(ini.ReadText("a"), "2");
}

TEST_F(IniTest, WritesAreSeenByTheWriterAndByOthers) {
    WriteFile("[Sec]\na=1\nb=2\n");
    Settle(folder.File("unit.ini"));
    CIni ini = Open();
    CIni other = Open();
    EXPECT_EQ(ini.ReadText("a"), "1");
    EXPECT_EQ(other.ReadText("a"), "1");
    // Each CIni writes its own key, and each sees the other's write afterwards. The file ends up
    // holding both.
    ini.WriteText("a", "one");
    other.WriteText("b", "two");
    EXPECT_EQ(ini.ReadText("a"), "one");
    EXPECT_EQ(ini.ReadText("b"), "two");
    EXPECT_EQ(other.ReadText("a"), "one");
    EXPECT_EQ(FileBytes(), "[Sec]\na=one\nb=two\n");
}

TEST_F(IniTest, OnlyARegularFileIsReadOrReplaced) {
    const std::string pipe = folder.File("pipe.ini");
    // A named pipe stands at the file's place; reading it must not wait for a writer.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    CIni ini("pipe.ini", "Sec", 1, folder.Path());
    EXPECT_EQ(ini.ReadText("k", "d"), "d");  // at once: nobody writes to the pipe
    ini.WriteText("k", "v");
    EXPECT_TRUE(std::filesystem::is_fifo(pipe));
}

TEST_F(IniTest, AFailedWriteIsSilent) {
    // The missing folder is not created, and a read gives the default.
    CIni ini = Open("no-such-folder/unit.ini");
    ini.WriteText("k", "v");
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "no-such-folder"));
    EXPECT_EQ(ini.ReadText("k", "d"), "d");
}

}  // namespace
}  // namespace ostrel
