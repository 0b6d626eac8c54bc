/*
 * Tests discover: which broadcast destinations are probed for a fixed interface list, and how
 * answers are merged and tied to the interface they came in on. It also covers password-protected
 * appliances and the --interface, --sweep, --timeout and --details options. DiscoverTest fixes
 * four interfaces: loopback, two up Ethernet ones and a down wireless one. It also sets the
 * simulated host's sending addresses. Tests then inspect Destinations(), the commands counted by
 * SentCount, and the raw datagrams in network.SentLog().
 */
#include <gmock/gmock.h>

#include <set>

#include "CliFixture.h"
#include "link/Frame.h"
#include "link/Sha.h"
#include "platform/DottedDecimal.h"

namespace ostrel::clitest {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

NetworkInterface Interface(const std::string& name, const std::string& address, bool up = true,
                           bool loopback = false) {
    NetworkInterface network;
    network.Name = name;
    ParseIpv4(address, network.Address);
    network.Netmask = loopback ? 0xFF000000u : 0xFFFFFF00u;
    network.Up = up;
    network.Loopback = loopback;
    return network;
}

class DiscoverTest : public CliTest {
  protected:
    // lo and the down wlan0 are in the list, but the first test expects no probe toward either.
    DiscoverTest() {
        interfaces = FixedInterfaceList(
            {Interface("lo", "127.0.0.1", true, true), Interface("eth0", "192.168.1.10"),
             Interface("eth1", "10.20.30.5"), Interface("wlan0", "172.16.4.9", false)});
        // The machine sends from eth0's address; answers from each network
        // come in on that network's interface.
        host.SetInterfaces({{"eth0", "192.168.1.10"}, {"eth1", "10.20.30.5"}});
    }
};

// Probes go to eth0's subnet, then eth1's, then 255.255.255.255. The appliance with a password,
// probed without one, is still listed with empty identity fields and passwordRefused. Three logins
// match the three destinations, so no login follows when there is no password to offer.
TEST_F(DiscoverTest, ProbesEachInterfaceThatIsUpAndTheLimitedBroadcast) {
    AddAppliance("192.168.1.50");
    auto refusing = sim::StandardSettings("10.20.30.40");
    refusing.record.Password = PasswordDigest("secret");
    AddAppliance("10.20.30.40", refusing);
    EXPECT_EQ(Run({"--json", "discover"}), cli::EXIT_DONE);
    EXPECT_THAT(Destinations(), ElementsAre("192.168.1.255", "10.20.30.255", "255.255.255.255"));
    // Each appliance answers twice (its subnet and the limited broadcast) and
    // is listed once.
    EXPECT_EQ(LastLine(), R"({"ok":true,"command":"discover","devices":[)"
                          R"({"address":"192.168.1.50","model":"OstrelCT1 Appliance",)"
                          R"("firmware":"5.2.0.17","image":"Tavrolin","loader":"1.0.0.9",)"
                          R"("interface":"eth0"},)"
                          R"({"address":"10.20.30.40","model":"","firmware":"","image":"",)"
                          R"("loader":"","interface":"eth1","passwordRefused":true}],"schema":1})");
    EXPECT_EQ(SentCount(CMD_LOGIN), 3);
}

// Both appliances refuse the bare probe, so both get a unicast login with the digest. The one
// whose digest differs is then left out of the list.
TEST_F(DiscoverTest, WithAPasswordListsOnlyTheAppliancesThatAcceptIt) {
    auto other = sim::StandardSettings("192.168.1.50");
    other.record.Password = PasswordDigest("other");
    AddAppliance("192.168.1.50", other);
    auto refusing = sim::StandardSettings("10.20.30.40");
    refusing.record.Password = PasswordDigest("secret");
    AddAppliance("10.20.30.40", refusing);
    variables["OSTREL_PASSWORD"] = "secret";
    EXPECT_EQ(Run({"discover"}), cli::EXIT_DONE);
    EXPECT_THAT(Out(), HasSubstr("10.20.30.40      OstrelCT1 Appliance"));
    EXPECT_THAT(Out(), Not(HasSubstr("192.168.1.50")));
    // The credential never goes on a broadcast: only the unicast logins to
    // the appliances that refused the bare probe carry it.
    const std::string digest = PasswordDigest("secret");
    std::set<std::string> askedWithPassword;
    // Each sent datagram's raw bytes are searched for the digest, and its destination is recorded.
    // No broadcast address may end up in the set.
    for (const auto& sent : network.SentLog()) {
        const auto& d = sent.datagram;
        const std::string bytes(d.data.begin(), d.data.end());
        if (bytes.find(digest) != std::string::npos) {
            askedWithPassword.insert(d.destinationAddress);
        }
    }
    EXPECT_EQ(askedWithPassword, (std::set<std::string>{"10.20.30.40", "192.168.1.50"}));
}

TEST_F(DiscoverTest, NamedInterfacesSweepAndErrors) {
    AddAppliance("192.168.7.3");
    EXPECT_EQ(Run({"--json", "discover", "--interface", "eth1", "--sweep"}), cli::EXIT_DONE);
    auto destinations = Destinations();
    ASSERT_EQ(destinations.size(), 257u);
    EXPECT_EQ(destinations.front(), "10.20.30.255");
    EXPECT_EQ(destinations[1], "192.168.0.255");
    EXPECT_EQ(destinations.back(), "255.255.255.255");
    EXPECT_THAT(LastLine(), HasSubstr(R"("devices":[{"address":"192.168.7.3",)"));

    ClearSent();
    // An unknown interface name and a timeout that is not a number are both usage errors. The
    // single ClearSent above lets Sent() cover both runs.
    EXPECT_EQ(Run({"--json", "discover", "--interface", "eth9"}), cli::EXIT_USAGE);
    EXPECT_EQ(LastLine(),
              R"({"ok":false,"command":"discover","error":"no IPv4 interface named 'eth9'","code":"usage","schema":1})");
    EXPECT_EQ(Run({"--json", "discover", "--timeout", "soon"}), cli::EXIT_USAGE);
    EXPECT_TRUE(Sent().empty());
}

// --details reads the record only from appliances that accepted the login. The refusing one gets
// empty mac, serial and uniqueName and no CMD_GET_CONFIG.
TEST_F(DiscoverTest, DetailsReadEachRecordExceptFromThoseThatRefused) {
    AddAppliance("192.168.1.50");
    auto refusing = sim::StandardSettings("10.20.30.40");
    refusing.record.Password = PasswordDigest("secret");
    AddAppliance("10.20.30.40", refusing);
    EXPECT_EQ(Run({"--json", "discover", "--details"}), cli::EXIT_DONE);
    EXPECT_EQ(LastLine(), R"({"ok":true,"command":"discover","devices":[)"
                          R"({"address":"192.168.1.50","model":"OstrelCT1 Appliance",)"
                          R"("firmware":"5.2.0.17","image":"Tavrolin","loader":"1.0.0.9",)"
                          R"("interface":"eth0","mac":"00-1B-7A-A8-01-32",)"
                          R"("serial":"OSC0A80132","uniqueName":"Ostrel-50"},)"
                          R"({"address":"10.20.30.40","model":"","firmware":"","image":"",)"
                          R"("loader":"","interface":"eth1","mac":"","serial":"",)"
                          R"("uniqueName":"","passwordRefused":true}],"schema":1})");
    // The refusing appliance is not asked for its record.
    EXPECT_EQ(SentCount(CMD_GET_CONFIG), 1);

    EXPECT_EQ(Run({"discover", "--details"}), cli::EXIT_DONE);
    const auto lines = OutLines();
    // The plain table ends with its header line and one row per appliance. The refusing row shows
    // (password refused) in place of the identity columns and still ends with its interface.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_THAT(lines[lines.size() - 3],
                HasSubstr("LOADER    INTERFACE  MAC                SERIAL        NAME"));
    EXPECT_THAT(lines[lines.size() - 2],
                HasSubstr("1.0.0.9   eth0       00-1B-7A-A8-01-32  OSC0A80132    Ostrel-50"));
    EXPECT_THAT(lines.back(), HasSubstr("10.20.30.40      (password refused)"));
    EXPECT_THAT(lines.back(), testing::EndsWith("eth1"));
}

TEST_F(DiscoverTest, NoAnswerIsAnEmptyList) {
    // A fractional timeout such as 0.5 is accepted. No answer is not a failure: the JSON list is
    // empty and the plain form prints a sentence.
    EXPECT_EQ(Run({"--json", "discover", "--timeout", "0.5"}), cli::EXIT_DONE);
    EXPECT_EQ(LastLine(), R"({"ok":true,"command":"discover","devices":[],"schema":1})");
    EXPECT_EQ(Run({"discover"}), cli::EXIT_DONE);
    EXPECT_EQ(Out(), "No appliance answered\n");
}

}  // namespace
}  // namespace ostrel::clitest
