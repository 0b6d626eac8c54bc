// Several appliances on one virtual network.
#include <gtest/gtest.h>

#include <algorithm>

#include "SimTestSupport.h"

namespace ostrel::sim::test {
namespace {

// Sorting makes the comparison independent of the order the replies arrive in; a duplicate reply
// would show up as the same address twice.
std::vector<std::string> Senders(const std::vector<VirtualDatagram>& datagrams) {
    std::vector<std::string> senders;
    for (const auto& d : datagrams) {
        senders.push_back(d.sourceAddress);
    }
    std::sort(senders.begin(), senders.end());
    return senders;
}

class FleetTest : public ::testing::Test {
  protected:
    VirtualClock clock;
    VirtualNetwork network{clock};
    PlainClient client{network, "192.168.1.100"};
    // Two appliances share 192.168.1.x, and the other two sit alone on 192.168.7.x and 10.0.0.x,
    // so each broadcast below has a different expected set of repliers.
    VirtualAppliance a{network, "192.168.1.20"};
    VirtualAppliance b{network, "192.168.1.21"};
    VirtualAppliance c{network, "192.168.7.5"};
    VirtualAppliance d{network, "10.0.0.9"};
    const Bytes login = Hex("5AA97BDE 0001 00000000");
};

TEST_F(FleetTest, BroadcastLoginsReachTheirSubnetOrEveryone) {
    client.Send(login, "192.168.1.255");
    EXPECT_EQ(Senders(client.Receive()),
              (std::vector<std::string>{"192.168.1.20", "192.168.1.21"}));
    client.Send(login, "192.168.7.255");
    EXPECT_EQ(Senders(client.Receive()), (std::vector<std::string>{"192.168.7.5"}));
    client.Send(login, "255.255.255.255");
    EXPECT_EQ(Senders(client.Receive()), (std::vector<std::string>{"10.0.0.9", "192.168.1.20",
                                                                   "192.168.1.21", "192.168.7.5"}));
}

TEST_F(FleetTest, EachApplianceHasItsOwnSessionAndRecord) {
    uint32_t sa = SessionOf(client.Exchange(login, "192.168.1.20"));
    uint32_t sb = SessionOf(client.Exchange(login, "192.168.1.21"));
    EXPECT_NE(sa, sb);
    // A's session means nothing to B.
    Bytes getConfig = Cat({Hex("5AA97BDE 0002"), Be32(sa)});
    // B drops a request carrying A's session without any reply, while A still answers it.
    EXPECT_TRUE(client.Exchange(getConfig, "192.168.1.21").empty());
    EXPECT_EQ(CodeOf(client.Exchange(getConfig, "192.168.1.20")), 0x8002);

    // Writing B's name changes only B's record; A keeps its own default name.
    client.Exchange(Cat({Hex("5AA97BDE 0003"), Be32(sb), Hex("0009 0001 42")}), "192.168.1.21");
    EXPECT_EQ(b->Record().UniqueName, "B");
    EXPECT_EQ(a->Record().UniqueName, "Ostrel-20");
}

TEST_F(FleetTest, AnApplianceMovedToAnotherSubnetAnswersThatSubnetsBroadcast) {
    uint32_t session = SessionOf(client.Exchange(login, "192.168.7.5"));
    client.Exchange(Cat({Hex("5AA97BDE 0003"), Be32(session), Hex("0003 C0A80332")}),
                    "192.168.7.5");
    client.Exchange(Cat({Hex("5AA97BDE 0004"), Be32(session)}), "192.168.7.5");
    // Advancing the virtual clock lets the appliance finish coming back up on its new address.
    clock.Sleep(5000);
    EXPECT_EQ(c.Address(), "192.168.3.50");
    client.Send(login, "192.168.3.255");
    EXPECT_EQ(Senders(client.Receive()), (std::vector<std::string>{"192.168.3.50"}));
    client.Send(login, "192.168.7.255");
    // Once the appliance has moved, the subnet it left has no appliance to answer.
    EXPECT_TRUE(client.Receive().empty());
}

TEST_F(FleetTest, DestroyingAnApplianceWhileItRestartsLeavesNothingBehind) {
    // Held in a unique_ptr so that it can be destroyed in the middle of the test.
    auto e = std::make_unique<VirtualAppliance>(network, "192.168.1.30");
    uint32_t session = SessionOf(client.Exchange(login, "192.168.1.30"));
    CommandFaults slow;
    // The 1000 ms reply delay keeps the restart pending when the appliance is destroyed.
    slow.replyDelayMs = 1000;
    e->Model().SetFaults(CMD_RESTART, slow);
    client.Send(Cat({Hex("5AA97BDE 0004"), Be32(session)}), "192.168.1.30");
    // One millisecond lets the request reach the appliance before it goes.
    clock.Sleep(1);
    e.reset();
    // 10000 ms is far past the 1000 ms delay, so any reply the destroyed appliance had scheduled
    // would have arrived by now.
    clock.Sleep(10000);
    EXPECT_TRUE(client.Receive().empty());
}

}  // namespace
}  // namespace ostrel::sim::test
