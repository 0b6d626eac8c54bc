/*
 * Checks UpBroadcastAddresses. For each listed interface that is up, not loopback and has room for
 * hosts, it gives the directed broadcast of the interface's network. It keeps the list order and
 * names each network once.
 */
#include "platform/NetworkInterfaces.h"

#include <gmock/gmock.h>

#include "platform/DottedDecimal.h"

namespace ostrel {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Builds an interface from dotted text; it is up and not loopback unless told otherwise.
NetworkInterface Interface(const std::string& address, const std::string& mask, bool up = true,
                           bool loopback = false) {
    NetworkInterface network;
    ParseIpv4(address, network.Address);
    ParseIpv4(mask, network.Netmask);
    network.Up = up;
    network.Loopback = loopback;
    return network;
}

TEST(UpBroadcastAddresses, OneDirectedBroadcastPerUpNetworkInListOrder) {
    EXPECT_THAT(UpBroadcastAddresses({Interface("10.20.30.5", "255.255.255.0"),
                                      Interface("172.16.4.9", "255.255.240.0"),
                                      Interface("192.168.1.10", "255.255.255.0")}),
                ElementsAre("10.20.30.255", "172.16.15.255", "192.168.1.255"));
}

TEST(UpBroadcastAddresses, SkipsDownLoopbackAndHostOnlyInterfaces) {
    EXPECT_THAT(UpBroadcastAddresses({Interface("127.0.0.1", "255.0.0.0", true, true),
                                      Interface("10.1.2.3", "255.255.255.0", false),
                                      Interface("10.9.9.9", "255.255.255.255"),
                                      Interface("10.8.8.8", "255.255.255.254")}),
                IsEmpty());
}

// Two addresses on one network (or two interfaces on it) are probed once.
TEST(UpBroadcastAddresses, ANetworkSeenTwiceIsListedOnce) {
    EXPECT_THAT(UpBroadcastAddresses({Interface("192.168.1.10", "255.255.255.0"),
                                      Interface("192.168.1.11", "255.255.255.0")}),
                ElementsAre("192.168.1.255"));
}

}  // namespace
}  // namespace ostrel
