// The window's Configure From File asks before it reads a value list from
// outside the file's folder; No is the default.
#include <gtest/gtest.h>

#include <fstream>

#include "app/ConfigChange.h"
#include "config/Ini.h"
#include "config/TempFolder.h"
#include "link/ZelkManager.h"
#include "platform/ScriptedPrompter.h"
#include "platform/VirtualClock.h"
#include "platform/VirtualNetwork.h"
#include "sim/VirtualAppliance.h"
#include "support/LinkWorld.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
// The address the virtual appliance answers on and the link connects to.
constexpr const char* kAddress = "192.168.1.50";

class OutsideListTest : public ::testing::Test, protected testsupport::LinkWorld {
  protected:
    // Writes unit.ini inside the bundle folder from the appliance's own values, then points
    // UniqueName at a list one folder up. Clearing the prompter afterwards leaves the test only
    // its own prompts.
    void SetUp() override {
        ASSERT_TRUE(link.Connect(kAddress, "20010", "", 2000));
        fs::create_directories(bundle);
        // The list's single line would only reach the appliance if the list were read.
        std::ofstream(root / "secret.key") << "private-line\n";
        // A template of the appliance's values, then its list moved outside.
        CIni ini(IniName(), "OstrelCtCommission", 1, bundle);
        ConfigChange(link).ExchangeConfigurationFile(ini);
        ini.WriteText("UniqueName", "file@../secret.key");
        prompter.Clear();
    }
    std::string IniName() const { return (bundle / "unit.ini").string(); }

    test::TempFolder folder;
    fs::path root = folder.Path();
    fs::path bundle = root / "bundle";
    sim::VirtualAppliance appliance{network, kAddress};
};

// With no answer queued, the prompter takes the default No, so the name stays and no .asg file
// appears beside the list. Queuing Yes lets the same file set the name.
TEST_F(OutsideListTest, TheWindowAsksAndNoKeepsTheListUnread) {
    CIni ini(IniName(), "OstrelCtCommission", 1, bundle);
    ConfigChange(link).ExchangeConfigurationFile(ini);
    ASSERT_FALSE(prompter.Messages().empty());
    EXPECT_EQ(prompter.Messages().front().defaultAnswer, MessageAnswer::No);
    EXPECT_NE(appliance->Record().UniqueName, "private-line");
    EXPECT_FALSE(fs::exists(root / "secret.key.asg"));

    prompter.QueueAnswer(MessageAnswer::Yes);
    CIni again(IniName(), "OstrelCtCommission", 1, bundle);
    ConfigChange(link).ExchangeConfigurationFile(again);
    EXPECT_EQ(appliance->Record().UniqueName, "private-line");
}

}  // namespace
}  // namespace ostrel
