// The waits and failure reasons every front gets from one DeviceSession, on
// virtual time against simulated appliances.
#include "app/DeviceSession.h"

#include <gtest/gtest.h>

#include "link/Frame.h"
#include "platform/ScriptedPrompter.h"
#include "platform/VirtualClock.h"
#include "platform/VirtualNetwork.h"
#include "sim/VirtualAppliance.h"
#include "support/LinkWorld.h"
#include "support/TestAppliance.h"

namespace ostrel::app {
namespace {

using testsupport::APPLIANCE;

class DeviceSessionTest : public ::testing::Test, protected testsupport::LinkWorld {
  protected:
    // Starts from the standard settings for APPLIANCE.
    sim::VirtualAppliance appliance{network, APPLIANCE, sim::StandardSettings(APPLIANCE)};

    // Measured on the virtual clock, so the restart waits below cost no real time.
    uint64_t Elapsed(uint64_t since) const { return clock.Now() - since; }
};

TEST_F(DeviceSessionTest, AQuietSessionReportsTheReasonInsteadOfABox) {
    appliance->SetPassword("secret");
    // true makes the session quiet: failures go to Failure() and the prompter is never given a
    // message box.
    DeviceSession quiet(link, true);
    EXPECT_FALSE(quiet.LogIn(APPLIANCE, MANAGEMENT_PORT, "wrong"));
    EXPECT_EQ(quiet.Failure(), "Invalid password");
    // Nothing answers at this address, so the login fails to connect and no password is checked.
    EXPECT_FALSE(quiet.LogIn("192.168.1.77", MANAGEMENT_PORT, "secret"));
    EXPECT_EQ(quiet.Failure(), "Failed To Connect To Ostrel device");
    EXPECT_TRUE(prompter.MessageTexts().empty());

    // The window's session shows the link's own box.
    DeviceSession shown(link, false);
    EXPECT_FALSE(shown.LogIn(APPLIANCE, MANAGEMENT_PORT, "wrong"));
    EXPECT_EQ(prompter.MessageTexts(), std::vector<std::string>{"Invalid password"});
    // The shared link is not left quiet after the quiet sessions, so the shown session's box
    // reaches the prompter.
    EXPECT_FALSE(link.IsQuiet());
}

TEST_F(DeviceSessionTest, ARestartIsWaitedForUpToTheLongestRestartTime) {
    DeviceSession session(link, true);
    ASSERT_TRUE(session.LogIn(APPLIANCE, MANAGEMENT_PORT, ""));
    // An 80 s restart lies within RESTART_WAIT_MS, so the session sees the appliance back online
    // after at least 80 s.
    appliance->SetRestartMs(80000);
    uint64_t start = clock.Now();
    const auto back = session.Restart(true);
    EXPECT_TRUE(back.Acknowledged);
    EXPECT_TRUE(back.Online);
    EXPECT_GE(Elapsed(start), 80000u);

    // Silent for longer than a restart may take: the wait gives up after it.
    appliance->SetRestartMs(200000);
    start = clock.Now();
    const auto lost = session.Restart(true);
    EXPECT_TRUE(lost.Acknowledged);
    EXPECT_FALSE(lost.Online);
    EXPECT_EQ(session.Failure(), "Failed To Connect To Ostrel device");
    EXPECT_GE(Elapsed(start), uint64_t{DeviceSession::RESTART_WAIT_MS});
    EXPECT_LT(Elapsed(start), uint64_t{DeviceSession::RESTART_WAIT_MS} + 10000);
}

TEST_F(DeviceSessionTest, AFactoryResetReconnectsWithinItsOwnShorterWait) {
    DeviceSession session(link, true);
    ASSERT_TRUE(session.LogIn(APPLIANCE, MANAGEMENT_PORT, ""));
    appliance->SetRestartMs(3000);
    EXPECT_TRUE(session.FactoryReset().Online);

    // A 60 s restart outlasts the factory reset's reconnect wait; the whole call stays under that
    // wait plus the reset reply and login timeouts.
    appliance->SetRestartMs(60000);
    const uint64_t start = clock.Now();
    const auto outcome = session.FactoryReset();
    EXPECT_TRUE(outcome.Acknowledged);
    EXPECT_FALSE(outcome.Online);
    EXPECT_LT(Elapsed(start), uint64_t{DeviceSession::FACTORY_RESET_RECONNECT_MS} +
                                  CZelkManager::RESET_REPLY_MS + CZelkManager::LOGIN_TIMEOUT_MS);
}

TEST_F(DeviceSessionTest, AnUnacknowledgedChangeSaysWhichOne) {
    DeviceSession session(link, true);
    ASSERT_TRUE(session.LogIn(APPLIANCE, MANAGEMENT_PORT, ""));
    NetworkConditions lossy;
    // Loss 1.0 drops every packet, so neither request is acknowledged, and each failure text names
    // its own operation.
    lossy.loss = 1.0;
    network.SetConditions(lossy);
    EXPECT_FALSE(session.Restart(true).Acknowledged);
    EXPECT_EQ(session.Failure(), "The appliance did not acknowledge the restart");
    EXPECT_FALSE(session.FactoryReset().Acknowledged);
    EXPECT_EQ(session.Failure(), "The appliance did not acknowledge the factory reset");
}

}  // namespace
}  // namespace ostrel::app
