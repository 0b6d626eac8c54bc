/*
 * Tests SaveState and LoadState, which write appliance states to a JSON file and read them back
 * into a vector of ApplianceSettings. The fixture gives each test its own temporary folder, named
 * by process id and test name, so runs and tests do not share a file. The cases cover a full round
 * trip, files holding only some values, and passwords given in clear. They also cover damaged
 * files and special files, which must leave the settings unchanged, and how saving treats symbolic
 * links and file modes.
 */
#include "sim/StateFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

namespace ostrel::sim {
namespace {

class StateFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("ostrel-sim-state-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
        path = (folder / "state.json").string();
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // LoadState reads it.
    void Write(const std::string& text) { std::ofstream(path) << text; }

    std::filesystem::path folder;
    std::string path;
};

TEST_F(StateFileTest, SavedRecordsAndIdentityLoadBack) {
    ApplianceSettings saved = StandardSettings("127.0.0.2");
    saved.identity.ModelName = "OstrelCX1 Lab";
    saved.identity.FirmwareVersion = "4.1.0.2";
    saved.record.UniqueName = "Bench \"7\"";
    saved.record.Password = "A98DD75BD4EA27CA8DCDFD604F907E06161E6CFE";
    saved.record.MACAddress = {0x00, 0xAB, 0xCD, 0xEF, 0x01, 0x02};
    saved.record.NoNetMon = -1;
    saved.record.UseDHCP = 1;
    saved.restartMs = 1234;
    saved.factoryDefaults = StandardSettings("127.0.0.2").record;
    std::string error;
    // Each ApplianceState holds an address, the settings, a page count and a flash digest; the
    // last two are written as "pages" and "digest", as checked below.
    ASSERT_TRUE(SaveState(path, {{"127.0.0.2", saved, 3, "ABCDEF"}}, error)) << error;

    // The file names one appliance but the vector holds two, and the second must come back
    // unchanged.
    std::vector<ApplianceSettings> loaded{StandardSettings("127.0.0.2"),
                                          StandardSettings("127.0.0.3")};
    ASSERT_TRUE(LoadState(path, loaded, error)) << error;
    EXPECT_EQ(loaded[0].identity, saved.identity);
    EXPECT_EQ(loaded[0].record, saved.record);
    EXPECT_EQ(loaded[0].factoryDefaults, saved.factoryDefaults);
    EXPECT_EQ(loaded[0].restartMs, 1234u);
    // An appliance the file does not know keeps its settings.
    EXPECT_EQ(loaded[1].record, StandardSettings("127.0.0.3").record);

    std::ifstream file(path);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Addresses are stored as dotted text, and MAC addresses as dash-separated upper-case hex.
    EXPECT_NE(text.find("\"BoardIP\": \"127.0.0.2\""), std::string::npos);
    EXPECT_NE(text.find("\"MACAddress\": \"00-AB-CD-EF-01-02\""), std::string::npos);
    EXPECT_NE(text.find("\"digest\": \"ABCDEF\""), std::string::npos);
    EXPECT_NE(text.find("\"pages\": 3"), std::string::npos);
}

TEST_F(StateFileTest, AMissingFileChangesNothing) {
    std::vector<ApplianceSettings> settings{StandardSettings("127.0.0.1")};
    std::string error;
    EXPECT_TRUE(LoadState(path, settings, error));
    EXPECT_EQ(settings[0].record, StandardSettings("127.0.0.1").record);
}

TEST_F(StateFileTest, AFileMayCarryOnlySomeValues) {
    Write(
        R"({"appliances": [{"record": {"UniqueName": "Lab"}, "identity": {"LoaderVersion": "2.0.0.1"}}]})");
    std::vector<ApplianceSettings> settings{StandardSettings("127.0.0.1")};
    std::string error;
    ASSERT_TRUE(LoadState(path, settings, error)) << error;
    EXPECT_EQ(settings[0].record.UniqueName, "Lab");
    // Values the file leaves out keep their StandardSettings values, here BoardIP 0x7F000001,
    // which is 127.0.0.1.
    EXPECT_EQ(settings[0].record.BoardIP, 0x7F000001u);
    EXPECT_EQ(settings[0].identity.LoaderVersion, "2.0.0.1");
}

TEST_F(StateFileTest, APasswordWrittenInClearIsKeptAsItsDigest) {
    Write(R"({"appliances": [{"record": {"Password": "abc"}}]})");
    std::vector<ApplianceSettings> settings{StandardSettings("127.0.0.1")};
    std::string error;
    ASSERT_TRUE(LoadState(path, settings, error)) << error;
    // A clear password is kept as its SHA-1, the same digest the process tests send for abc.
    EXPECT_EQ(settings[0].record.Password, "A98DD75BD4EA27CA8DCDFD604F907E06161E6CFE");
}

TEST_F(StateFileTest, DamagedFilesAreReportedAndChangeNothing) {
    // Each text must fail with the path in the error and leave the settings as they were. The
    // texts include bad JSON, a wrong shape, an invalid address or MAC, a wrong type, numbers that
    // are fractional, too large or negative for their field, and restartMs out of range.
    for (const char* text :
         {"{", R"({"appliances": 3})", R"({"other": []})",
          R"({"appliances": [{"record": {"BoardIP": "300.1.1.1"}}]})",
          R"({"appliances": [{"record": {"MACAddress": "00-11"}}]})",
          R"({"appliances": [{"record": {"UniqueName": 5}}]})",
          // Numbers must be whole and fit their field: a
          // float beyond the range has no value there.
          R"({"appliances": [{"record": {"TcpMTU": 1E76}}]})",
          R"({"appliances": [{"record": {"TcpMTU": 1.5}}]})",
          R"({"appliances": [{"record": {"TcpMTU": 70000}}]})",
          R"({"appliances": [{"record": {"TcpMTU": -1}}]})",
          R"({"appliances": [{"record": {"NoNetMon": -40000}}]})",
          R"({"appliances": [{"record": {"HasProxy": 1e30}}]})",
          R"({"appliances": [{"restartMs": -5}]})", R"({"appliances": [{"restartMs": 1e20}]})"}) {
        Write(text);
        std::vector<ApplianceSettings> settings{StandardSettings("127.0.0.1")};
        std::string error;
        EXPECT_FALSE(LoadState(path, settings, error)) << text;
        EXPECT_NE(error.find(path), std::string::npos);
        EXPECT_EQ(settings[0].record, StandardSettings("127.0.0.1").record);
    }
}

TEST_F(StateFileTest, APipeOrFolderInItsPlaceIsRefusedWithoutWaiting) {
    // Opening a FIFO for reading would block until a writer came. The test expects an error
    // instead, and then the same for a folder at the path.
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    std::vector<ApplianceSettings> settings{StandardSettings("127.0.0.1")};
    std::string error;
    EXPECT_FALSE(LoadState(path, settings, error));
    EXPECT_NE(error.find(path), std::string::npos);
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    EXPECT_FALSE(LoadState(path, settings, error));
    EXPECT_EQ(settings[0].record, StandardSettings("127.0.0.1").record);
}

TEST_F(StateFileTest, ABadNumberIsNamed) {
    Write(R"({"appliances": [{"record": {"TcpMTU": 1E76}}]})");
    std::vector<ApplianceSettings> settings{StandardSettings("127.0.0.1")};
    std::string error;
    EXPECT_FALSE(LoadState(path, settings, error));
    // The message names the field and its allowed range, here 0 to 65535 for TcpMTU.
    EXPECT_NE(error.find("TcpMTU must be a whole number from 0 to 65535"), std::string::npos)
        << error;
}

// The file holds password digests: it is written through the one atomic
// writer, which never follows a link planted beside it and keeps the mode.
TEST_F(StateFileTest, APlantedLinkBesideTheFileIsLeftAloneAndTheModeIsKept) {
    namespace fs = std::filesystem;
    const fs::path victim = folder / "victim";
    std::ofstream(victim) << "precious";
    ::chmod(victim.c_str(), 0644);
    // Links to victim are planted at two names beside the file. The save must leave a regular file
    // of mode 0600 at path, and a second save must keep the 0640 set in between.
    fs::create_symlink(victim, path + ".tmp");
    fs::create_symlink(victim, folder / ".state.json.tmp");
    std::string error;
    std::vector<ApplianceState> state{{"127.0.0.2", StandardSettings("127.0.0.2"), 0, ""}};

    ASSERT_TRUE(SaveState(path, state, error)) << error;
    struct stat info {};
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0600u);  // a new file: owner only

    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(SaveState(path, state, error)) << error;
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);

    std::ifstream in(victim);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Victim's text and mode, and both links, must be as they were.
    EXPECT_EQ(text, "precious");
    ASSERT_EQ(::stat(victim.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    EXPECT_TRUE(fs::is_symlink(path + ".tmp"));
    EXPECT_TRUE(fs::is_symlink(folder / ".state.json.tmp"));
}

TEST_F(StateFileTest, ASymlinkedStatePathStaysALink) {
    namespace fs = std::filesystem;
    const fs::path real = folder / "real.json";
    std::ofstream(real) << "{\"appliances\": []}";
    ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
    const std::string linked = (folder / "linked.json").string();
    fs::create_symlink(real, linked);
    std::string error;
    ASSERT_TRUE(SaveState(linked, {{"127.0.0.2", StandardSettings("127.0.0.2"), 0, ""}}, error))
        << error;
    EXPECT_TRUE(fs::is_symlink(linked));
    std::vector<ApplianceSettings> loaded{StandardSettings("127.0.0.9")};
    ASSERT_TRUE(LoadState(real.string(), loaded, error)) << error;
    EXPECT_EQ(loaded[0].record.BoardIP, 0x7F000002u);
    struct stat info {};
    ASSERT_EQ(::stat(real.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

}  // namespace
}  // namespace ostrel::sim
