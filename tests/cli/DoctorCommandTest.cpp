// ostrel doctor through the real command line: the checks on what the
// machine's readers hand in, and the login probe against a simulated
// appliance.
#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "CliFixture.h"
#include "link/Sha.h"

namespace ostrel::clitest {
namespace {

using ::testing::HasSubstr;

constexpr uint32_t MASK24 = 0xFFFFFF00u;

// The fixture swaps the machine's readers for fixed answers: one up interface, a routing table
// with one default route, and one nft reader whose text is the ruleset member, so each check sees
// a known machine.
class DoctorTest : public CliTest {
  protected:
    DoctorTest() {
        NetworkInterface eth0;
        eth0.Name = "eth0";
        eth0.Address = 0xC0A8010A;  // 192.168.1.10
        eth0.Netmask = MASK24;
        eth0.Up = true;
        // A single interface means the subnets check cannot find two interfaces sharing a subnet.
        interfaces = FixedInterfaceList({eth0});
        readRoutes = [] {
            return std::optional<std::string>(
                "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\n"
                "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\n");
        };
        // Captures this, so the rules are read when the command runs; a test sets ruleset after
        // construction and before Run.
        readFirewall = [this] {
            FirewallRuleText nft;
            nft.Output.Result = ProgramOutput::Outcome::Read;
            nft.Output.Text = ruleset;
            return std::vector<FirewallRuleText>{nft};
        };
    }
    // Empty unless a test sets it; it becomes nft's output for the firewall check.
    std::string ruleset;
};

// An input chain with policy drop whose only rule accepts established and related traffic, so no
// rule accepts UDP from the appliance's port and the firewall check warns.
const std::string DROPPING =
    "table inet filter {\n"
    "\tchain input {\n"
    "\t\ttype filter hook input priority filter; policy drop;\n"
    "\t\tct state established,related accept\n"
    "\t}\n"
    "}\n";

TEST_F(DoctorTest, ShowsOneLinePerCheckAndWhatToDo) {
    ruleset = DROPPING;
    // A warning does not fail the command: the status stays EXIT_DONE, and Err() is streamed so a
    // wrong status shows its message.
    EXPECT_EQ(Run({"doctor"}), cli::EXIT_DONE) << Err();
    // One line per check with the state padded to a fixed column; a warning is followed by an
    // indented "to do" line. Without an address only the four local checks run and no login line
    // appears.
    const std::vector<std::string> expected = {
        "ok               interfaces: up with IPv4: eth0 192.168.1.10/24 broadcast 192.168.1.255",
        "ok               subnets: no two interfaces share a subnet",
        "ok               default-route: default route via 192.168.1.1 on eth0",
        "warning          firewall: chain input of table inet filter (policy drop) drops or "
        "rejects by default and no rule accepts UDP from port 20010: answers to discovery "
        "broadcasts are probably dropped",
        "                 to do: run ostrel with --source-port N and allow UDP to port N "
        "(contrib/firewall: the firewalld service or ufw profile ostrel), or accept UDP from "
        "port 20010; see the README, Firewalls and several network interfaces"};
    EXPECT_EQ(OutLines(), expected);
    // Nothing is sent without an address.
    EXPECT_TRUE(Sent().empty());
}

TEST_F(DoctorTest, TheFirewallCheckFollowsThePortAndSourcePort) {
    ruleset = DROPPING;
    // Inserts the accept rule before the chain's closing "\t}", so it lands inside chain input.
    ruleset.insert(ruleset.find("\t}"), "\t\tudp dport 20011 accept\n");
    EXPECT_EQ(Run({"--json", "--port", "20020", "--source-port", "20011", "doctor"}),
              cli::EXIT_DONE);
    const auto result = nlohmann::json::parse(LastLine());
    // checks[3] is the firewall check. The chain still drops by default, but the inserted rule
    // accepts UDP to 20011, the --source-port, so the state is ok; the finding also names 20020
    // from --port as the port answers come from.
    EXPECT_EQ(result["checks"][3]["state"], "ok");
    EXPECT_EQ(result["checks"][3]["finding"],
              "chain input of table inet filter (policy drop) drops or rejects by default, but "
              "a rule accepts UDP from port 20020 or to port 20011: udp dport 20011 accept");
}

TEST_F(DoctorTest, WithoutReadableRulesItSaysItCouldNotCheck) {
    // With no route reader the default-route check reports that /proc/net/route could not be read.
    readRoutes = nullptr;
    readFirewall = [] {
        FirewallRuleText nft;
        nft.Output.Result = ProgramOutput::Outcome::NoRights;
        nft.Output.Failure = "/usr/sbin/nft needs root's rights";
        return std::vector<FirewallRuleText>{nft};
    };
    // "could not check" is neither a warning nor a problem, so the status stays EXIT_DONE.
    EXPECT_EQ(Run({"doctor"}), cli::EXIT_DONE);
    EXPECT_THAT(Out(), HasSubstr("could not check  default-route: the routing table "
                                 "(/proc/net/route) could not be read\n"));
    EXPECT_THAT(Out(), HasSubstr("could not check  firewall: the firewall rules could not be "
                                 "read (nft: /usr/sbin/nft needs root's rights)\n"
                                 "                 to do: run as root (sudo ostrel doctor) to "
                                 "check them\n"));
}

TEST_F(DoctorTest, LogsInToTheAddressAndTimesIt) {
    AddAppliance(APPLIANCE);
    NetworkConditions slow;
    // The login finding below reads 14 ms, twice the 7 ms set here, so a change to the latency or
    // to how the login is timed shows up there.
    slow.latencyMs = 7;
    network.SetConditions(slow);
    EXPECT_EQ(Run({"--json", "doctor", APPLIANCE}), cli::EXIT_DONE) << Out();
    const auto result = nlohmann::json::parse(LastLine());
    EXPECT_EQ(result["ok"], true);
    EXPECT_EQ(result["schema"], 1);
    EXPECT_EQ(result["problems"], 0);
    // Five checks with an address: the four local ones and login at index 4.
    EXPECT_EQ(result["checks"].size(), 5u);
    EXPECT_EQ(result["checks"][4],
              nlohmann::json::parse(R"({"check":"login","state":"ok",)"
                                    R"("finding":"logged in to 192.168.1.50 in 14 ms"})"));
}

TEST_F(DoctorTest, NoAnswerIsAProblem) {
    // Nothing was added at .77, so the login gets no answer; one problem makes the status
    // EXIT_FAILED and puts a count on stderr.
    EXPECT_EQ(Run({"doctor", "192.168.1.77"}), cli::EXIT_FAILED);
    EXPECT_THAT(Out(), HasSubstr("problem          login: no answer from 192.168.1.77"));
    EXPECT_THAT(Out(), HasSubstr("to do: check the address and the cable"));
    EXPECT_EQ(Err(), "ostrel: 1 problem found\n");
    // The same failure in JSON carries ok false and code "problems".
    EXPECT_EQ(Run({"--json", "doctor", "192.168.1.77"}), cli::EXIT_FAILED);
    const auto result = nlohmann::json::parse(LastLine());
    EXPECT_EQ(result["ok"], false);
    EXPECT_EQ(result["code"], "problems");
    EXPECT_EQ(result["checks"][4]["state"], "problem");
}

TEST_F(DoctorTest, ARefusedPasswordIsAProblemThatSaysWhereThePasswordComesFrom) {
    auto settings = sim::StandardSettings(APPLIANCE);
    // The appliance keeps the digest of one password while OSTREL_PASSWORD supplies another.
    settings.record.Password = PasswordDigest("Right-pw1");
    AddAppliance(APPLIANCE, settings);
    variables["OSTREL_PASSWORD"] = "Wrong-pw1";
    EXPECT_EQ(Run({"doctor", APPLIANCE}), cli::EXIT_FAILED);
    EXPECT_THAT(Out(), HasSubstr("problem          login: 192.168.1.50 refused the password"));
    EXPECT_THAT(Out(), HasSubstr("--password-file FILE or OSTREL_PASSWORD"));
    // The same run with the matching value passes, so the refusal came from the password alone.
    variables["OSTREL_PASSWORD"] = "Right-pw1";
    EXPECT_EQ(Run({"doctor", APPLIANCE}), cli::EXIT_DONE);
}

TEST_F(DoctorTest, NoInterfaceUpIsAProblem) {
    interfaces = FixedInterfaceList({});
    EXPECT_EQ(Run({"doctor"}), cli::EXIT_FAILED);
    EXPECT_THAT(Out(), HasSubstr("problem          interfaces: no interface is up"));
}

TEST_F(DoctorTest, ABadAddressIsAUsageError) {
    // Three octets are not an address: the command stops with a usage error before anything is
    // sent.
    EXPECT_EQ(Run({"doctor", "192.168.1"}), cli::EXIT_USAGE);
    EXPECT_TRUE(Sent().empty());
}

}  // namespace
}  // namespace ostrel::clitest
