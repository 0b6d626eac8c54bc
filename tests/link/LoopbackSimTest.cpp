// The link over real UDP on 127.0.0.1 against the ostrel-sim program. Real
// time passes here (the loader boot alone waits 5 s of quiet), but nothing is
// asserted about it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "SimProcess.h"
#include "link/NetSocket.h"
#include "link/ZelkManager.h"
#include "platform/ScriptedPrompter.h"
#include "sim/FlashMemory.h"

namespace ostrel::linktest {
namespace {

// Fills a 1024-byte page from page * 13 + i * 5 + 1, so pages differ by their number.
std::vector<uint8_t> PagePattern(uint32_t page) {
    std::vector<uint8_t> data(1024);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(page * 13 + i * 5 + 1);
    }
    return data;
}

class LoopbackSimTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The folder is named after the process id, so parallel runs keep separate state files.
        folder = std::filesystem::temp_directory_path() /
                 ("ostrel-link-loopback-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        statePath = (folder / "state.json").string();
    }
    // Removes the folder together with the state file the simulator wrote.
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::filesystem::path folder;
    std::string statePath;
    // Real UDP sockets and a steady clock, so the link waits in real time here.
    SocketTransportFactory sockets;
    SteadyClock clock;
    ScriptedPrompter prompter;
    CZelkManager link{sockets, clock, prompter};
};

TEST_F(LoopbackSimTest, ConnectRecordsStatusAndAFirmwareUpgrade) {
    // Listening at port 0 lets the system choose, and the simulator reports its choice through
    // Port().
    SimProcess sim(OSTREL_SIM_PROGRAM, {"--listen", "127.0.0.1:0", "--password", "pw",
                                        "--restart-ms", "300", "--state", statePath});
    ASSERT_TRUE(sim.Started());
    ASSERT_EQ(sim.Address(), "127.0.0.1");
    std::string port = std::to_string(sim.Port());

    // A wrong password fails with LastError "Invalid password" and shows the one box counted near
    // the end.
    EXPECT_FALSE(link.Connect("127.0.0.1", port, "wrong", 2000));
    EXPECT_EQ(link.LastError, "Invalid password");

    ASSERT_TRUE(link.Connect("127.0.0.1", port, "pw", 2000));
    EXPECT_EQ(link.DeviceAddress(), "127.0.0.1");
    EXPECT_EQ(link.ModelName, "OstrelCT1 Appliance");
    EXPECT_EQ(link.RunningImage, "Tavrolin");

    ASSERT_TRUE(link.GetConfiguration());
    EXPECT_EQ(link.DeviceConfig.BoardIP, 0x7F000001u);
    // The stored password is the digest of "pw", not the text itself.
    EXPECT_EQ(link.DeviceConfig.Password, PasswordDigest("pw"));
    link.DeviceConfig.UniqueName = "Loopback-1";
    ASSERT_TRUE(link.SetConfiguration(false));
    // Reading the configuration back shows the written UniqueName took effect.
    ASSERT_TRUE(link.GetConfiguration());
    EXPECT_EQ(link.DeviceConfig.UniqueName, "Loopback-1");

    ASSERT_TRUE(link.GetStatus());
    EXPECT_EQ(link.DeviceStatus.StatusVersion, "5.2.0.17");

    ASSERT_TRUE(link.BootLoader());
    constexpr uint32_t kBase = 0x00010000;
    constexpr uint32_t kPages = 32;
    // The end address is inclusive: base + 32 * 1024 - 1 covers exactly the 32 pages written.
    ASSERT_TRUE(link.EraseFlash(kBase, kBase + kPages * 1024 - 1));
    sim::FlashMemory expected;
    for (uint32_t p = 0; p < kPages; ++p) {
        auto data = PagePattern(p);
        ASSERT_TRUE(link.WriteFlashBlock(kBase + p * 1024, data.data(), 1024)) << p;
        // expected mirrors every programmed page, so its digest can be found in the simulator's
        // saved state.
        expected.Program(kBase + p * 1024, data);
    }
    ASSERT_TRUE(link.ValidateFirmware());
    ASSERT_TRUE(link.Restart(true));
    // After the restart the link reconnects within 10 s and finds the same running image.
    ASSERT_TRUE(link.WaitAndReconnect(10000));
    EXPECT_EQ(link.RunningImage, "Tavrolin");
    EXPECT_EQ(prompter.Messages().size(), 1u);  // the one "Invalid password"

    // The program saves what it holds when it stops: the flash digest and
    // the record written above.
    ASSERT_EQ(sim.Stop(), 0);
    std::ifstream file(statePath);
    std::stringstream state;
    state << file.rdbuf();
    EXPECT_NE(state.str().find(expected.Digest()), std::string::npos);
    EXPECT_NE(state.str().find("Loopback-1"), std::string::npos);
}

TEST_F(LoopbackSimTest, SilentPortFailsWithTheNoDeviceMessage) {
    // A port nobody listens on: a bound socket that never answers.
    DatagramSocket silent;
    // Binding to port 0 takes a free port that stays held but never answers.
    silent.Bind("127.0.0.1", 0);
    EXPECT_FALSE(link.Connect("127.0.0.1", std::to_string(silent.LocalPort()), "", 2000));
    // The same text serves as LastError and as the box caption.
    EXPECT_EQ(link.LastError, "Failed To Connect To Ostrel device");
    ASSERT_EQ(prompter.Messages().size(), 1u);
    EXPECT_EQ(prompter.Messages()[0].caption, "Failed To Connect To Ostrel device");
    silent.Close();
}

}  // namespace
}  // namespace ostrel::linktest
