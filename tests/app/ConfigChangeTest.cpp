// A configuration change against a simulated appliance: its failures come
// back as typed results with the reason the operator is given, whichever
// front presents them.
#include <gtest/gtest.h>

#include "app/ConfigChange.h"
#include "link/Frame.h"
#include "link/ZelkManager.h"
#include "platform/ScriptedPrompter.h"
#include "platform/VirtualClock.h"
#include "platform/VirtualNetwork.h"
#include "sim/VirtualAppliance.h"

namespace ostrel {
namespace {

constexpr const char* kAddress = "192.168.1.50";

class ConfigChangeTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(link.Connect(kAddress, "20010", "", 2000)); }

    // A change of the unique name, read and assigned.
    ConfigChange UniqueNameChange(const std::string& name) {
        ConfigChange change(link);
        EXPECT_TRUE(change.Read().Ok());
        std::vector<ConfigAssignment> assignments;
        EXPECT_TRUE(ParseAssignments({"UniqueName=" + name}, assignments).Ok());
        EXPECT_TRUE(change.Assign(assignments).Ok());
        return change;
    }

    VirtualClock clock;
    VirtualNetwork network{clock};
    VirtualHost host{network, "192.168.1.10"};
    ScriptedPrompter prompter;
    CZelkManager link{host, clock, prompter};
    sim::VirtualAppliance appliance{network, kAddress};
};

TEST_F(ConfigChangeTest, ARecordTheApplianceTakesIsSent) {
    ConfigChange change = UniqueNameChange("lab");
    ASSERT_EQ(change.Differences().size(), 1u);
    EXPECT_EQ(change.Differences()[0].New, "lab");
    EXPECT_TRUE(change.Send().Ok());
    EXPECT_EQ(appliance->Record().UniqueName, "lab");
}

TEST_F(ConfigChangeTest, ARefusedRecordComesBackWithTheAppliancesReason) {
    appliance->SetRejectConfig(true);
    ConfigChange change = UniqueNameChange("lab");
    const ConfigResult sent = change.Send();
    EXPECT_EQ(sent.Failure, ConfigFailure::NotSent);
    EXPECT_FALSE(sent.IsInputError());
    EXPECT_EQ(sent.Reason, "Configuration rejected by Ostrel device - contact technical support");
}

TEST_F(ConfigChangeTest, AnUnansweredRecordComesBackWithNoResponse) {
    sim::CommandFaults faults;
    faults.ignoreFirst = 1000000;
    appliance->SetFaults(CMD_SET_CONFIG, faults);
    prompter.QueueAnswer(MessageAnswer::Cancel);
    ConfigChange change = UniqueNameChange("lab");
    const ConfigResult sent = change.Send();
    EXPECT_EQ(sent.Failure, ConfigFailure::NotSent);
    EXPECT_EQ(sent.Reason, "No response from Ostrel device");
}

}  // namespace
}  // namespace ostrel
