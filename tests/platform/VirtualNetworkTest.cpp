/*
 * Tests the simulated datagram network. Endpoints opened on a VirtualNetwork get datagrams through
 * their receive handler or, without one, from a queue read by ReceiveFrom and WaitReadable.
 * Delivery is scheduled on the shared VirtualClock, so nothing arrives until the clock is
 * advanced. NetworkConditions add latency, loss, duplication and reordering to that schedule.
 * Other cases cover broadcasts, host names, rebinding, closing and address clashes.
 */
#include "platform/VirtualNetwork.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/SocketException.h"

namespace ostrel {
namespace {

std::vector<uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// A peer that records what reaches it.
struct Peer {
    Peer(VirtualNetwork& network, const std::string& address, uint16_t port = 20010)
        : endpoint(network.Open(address, port)) {
        // The handler captures this, so a Peer must stay where it was built for as long as its
        // endpoint can receive.
        endpoint->SetReceiveHandler([this](const VirtualDatagram& d) { received.push_back(d); });
    }
    std::unique_ptr<VirtualEndpoint> endpoint;
    std::vector<VirtualDatagram> received;
};

class VirtualNetworkTest : public ::testing::Test {
  protected:
    // The order of these members matters because each is built from the one before: the network
    // from the clock, the endpoint from the network.
    VirtualClock clock;
    VirtualNetwork network{clock};
    // Opened without a port; the port it gets is read back through Port().
    std::unique_ptr<VirtualEndpoint> utility = network.Open("192.168.1.10");

    void Send(const std::string& to, const std::string& text, uint16_t port = 20010) {
        auto data = Bytes(text);
        utility->SendTo(data.data(), static_cast<int>(data.size()), to, port);
    }
};

TEST_F(VirtualNetworkTest, UnicastSubnetBroadcastAndLimitedBroadcastReachTheRightPeers) {
    Peer a(network, "192.168.1.20");
    Peer b(network, "192.168.1.21");
    Peer c(network, "192.168.7.5");
    Peer otherPort(network, "192.168.1.22", 20011);

    Send("192.168.1.21", "unicast");
    // Even without latency, the datagram only arrives once the clock moves.
    clock.Sleep(1);
    EXPECT_TRUE(a.received.empty());
    ASSERT_EQ(b.received.size(), 1u);
    EXPECT_EQ(b.received[0].sourceAddress, "192.168.1.10");
    EXPECT_EQ(b.received[0].sourcePort, utility->Port());
    EXPECT_TRUE(c.received.empty());

    // The subnet broadcast reaches both peers on the same subnet and port, but neither the peer on
    // another subnet nor the one on another port.
    Send("192.168.1.255", "subnet");
    clock.Sleep(1);
    EXPECT_EQ(a.received.size(), 1u);
    EXPECT_EQ(b.received.size(), 2u);
    EXPECT_TRUE(c.received.empty());
    EXPECT_TRUE(otherPort.received.empty());

    // The limited broadcast also reaches the other subnet, and the datagram keeps the broadcast
    // address it was sent to.
    Send("255.255.255.255", "everyone");
    clock.Sleep(1);
    EXPECT_EQ(a.received.size(), 2u);
    EXPECT_EQ(b.received.size(), 3u);
    ASSERT_EQ(c.received.size(), 1u);
    EXPECT_EQ(c.received[0].destinationAddress, "255.255.255.255");
    EXPECT_TRUE(otherPort.received.empty());
}

TEST_F(VirtualNetworkTest, RepliesQueueForTheLinkAndNonBlockingReceiveReturnsZeroWhenEmpty) {
    auto peer = network.Open("10.0.0.2", 20010);
    peer->SetReceiveHandler([&](const VirtualDatagram& d) {
        peer->SendTo(d.data.data(), static_cast<int>(d.data.size()), d.sourceAddress, d.sourcePort);
    });
    // The utility has no handler, so the echo queues for ReceiveFrom, which returns 0 instead of
    // waiting while the queue is empty.
    utility->SetNonBlocking(1);
    uint8_t buffer[64];
    std::string from;
    uint16_t port = 0;
    EXPECT_EQ(utility->ReceiveFrom(buffer, sizeof buffer, from, port), 0);

    Send("10.0.0.2", "echo");
    // WaitReadable advances the virtual clock until the echo is queued.
    EXPECT_TRUE(utility->WaitReadable(100));
    ASSERT_EQ(utility->ReceiveFrom(buffer, sizeof buffer, from, port), 4);
    EXPECT_EQ(std::string(buffer, buffer + 4), "echo");
    EXPECT_EQ(from, "10.0.0.2");
    EXPECT_EQ(port, 20010);
}

TEST_F(VirtualNetworkTest, LatencyDelaysDeliveryOnVirtualTimeAndWaitReturnsOnArrival) {
    NetworkConditions slow;
    slow.latencyMs = 300;
    network.SetConditions(slow);
    auto peer = network.Open("10.0.0.2", 20010);
    peer->SetReceiveHandler([&](const VirtualDatagram& d) {
        peer->SendTo(d.data.data(), static_cast<int>(d.data.size()), d.sourceAddress, d.sourcePort);
    });
    Send("10.0.0.2", "x");
    // 300 ms out and 300 ms back puts the echo at 600, so a 599 wait fails and leaves the clock at
    // 599.
    EXPECT_FALSE(utility->WaitReadable(599));
    EXPECT_EQ(clock.Now(), 599u);
    EXPECT_TRUE(utility->WaitReadable(1000));
    EXPECT_EQ(clock.Now(), 600u);
}

TEST_F(VirtualNetworkTest, LossDuplicationAndReorderingFollowTheConditions) {
    Peer peer(network, "10.0.0.2");
    NetworkConditions lossy;
    lossy.loss = 0.5;
    network.SetConditions(lossy);
    for (int i = 0; i < 400; ++i) {
        Send("10.0.0.2", "p");
    }
    clock.Sleep(1);
    // With loss 0.5, about 200 of the 400 should arrive; the wide bounds keep the random draws
    // from failing the test.
    EXPECT_GT(peer.received.size(), 120u);
    EXPECT_LT(peer.received.size(), 280u);

    peer.received.clear();
    NetworkConditions doubled;
    doubled.duplication = 1.0;
    network.SetConditions(doubled);
    Send("10.0.0.2", "d");
    clock.Sleep(1);
    EXPECT_EQ(peer.received.size(), 2u);

    peer.received.clear();
    NetworkConditions shuffled;
    shuffled.latencyMs = 1;
    shuffled.reordering = 0.5;
    shuffled.reorderDelayMs = 50;
    network.SetConditions(shuffled);
    for (int i = 0; i < 40; ++i) {
        Send("10.0.0.2", std::to_string(i));
    }
    // Delayed datagrams take 1 + 50 ms, so all 40 are in after 100 ms, though not in send order.
    clock.Sleep(100);
    ASSERT_EQ(peer.received.size(), 40u);
    std::vector<int> order;
    for (const auto& d : peer.received) {
        order.push_back(std::stoi(std::string(d.data.begin(), d.data.end())));
    }
    EXPECT_FALSE(std::is_sorted(order.begin(), order.end()));
}

TEST_F(VirtualNetworkTest, HostNamesResolveAndUnknownNamesFail) {
    Peer peer(network, "10.0.0.2");
    network.AddHostName("appliance.lab", "10.0.0.2");
    Send("appliance.lab", "named");
    clock.Sleep(1);
    EXPECT_EQ(peer.received.size(), 1u);
    try {
        // A name that was never added makes SendTo throw.
        Send("no-such-host", "x");
        FAIL() << "expected a SocketException";
    } catch (const SocketException& e) {
        EXPECT_STREQ(e.what(), "Failed to resolve name (gethostbyname())");
    }
}

TEST_F(VirtualNetworkTest, RebindMovesAPeerAndAClosedEndpointReceivesNothing) {
    Peer peer(network, "10.0.0.2");
    peer.endpoint->Rebind("10.0.0.9");
    Send("10.0.0.2", "old");
    Send("10.0.0.9", "new");
    clock.Sleep(1);
    ASSERT_EQ(peer.received.size(), 1u);
    EXPECT_EQ(peer.received[0].destinationAddress, "10.0.0.9");

    peer.endpoint->Close();
    Send("10.0.0.9", "gone");
    clock.Sleep(1);
    EXPECT_EQ(peer.received.size(), 1u);
    // The log holds all three sends made here, including the one to an address no endpoint holds
    // and the one to the closed endpoint.
    EXPECT_EQ(network.SentLog().size(), 3u);
}

TEST_F(VirtualNetworkTest, TakenAddressAndPortIsRefused) {
    Peer peer(network, "10.0.0.2");
    // Only the exact pair of address and port clashes.
    EXPECT_THROW(network.Open("10.0.0.2", 20010), SocketException);
    EXPECT_NO_THROW(network.Open("10.0.0.3", 20010));
}

}  // namespace
}  // namespace ostrel
