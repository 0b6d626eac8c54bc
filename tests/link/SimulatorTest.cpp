// The link against the appliance simulator on the virtual network and clock.
#include <gtest/gtest.h>

#include "link/Frame.h"
#include "link/ZelkManager.h"
#include "platform/ScriptedPrompter.h"
#include "platform/VirtualNetwork.h"
#include "sim/VirtualAppliance.h"

namespace ostrel {
namespace {

using sim::ApplianceSettings;
using sim::CommandFaults;
using sim::VirtualAppliance;

// The appliance's address, used by the fixture and by every Connect call; the host sits on the
// same 192.168.1 network.
constexpr const char* kAddress = "192.168.1.20";

// The appliance's record holds the digest of the password that PasswordDigest forms, not the plain
// text.
ApplianceSettings WithPassword(const std::string& address, const std::string& password) {
    ApplianceSettings settings = sim::StandardSettings(address);
    settings.record.Password = PasswordDigest(password);
    settings.record.TargetDNSName = "results.example";
    return settings;
}

// Each byte depends on both the page number and the offset, so a block written to the wrong
// address or in the wrong order fails the comparison; for example, page 1 byte 2 is 31 + 14 = 45,
// and larger sums wrap to a byte.
std::vector<uint8_t> PagePattern(uint32_t page) {
    std::vector<uint8_t> data(1024);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(page * 31 + i * 7);
    }
    return data;
}

// The members are built in declaration order, which their references need: the network takes the
// clock, the host and appliance join the network, and the link drives the host on the same virtual
// clock, so every timeout is measured in virtual time.
class SimulatorTest : public ::testing::Test {
  protected:
    VirtualClock clock;
    VirtualNetwork network{clock};
    VirtualHost host{network, "192.168.1.10"};
    ScriptedPrompter prompter;
    CZelkManager link{host, clock, prompter};
    VirtualAppliance appliance{network, kAddress, WithPassword(kAddress, "pw")};

    // Connects on port 20010 with the appliance's password and a 2000 ms wait. An ASSERT inside a
    // helper only returns from the helper, so the calling test goes on after a failure.
    void ConnectOrFail() { ASSERT_TRUE(link.Connect(kAddress, "20010", "pw", 2000)); }

    // Boots the loader, erases the pages and writes them; true when all of it
    // was acknowledged.
    bool Program(uint32_t base, uint32_t pages) {
        // The erase range is inclusive: for base 0x10000 and 2 pages it ends at 0x107FF.
        if (!link.BootLoader() || !link.EraseFlash(base, base + pages * 1024 - 1)) {
            return false;
        }
        for (uint32_t p = 0; p < pages; ++p) {
            auto data = PagePattern(p);
            if (!link.WriteFlashBlock(base + p * 1024, data.data(), 1024)) {
                return false;
            }
        }
        return true;
    }
    // Reads each page back from the appliance's flash and compares it with the pattern that
    // Program wrote there.
    void ExpectFlashHolds(uint32_t base, uint32_t pages) {
        auto flash = appliance->Flash();
        for (uint32_t p = 0; p < pages; ++p) {
            EXPECT_EQ(flash.Read(base + p * 1024, 1024), PagePattern(p)) << "page " << p;
        }
    }
};

TEST_F(SimulatorTest, ConnectFillsTheIdentity) {
    ConnectOrFail();
    auto identity = appliance->GetIdentity();
    EXPECT_EQ(link.ModelName, identity.ModelName);
    EXPECT_EQ(link.FirmwareVersion, identity.FirmwareVersion);
    EXPECT_EQ(link.LoaderVersion, identity.LoaderVersion);
    EXPECT_EQ(link.RunningImage, "Tavrolin");
    EXPECT_EQ(link.SessionId(), appliance->SessionId());
    EXPECT_EQ(link.DeviceAddress(), kAddress);
    // A good login leaves no message for the user.
    EXPECT_TRUE(prompter.Messages().empty());
}

TEST_F(SimulatorTest, WrongAndMissingPasswordsAreRefused) {
    // The empty password is refused too, because the record holds the digest of pw.
    for (const char* password : {"nope", ""}) {
        // Clear lets each pass expect exactly one message.
        prompter.Clear();
        EXPECT_FALSE(link.Connect(kAddress, "20010", password, 2000));
        EXPECT_EQ(link.LastError, "Invalid password");
        EXPECT_EQ(prompter.MessageTexts(), std::vector<std::string>({"Invalid password"}));
        EXPECT_FALSE(link.IsConnected());
    }
}

TEST_F(SimulatorTest, ConfigurationReadsWritesAndSurvivesARestart) {
    ConnectOrFail();
    ASSERT_TRUE(link.GetConfiguration());
    DeviceConfigRecord stored = appliance->Record();
    DeviceConfigRecord read = link.DeviceConfig;
    // The read record carries the firmware version in ConfigVersion and a live RunTime, so both
    // are copied from the stored record before the whole records are compared.
    EXPECT_EQ(read.ConfigVersion, appliance->GetIdentity().FirmwareVersion);
    read.ConfigVersion = stored.ConfigVersion;
    read.RunTime = stored.RunTime;
    EXPECT_EQ(read, stored);

    link.DeviceConfig.UniqueName = "Bench-3";
    link.DeviceConfig.TcpMTU = 1400;
    link.DeviceConfig.DefaultDSCP = 46;
    link.DeviceConfig.MACAddress = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    // TargetPassword is sent in stored form; after the restart it reads back as the digest of
    // agent.
    link.DeviceConfig.TargetPassword = StoredPassword("agent");
    ASSERT_TRUE(link.SetConfiguration(false));
    EXPECT_EQ(appliance->Record().UniqueName, "Bench-3");
    EXPECT_EQ(appliance->Record().MACAddress, link.DeviceConfig.MACAddress);

    ASSERT_TRUE(link.Restart(true));
    // The appliance gets up to 90000 ms of virtual time to come back from the restart.
    ASSERT_TRUE(link.WaitAndReconnect(90000));
    EXPECT_EQ(appliance->RestartCount(), 1);
    ASSERT_TRUE(link.GetConfiguration());
    EXPECT_EQ(link.DeviceConfig.UniqueName, "Bench-3");
    EXPECT_EQ(link.DeviceConfig.TcpMTU, 1400);
    EXPECT_EQ(link.DeviceConfig.DefaultDSCP, 46);
    EXPECT_EQ(link.DeviceConfig.TargetPassword, PasswordDigest("agent"));
}

TEST_F(SimulatorTest, OlderApplianceLeavesTheOptionalFieldsUnreported) {
    appliance->SetOlderAppliance(true);
    ConnectOrFail();
    ASSERT_TRUE(link.GetConfiguration());
    // These values show that each optional field was left unreported by the older appliance.
    EXPECT_EQ(link.DeviceConfig.TcpMTU, 0);
    EXPECT_EQ(link.DeviceConfig.NoNetMon, -1);
    EXPECT_EQ(link.DeviceConfig.DefaultDSCP, 0xFFFF);
    EXPECT_EQ(link.DeviceConfig.HasProxy, 0);
    EXPECT_TRUE(link.SetConfiguration(false));  // and accepts the record without them
}

TEST_F(SimulatorTest, RejectedConfigurationIsReportedOnce) {
    appliance->SetRejectConfig(true);
    ConnectOrFail();
    ASSERT_TRUE(link.GetConfiguration());
    EXPECT_FALSE(link.SetConfiguration(false));
    EXPECT_EQ(prompter.MessageTexts(),
              std::vector<std::string>(
                  {"Configuration rejected by Ostrel device - contact technical support"}));
    // Only one CMD_SET_CONFIG request reached the appliance, so a rejection is not retried.
    EXPECT_EQ(appliance->RequestCount(CMD_SET_CONFIG), 1);
}

TEST_F(SimulatorTest, StatusReportsVersionsAndResults) {
    DeviceStatusRecord results;
    results.TestsCompleted = 12;
    results.RoundTripTime = 35;
    results.DownloadSpeed = 95000000;
    results.UploadLineSpeed = 20000;
    appliance->SetStatus(results);
    ConnectOrFail();
    // The appliance has been up for 61000 ms of virtual time, which the status reports as
    // StatusRunTime 61.
    clock.Sleep(61000);
    ASSERT_TRUE(link.GetStatus());
    auto identity = appliance->GetIdentity();
    EXPECT_EQ(link.DeviceStatus.StatusVersion, identity.FirmwareVersion);
    EXPECT_EQ(link.DeviceStatus.StatusLoaderVersion, identity.LoaderVersion);
    EXPECT_EQ(link.DeviceStatus.StatusRunTime, 61u);
    EXPECT_EQ(link.DeviceStatus.TestsCompleted, 12);
    EXPECT_EQ(link.DeviceStatus.RoundTripTime, 35);
    EXPECT_EQ(link.DeviceStatus.DownloadSpeed, 95000000);
    EXPECT_EQ(link.DeviceStatus.UploadLineSpeed, 20000);
}

TEST_F(SimulatorTest, FirmwareIsBootedErasedWrittenValidatedAndStarted) {
    ConnectOrFail();
    uint64_t bootStart = clock.Now();
    ASSERT_TRUE(link.BootLoader());
    // Even with an immediate answer, BootLoader spends exactly 5000 ms of virtual time.
    EXPECT_EQ(clock.Now() - bootStart, 5000u);  // the loader answered at once
    EXPECT_TRUE(appliance->InFlashLoader());
    // The link's session matches the one the loader holds.
    EXPECT_EQ(link.SessionId(), appliance->SessionId());

    constexpr uint32_t kBase = 0x00010000;
    // Eight pages from 0x10000, with the inclusive end at 0x11FFF.
    ASSERT_TRUE(link.EraseFlash(kBase, kBase + 8 * 1024 - 1));
    for (uint32_t p = 0; p < 8; ++p) {
        auto data = PagePattern(p);
        ASSERT_TRUE(link.WriteFlashBlock(kBase + p * 1024, data.data(), 1024));
    }
    ASSERT_TRUE(link.ValidateFirmware());
    ExpectFlashHolds(kBase, 8);

    ASSERT_TRUE(link.Restart(true));
    ASSERT_TRUE(link.WaitAndReconnect(90000));
    EXPECT_EQ(link.RunningImage, "Tavrolin");
    EXPECT_FALSE(appliance->InFlashLoader());
}

TEST_F(SimulatorTest, ALoginToTheLoaderReportsFlashLoader) {
    ConnectOrFail();
    ASSERT_TRUE(link.BootLoader());
    // Logging in again while the loader runs reports FlashLoader as the running image.
    ASSERT_TRUE(link.Reconnect(2000));
    EXPECT_EQ(link.RunningImage, "FlashLoader");
}

TEST_F(SimulatorTest, FlashCommandsRideOutNaksStraysAndDuplicates) {
    CommandFaults nakOnce;
    // The first erase is refused with a NAK, so two erase requests are expected.
    nakOnce.nakFirst = 1;
    appliance->SetFaults(CMD_ERASE_FLASH, nakOnce);
    CommandFaults noisy;
    // Each write reply is surrounded by stray frames with another magic, another session or a
    // cut-off length, and is sent twice. The first three write requests are refused.
    noisy.strayOtherMagic = noisy.strayOtherSession = noisy.strayTruncated = true;
    noisy.duplicateReplies = 1;
    noisy.nakFirst = 3;
    appliance->SetFaults(CMD_WRITE_BLOCK, noisy);

    ConnectOrFail();
    ASSERT_TRUE(Program(0x00010000, 6));
    ASSERT_TRUE(link.ValidateFirmware());
    // One erase refused and one accepted.
    EXPECT_EQ(appliance->RequestCount(CMD_ERASE_FLASH), 2);
    EXPECT_EQ(appliance->RequestCount(CMD_WRITE_BLOCK), 9);  // three refused, six stored
    ExpectFlashHolds(0x00010000, 6);
}

TEST_F(SimulatorTest, LostDatagramsAreMadeUpByResends) {
    CommandFaults lossy;
    lossy.requestLoss = 0.3;
    lossy.replyLoss = 0.3;
    ConnectOrFail();
    ASSERT_TRUE(link.BootLoader());
    // Losses start only after the login and the loader boot, so they fall on the erase and the
    // writes, and each lost request or reply must be made up by a resend.
    appliance->SetDefaultFaults(lossy);
    ASSERT_TRUE(link.EraseFlash(0x00010000, 0x00010000 + 16 * 1024 - 1));
    for (uint32_t p = 0; p < 16; ++p) {
        auto data = PagePattern(p);
        ASSERT_TRUE(link.WriteFlashBlock(0x00010000 + p * 1024, data.data(), 1024));
    }
    ExpectFlashHolds(0x00010000, 16);
}

TEST_F(SimulatorTest, FailedValidationTakesFifteenSeconds) {
    appliance->SetFailValidation(true);
    ConnectOrFail();
    ASSERT_TRUE(Program(0x00010000, 2));
    uint64_t start = clock.Now();
    EXPECT_FALSE(link.ValidateFirmware());
    // A failed validation costs exactly 15000 ms of virtual time.
    EXPECT_EQ(clock.Now() - start, 15000u);
}

TEST_F(SimulatorTest, DiscoveryListsEveryApplianceOnce) {
    VirtualAppliance second(network, "192.168.7.9", WithPassword("192.168.7.9", "other"));
    VirtualAppliance third(network, "10.0.0.3");  // no password: accepts every login
    auto list = link.Discover("20010", "");
    // The first appliance refuses the probe of its own subnet at once (it is
    // listed: no password was given), which ends the subnet loop; the
    // limited broadcast then reaches all three.
    EXPECT_EQ(list, std::vector<std::string>({kAddress, "192.168.7.9", "10.0.0.3"}));
    // Discovery does not leave the link connected.
    EXPECT_FALSE(link.IsConnected());

    // With a password only those that accept it are listed.
    auto withPassword = link.Discover("20010", "pw");
    // The second appliance wants the password other, so it is left out; the third accepts any
    // password.
    EXPECT_EQ(withPassword, std::vector<std::string>({kAddress, "10.0.0.3"}));
}

TEST_F(SimulatorTest, RecoveryBroadcastResetsTheAppliance) {
    ConnectOrFail();
    ASSERT_TRUE(link.GetConfiguration());
    // The broadcast needs only the port. Within 10 ms the appliance is restarting and its password
    // is cleared.
    link.BroadcastRecovery("20010");
    clock.Sleep(10);
    EXPECT_TRUE(appliance->Restarting());
    EXPECT_TRUE(appliance->Record().Password.empty());
    // After 6000 ms the restarted appliance takes an empty password.
    clock.Sleep(6000);
    EXPECT_TRUE(link.Connect(kAddress, "20010", "", 2000));
}

}  // namespace
}  // namespace ostrel
