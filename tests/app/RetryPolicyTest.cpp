// How a session tries logins and reads again after a loss (the command line
// and batches), and that the window's single try stays single.
#include <gtest/gtest.h>

#include "app/DeviceSession.h"
#include "app/RetryPolicy.h"
#include "link/Frame.h"
#include "sim/VirtualAppliance.h"
#include "support/LinkWorld.h"
#include "support/TapTransport.h"
#include "support/TestAppliance.h"

namespace ostrel::app {
namespace {

using testsupport::APPLIANCE;

class RetryPolicyTest : public ::testing::Test, protected testsupport::LinkWorld {
  protected:
    // Requests of `command` sent to the appliance.
    int Sent(uint16_t command) const {
        int count = 0;
        // The network's send log records every request, including those the appliance then drops,
        // so each try is counted.
        for (const auto& s : network.SentLog()) {
            if (s.datagram.destinationAddress == APPLIANCE &&
                testsupport::CommandOf(s.datagram.data.data(),
                                       static_cast<int>(s.datagram.data.size())) == command) {
                ++count;
            }
        }
        return count;
    }
    // The first `count` requests of `command` are lost on their way in.
    void LoseFirst(sim::VirtualAppliance& appliance, uint16_t command, int count) {
        // ignoreFirst makes the appliance drop the first `count` requests of the command, as if
        // they were lost on the way in.
        sim::CommandFaults faults;
        faults.ignoreFirst = count;
        appliance->SetFaults(command, faults);
    }
};

// A session made without a RetryPolicy tries once: one lost status read fails after a single
// request, with no second login. The link's answer wait stays at its default.
TEST_F(RetryPolicyTest, TheWindowsSessionKeepsItsSingleTry) {
    sim::VirtualAppliance appliance(network, APPLIANCE);
    DeviceSession window(link, false);
    ASSERT_TRUE(window.LogIn(APPLIANCE, MANAGEMENT_PORT, ""));
    LoseFirst(appliance, CMD_GET_STATUS, 1);
    EXPECT_FALSE(window.ReadStatus());
    EXPECT_EQ(Sent(CMD_GET_STATUS), 1);
    EXPECT_EQ(Sent(CMD_LOGIN), 1);
    EXPECT_EQ(link.AnswerWait(), CZelkManager::ANSWER_WAIT_MS);
}

// With the default policy, two lost reads take three tries, and each try after the first logs in
// again. That makes 1 + 2 = 3 logins and three status requests. Three lost configuration reads use
// up all three tries and end in ReadFailed.
TEST_F(RetryPolicyTest, ALostReadLogsInAgainAndTriesAgain) {
    sim::VirtualAppliance appliance(network, APPLIANCE);
    DeviceSession session(link, true, SessionUse::Reading, RetryPolicy());
    ASSERT_TRUE(session.LogIn(APPLIANCE, MANAGEMENT_PORT, ""));
    LoseFirst(appliance, CMD_GET_STATUS, 2);
    EXPECT_TRUE(session.ReadStatus());
    EXPECT_EQ(Sent(CMD_GET_STATUS), 3);
    EXPECT_EQ(Sent(CMD_LOGIN), 3);

    // One loss more than the tries: the read fails with the window's text.
    LoseFirst(appliance, CMD_GET_CONFIG, 3);
    ConfigChange change(link);
    const ConfigResult read = session.ReadConfiguration(change);
    EXPECT_EQ(read.Failure, ConfigFailure::ReadFailed);
    EXPECT_EQ(Sent(CMD_GET_CONFIG), 3);
}

// A refused change and a wrong password are answers, not losses, so neither is tried again. The
// configuration is read twice, once before the change and once to verify it, and set once. The
// wrong login adds exactly one request.
TEST_F(RetryPolicyTest, AnAnswerThatSaysNoIsNotTriedAgain) {
    auto settings = sim::StandardSettings(APPLIANCE);
    // The appliance acknowledges a new unique name but keeps its own.
    settings.ignoredConfigTags = {9};
    sim::VirtualAppliance appliance(network, APPLIANCE, settings);
    DeviceSession session(link, true, SessionUse::Changing, RetryPolicy());
    ConfigChange change(link);
    ASSERT_TRUE(session.LogIn(APPLIANCE, MANAGEMENT_PORT, ""));
    ASSERT_TRUE(session.ReadConfiguration(change).Ok());
    std::vector<ConfigAssignment> assignments;
    ASSERT_TRUE(ParseAssignments({"UniqueName=lab"}, assignments).Ok());
    ASSERT_TRUE(change.Assign(assignments).Ok());
    ASSERT_TRUE(change.Send().Ok());
    EXPECT_EQ(session.VerifyConfiguration(change).Failure, ConfigFailure::NotTaken);
    EXPECT_EQ(Sent(CMD_GET_CONFIG), 2);
    EXPECT_EQ(Sent(CMD_SET_CONFIG), 1);

    appliance->SetPassword("secret");
    EXPECT_FALSE(session.LogIn(APPLIANCE, MANAGEMENT_PORT, "wrong"));
    EXPECT_FALSE(LoginMayBeRetried(link));
    EXPECT_EQ(session.Failure(), "Invalid password");
    EXPECT_EQ(Sent(CMD_LOGIN), 2);
}

// A login that gets no answer at all may be retried. Under DeviceAddressOnly, a login to the
// all-ones broadcast address may not.
TEST_F(RetryPolicyTest, OnlyALoginWithoutAnswerMayBeTriedAgain) {
    EXPECT_FALSE(link.Connect(APPLIANCE, MANAGEMENT_PORT, "", 2000));
    EXPECT_TRUE(LoginMayBeRetried(link));
    link.SetAnswerRule(CZelkManager::AnswerRule::DeviceAddressOnly);
    EXPECT_FALSE(link.Connect("255.255.255.255", MANAGEMENT_PORT, "", 2000));
    EXPECT_FALSE(LoginMayBeRetried(link));
}

// With no appliance and Retries = 1, there are two tries of 700 ms each on the virtual clock. That
// gives 2 × 700 = 1400 ms and two login requests.
TEST_F(RetryPolicyTest, EachTryWaitsAsThePolicySays) {
    RetryPolicy policy;
    policy.Retries = 1;
    policy.TryTimeoutMs = 700;
    DeviceSession session(link, true, SessionUse::Reading, policy);
    const uint64_t start = clock.Now();
    EXPECT_FALSE(session.LogIn(APPLIANCE, MANAGEMENT_PORT, ""));
    EXPECT_EQ(clock.Now() - start, 1400u);
    EXPECT_EQ(Sent(CMD_LOGIN), 2);
}

}  // namespace
}  // namespace ostrel::app
