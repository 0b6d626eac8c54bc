// The discovery sweep and the recovery broadcast, only ever on the virtual
// network.
#include "LinkFixture.h"

namespace ostrel::linktest {
namespace {

class DiscoveryTest : public LinkTest {
  protected:
    // Destinations of the login probes, in order.
    std::vector<std::string> ProbeTargets() const {
        std::vector<std::string> targets;
        for (auto& s : SentByLink()) {
            targets.push_back(s.datagram.destinationAddress);
        }
        return targets;
    }
    static std::string Subnet(int i) { return "192.168." + std::to_string(i) + ".255"; }
};

TEST_F(DiscoveryTest, EmptyNetworkProbesEverySubnetThenTheLimitedBroadcast) {
    auto list = link.Discover("20010", "");
    EXPECT_TRUE(list.empty());

    auto sent = SentByLink();
    ASSERT_EQ(sent.size(), 256u);
    for (int i = 0; i < 255; ++i) {
        EXPECT_EQ(sent[i].datagram.destinationAddress, Subnet(i));
        EXPECT_EQ(sent[i].time, 0u);
    }
    EXPECT_EQ(sent[255].datagram.destinationAddress, "255.255.255.255");
    EXPECT_EQ(sent[255].time, 100u);
    for (auto& s : sent) {
        EXPECT_EQ(s.datagram.destinationPort, 20010);
        EXPECT_EQ(s.datagram.data, Bytes(Frame(0x0001, 0)));
    }
    // Listens until 2000 ms after the last probe, then leaves the link idle.
    EXPECT_EQ(clock.Now(), 2100u);
    EXPECT_FALSE(link.IsConnected());
    EXPECT_EQ(link.DeviceAddress(), "255.255.255.255");
    EXPECT_EQ(link.ManagementPort(), "20010");
}

TEST_F(DiscoveryTest, AnImmediateAnswerStopsTheSweepAndIsListedOnce) {
    ScriptedPeer device(network, "192.168.5.20");
    device.AlwaysAnswer(Frame(0x8001, 0xAABBCCDD));
    auto list = link.Discover("20010", "");

    auto targets = ProbeTargets();
    ASSERT_EQ(targets.size(), 7u);  // subnets 0..5, then the limited broadcast
    EXPECT_EQ(targets[5], Subnet(5));
    EXPECT_EQ(targets[6], "255.255.255.255");
    EXPECT_EQ(device.received.size(), 2u);  // answered twice, listed once
    EXPECT_EQ(list, std::vector<std::string>({"192.168.5.20"}));
    EXPECT_EQ(link.SessionId(), 0xAABBCCDDu);
    EXPECT_EQ(clock.Now(), 2100u);
}

TEST_F(DiscoveryTest, TheSubnetLoopStopsAtTheFirstAcceptedReplyWhateverItsSubnet) {
    // Two datagrams that are no replies come first: the polls after the probes
    // of subnets 2 and 3 take them, the poll after subnet 4 takes the ACK.
    ScriptedPeer device(network, "192.168.2.9");
    device.onReceive = [&](const VirtualDatagram& d) {
        device.Reply(d, Wire().Raw({1, 2, 3, 4, 5, 6}));
        device.Reply(d, Wire().Raw({0x5A, 0xA9, 0x7B, 0xDF}).U16(0x8001).U32(1));
        device.Reply(d, Frame(0x8001, 7));
        device.onReceive = nullptr;
    };
    auto list = link.Discover("20010", "");
    auto targets = ProbeTargets();
    ASSERT_EQ(targets.size(), 6u);
    EXPECT_EQ(targets[4], Subnet(4));
    EXPECT_EQ(targets[5], "255.255.255.255");
    EXPECT_EQ(list, std::vector<std::string>({"192.168.2.9"}));
}

TEST_F(DiscoveryTest, AnAnswerDuringThePauseSkipsTheLimitedBroadcast) {
    ScriptedPeer device(network, "192.168.9.1");
    device.AlwaysAnswer(Frame(0x8001, 3), 1);
    auto list = link.Discover("20010", "");
    auto targets = ProbeTargets();
    ASSERT_EQ(targets.size(), 255u);
    EXPECT_EQ(targets.back(), Subnet(254));
    EXPECT_EQ(list, std::vector<std::string>({"192.168.9.1"}));
    // The listening window counts from the last subnet probe.
    EXPECT_EQ(clock.Now(), 2000u);
}

TEST_F(DiscoveryTest, AppliancesAreListedInTheOrderOfTheirFirstReply) {
    ScriptedPeer late(network, "192.168.3.3");
    ScriptedPeer early(network, "10.1.2.3");  // only the limited broadcast reaches it
    late.AlwaysAnswer(Frame(0x8001, 1), 500);
    early.AlwaysAnswer(Frame(0x8001, 2), 50);
    auto list = link.Discover("20010", "");
    // The limited broadcast goes out at 100 ms: 10.1.2.3 answers at 150,
    // 192.168.3.3 answers its subnet probe at 500 and the broadcast at 600.
    EXPECT_EQ(list, std::vector<std::string>({"10.1.2.3", "192.168.3.3"}));
}

// The password rule of the poll: with no password every answering appliance
// is listed (one that refuses included); with a password only those that
// accept it. The broadcast probes never carry the password's digest: an
// appliance that refuses them is asked with it at its own address.
struct PasswordCase {
    const char* name;
    const char* sweepPassword;
    uint16_t answer;
    bool listed;
};

// Failure messages and --gtest_list_tests show the case by its name.
void PrintTo(const PasswordCase& c, std::ostream* os) {
    *os << c.name;
}

class DiscoveryPasswordTest : public DiscoveryTest,
                              public ::testing::WithParamInterface<PasswordCase> {};

TEST_P(DiscoveryPasswordTest, ListsByTheAnswer) {
    const PasswordCase& c = GetParam();
    ScriptedPeer device(network, "192.168.0.44");
    device.AlwaysAnswer(Frame(c.answer, 9));
    auto list = link.Discover("20010", c.sweepPassword);
    EXPECT_EQ(list.size(), c.listed ? 1u : 0u);
    ASSERT_FALSE(device.received.empty());
    // Every probe that reached it is a bare login, sent to a broadcast address.
    for (const auto& probe : device.received) {
        if (probe.destinationAddress != "192.168.0.44") {
            EXPECT_EQ(probe.data, Frame(0x0001, 0).bytes());
        }
    }
    // Only a refusal, with a password given, brings the password's login, at
    // the appliance's own address.
    const bool askedAgain = c.answer == 0x9001 && *c.sweepPassword != '\0';
    const auto& last = device.received.back();
    EXPECT_EQ(last.destinationAddress == "192.168.0.44", askedAgain);
    if (askedAgain) {
        EXPECT_EQ(last.data, Frame(0x0001, 0).Text(PasswordDigest(c.sweepPassword)).bytes());
    }
    EXPECT_EQ(link.LoginPassword(), c.sweepPassword);
}

INSTANTIATE_TEST_SUITE_P(Passwords, DiscoveryPasswordTest,
                         ::testing::Values(PasswordCase{"NoPasswordAccepted", "", 0x8001, true},
                                           PasswordCase{"NoPasswordRefused", "", 0x9001, true},
                                           PasswordCase{"RightPassword", "secret", 0x8001, true},
                                           PasswordCase{"WrongPassword", "wrong", 0x9001, false},
                                           PasswordCase{"OtherCode", "", 0x8002, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DiscoveryTest, AnAckWithoutAWholeSessionFieldIsNotAccepted) {
    ScriptedPeer device(network, "192.168.0.44");
    device.AlwaysAnswer(Wire().Raw({0x5A, 0xA9, 0x7B, 0xDE, 0x80, 0x01, 0x00, 0x00}));
    EXPECT_TRUE(link.Discover("20010", "").empty());
    EXPECT_EQ(ProbeTargets().size(), 256u);
}

TEST_F(DiscoveryTest, RecoveryBroadcastGoesOutOnceAndLeavesTheLinkConnected) {
    ScriptedPeer a(network, "192.168.0.98");
    ScriptedPeer b(network, "10.0.0.5");
    link.ResumeSession(0x00C0FFEE);
    link.BroadcastRecovery("20010");
    clock.Sleep(10);
    auto sent = SentByLink();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].datagram.destinationAddress, "255.255.255.255");
    EXPECT_EQ(sent[0].datagram.destinationPort, 20010);
    EXPECT_EQ(sent[0].datagram.data, Bytes(Frame(0x000D, 0x00C0FFEE).U32(RECOVERY_GUARD)));
    EXPECT_EQ(a.received.size(), 1u);
    EXPECT_EQ(b.received.size(), 1u);
    EXPECT_TRUE(link.IsConnected());
    EXPECT_EQ(link.DeviceAddress(), "255.255.255.255");
    EXPECT_EQ(link.ManagementPort(), "20010");
}

// The directed broadcasts of the machine's own networks go out after the
// sweep and its limited broadcast, each address once.
TEST_F(DiscoveryTest, MoreTargetsFollowTheSweepEachProbedOnce) {
    ScriptedPeer device(network, "192.168.5.20");
    device.AlwaysAnswer(Frame(0x8001, 1));
    link.Discover(
        "20010", "",
        {"10.20.30.255", Subnet(3), "192.168.200.255", "10.20.30.255", "255.255.255.255"});
    std::vector<std::string> expected;
    for (int i = 0; i <= 5; ++i) {
        expected.push_back(Subnet(i));
    }
    expected.insert(expected.end(), {"255.255.255.255", "10.20.30.255", "192.168.200.255"});
    EXPECT_EQ(ProbeTargets(), expected);
    EXPECT_EQ(SentByLink().back().time, 100u);
    EXPECT_EQ(clock.Now(), 2100u);
    EXPECT_FALSE(link.IsConnected());
}

TEST_F(DiscoveryTest, ADirectedBroadcastFindsWhatTheSweepSkipped) {
    // The answer during the pause skips the limited broadcast: only the
    // directed broadcast reaches 10.20.30.40.
    ScriptedPeer near(network, "192.168.9.1");
    ScriptedPeer far(network, "10.20.30.40");
    near.AlwaysAnswer(Frame(0x8001, 3), 1);
    far.AlwaysAnswer(Frame(0x8001, 4));
    EXPECT_EQ(link.Discover("20010", ""), std::vector<std::string>({"192.168.9.1"}));
    EXPECT_EQ(link.Discover("20010", "", {"10.20.30.255"}),
              std::vector<std::string>({"192.168.9.1", "10.20.30.40"}));
}

// Each listed appliance keeps the identity its answer carried, decoded from
// the appliance's bytes; a refusal carries none.
TEST_F(DiscoveryTest, DeviceDetailsHoldEachAnswersIdentity) {
    ScriptedPeer accepting(network, "192.168.0.44");
    ScriptedPeer refusing(network, "192.168.0.45");
    accepting.AlwaysAnswer(Frame(0x8001, 9)
                               .TagText(2, "5.2.0.17")
                               .TagU16(7, 1)
                               .TagText(21, "Ostrel\x80 CT1")
                               .TagText(22, "Tavrolin")
                               .TagText(32, "1.0.0.9"));
    refusing.AlwaysAnswer(Frame(0x9001, 0), 5);
    const auto list = link.Discover("20010", "");
    ASSERT_EQ(list, std::vector<std::string>({"192.168.0.44", "192.168.0.45"}));
    ASSERT_EQ(link.DeviceDetails.size(), 2u);
    const DiscoveredDevice& first = link.DeviceDetails[0];
    EXPECT_EQ(first.Address, "192.168.0.44");
    EXPECT_EQ(first.FirmwareVersion, "5.2.0.17");
    EXPECT_EQ(first.ModelName, "Ostrel\u20AC CT1");
    EXPECT_EQ(first.RunningImage, "Tavrolin");
    EXPECT_EQ(first.LoaderVersion, "1.0.0.9");
    EXPECT_FALSE(first.Refused);
    const DiscoveredDevice& second = link.DeviceDetails[1];
    EXPECT_EQ(second.Address, "192.168.0.45");
    EXPECT_TRUE(second.Refused);
    EXPECT_EQ(second.ModelName, "");
    // A new search starts a new list.
    accepting.AlwaysAnswer(Frame(0x9001, 0));
    refusing.AlwaysAnswer(Frame(0x9001, 0));
    link.Discover("20010", "wrong");
    EXPECT_TRUE(link.DeviceDetails.empty());
}

TEST_F(DiscoveryTest, EachAnswerNamesTheInterfaceItCameInOn) {
    host.SetInterfaces({{"eth0", kUtilityAddress}, {"eth1", "10.20.30.5"}});
    ScriptedPeer near(network, "192.168.0.44");
    ScriptedPeer far(network, "10.20.30.40");
    near.AlwaysAnswer(Frame(0x8001, 9).TagText(21, "Near"));
    far.AlwaysAnswer(Frame(0x8001, 9).TagText(21, "Far"));
    link.Discover("20010", "", {"10.20.30.255"});
    ASSERT_EQ(link.DeviceDetails.size(), 2u);
    EXPECT_EQ(link.DeviceDetails[0].Address, "192.168.0.44");
    EXPECT_EQ(link.DeviceDetails[0].Interface, "eth0");
    EXPECT_EQ(link.DeviceDetails[1].Address, "10.20.30.40");
    EXPECT_EQ(link.DeviceDetails[1].Interface, "eth1");
}

}  // namespace
}  // namespace ostrel::linktest
