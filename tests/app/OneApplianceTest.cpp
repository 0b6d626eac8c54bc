// What changes an appliance names one: a session for changing, an upgrade run
// and a batch unit take answers only from the address they were given, even
// one ending in .255, while a session for reading takes whoever answers.
#include <gmock/gmock.h>
#include <unistd.h>

#include <filesystem>

#include "app/BatchRun.h"
#include "app/DeviceSession.h"
#include "app/UpgradeRun.h"
#include "firmware/BfuWriter.h"
#include "firmware/Firmware.h"
#include "link/Frame.h"
#include "platform/Clock.h"
#include "platform/ScriptedPrompter.h"
#include "platform/VirtualClock.h"
#include "platform/VirtualNetwork.h"
#include "sim/VirtualAppliance.h"
#include "support/LinkWorld.h"

namespace ostrel::app {
namespace {

using ::testing::Each;

constexpr const char* SUBNET_BROADCAST = "127.0.0.255";
constexpr const char* STRANGER = "127.0.0.2";
constexpr const char* ANSWERED_INSTEAD = "No answer from 127.0.0.255 (127.0.0.2 answered instead)";

class NamedApplianceTest : public ::testing::Test, protected testsupport::LinkWorld {
  protected:
    // The commands of every request that reached the stranger.
    std::vector<uint16_t> StrangerReceived() const {
        std::vector<uint16_t> commands;
        for (const auto& entry : stranger->WireLog(sim::WireDirection::Received)) {
            commands.push_back(entry.data.size() >= 6
                                   ? static_cast<uint16_t>(entry.data[4] << 8 | entry.data[5])
                                   : 0);
        }
        return commands;
    }

    sim::VirtualAppliance stranger{network, STRANGER, sim::StandardSettings(STRANGER)};
};

TEST_F(NamedApplianceTest, ASessionForChangingLogsInOnlyToItsAddress) {
    DeviceSession reading(link, true);
    ASSERT_TRUE(reading.LogIn(SUBNET_BROADCAST, MANAGEMENT_PORT, ""));
    EXPECT_EQ(reading.AnsweredBy(), STRANGER);

    DeviceSession changing(link, true, SessionUse::Changing);
    EXPECT_FALSE(changing.LogIn(SUBNET_BROADCAST, MANAGEMENT_PORT, ""));
    EXPECT_EQ(changing.Failure(), ANSWERED_INSTEAD);
    // The link stays so for what follows: the wait after a restart.
    EXPECT_FALSE(changing.WaitUntilBack(10000));
    EXPECT_EQ(changing.Failure(), ANSWERED_INSTEAD);
    EXPECT_THAT(StrangerReceived(), Each(CMD_LOGIN));

    // A session for reading takes whoever answers again.
    ASSERT_TRUE(reading.LogIn(SUBNET_BROADCAST, MANAGEMENT_PORT, ""));
    EXPECT_EQ(reading.AnsweredBy(), STRANGER);
}

TEST_F(NamedApplianceTest, AnUpgradeRunTakesNoAnswerFromAStranger) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("ostrel-one-appliance-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    CFirmware image;
    image.Version = 0x05020014;
    std::vector<uint8_t> bytes(BIN_BLOCK_SIZE, 0x5A);
    image.AddData(0x10000, bytes.data(), BIN_BLOCK_SIZE);
    const auto file = (folder / "fw.bfu").string();
    ASSERT_TRUE(WriteFileBytes(file, MakeBfu(image, 0)));

    // The link names the .255 address (as a window's page may leave it).
    link.SetTarget(SUBNET_BROADCAST, MANAGEMENT_PORT, "");
    UpgradeOptions options;
    options.FilePath = file;
    {
        CZelkManager::QuietScope quiet(link);
        UpgradeRun run(link, options);
        const UpgradeOutcome& outcome = run.RunToEnd(nullptr);
        EXPECT_EQ(outcome.Result, UpgradeResult::Failed);
        EXPECT_EQ(outcome.Reason, ANSWERED_INSTEAD);
    }
    EXPECT_THAT(StrangerReceived(), Each(CMD_LOGIN));
    EXPECT_EQ(stranger->GetIdentity().FirmwareVersion, "5.2.0.17");
    // Once the run is over the link reads as before.
    EXPECT_EQ(link.GetAnswerRule(), CZelkManager::AnswerRule::AnyOnBroadcast);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

TEST_F(NamedApplianceTest, ABatchUnitAtADot255AddressIsNotAnsweredByAStranger) {
    std::vector<std::string> lines;
    const int result = RunBatchUnit(
        link, std::filesystem::temp_directory_path(), MANAGEMENT_PORT, SUBNET_BROADCAST, "", false,
        [](const std::string&, bool) {
            ADD_FAILURE() << "nothing may be upgraded";
            return UnitUpgrade{};
        },
        [&](const std::string& line) { lines.push_back(line); });
    EXPECT_EQ(result, BATCH_UNIT_FAILED);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), ANSWERED_INSTEAD);
    EXPECT_THAT(StrangerReceived(), Each(CMD_LOGIN));
}

}  // namespace
}  // namespace ostrel::app
