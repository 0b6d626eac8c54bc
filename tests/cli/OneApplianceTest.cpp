// Commands that change an appliance take answers only from the address they
// were given; reading commands take whoever answers and say who it was; and
// a failure says what happened (a stranger answered, the appliance runs its
// flash loader, nothing could be sent).
#include <gmock/gmock.h>

#include "CliFixture.h"
#include "firmware/BfuWriter.h"
#include "firmware/Firmware.h"
#include "link/Frame.h"
#include "platform/DottedDecimal.h"
#include "platform/ScriptedPrompter.h"
#include "platform/SocketException.h"
#include "support/FirmwareVersions.h"

namespace ostrel::clitest {
namespace {

using ::testing::Each;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

using testsupport::V5_2_0_20;
// A subnet broadcast address, and the one appliance that hears it.
constexpr const char* SUBNET_BROADCAST = "127.0.0.255";
constexpr const char* STRANGER = "127.0.0.2";
// The same text is either thrown by the transport or reported by it, so both ways must reach the
// output as one identical message.
constexpr const char* UNREACHABLE = "Send failed (sendto()): Network is unreachable";

// Adds to CliTest the helpers these tests share: a packed firmware image, an appliance that can be
// upgraded to it, the commands an appliance received and a failing network.
class OneApplianceTest : public CliTest {
  protected:
    std::string WriteImage() {
        ScriptedPrompter quiet;
        CFirmware image(quiet);
        image.Version = V5_2_0_20;
        std::vector<uint8_t> bytes(1024, 0x5A);
        image.AddData(0x10000, bytes.data(), 1024);
        auto path = folder / "fw.bfu";
        EXPECT_TRUE(WriteFileBytes(path, MakeBfu(image, 0)));
        return path.string();
    }

    sim::VirtualAppliance& AddUpgradable(const std::string& address) {
        auto settings = sim::StandardSettings(address);
        // Matches the version of WriteImage's image, so an upgrade with it can complete on this
        // appliance.
        settings.nextFirmwareVersion = "5.2.0.20";
        return AddAppliance(address, settings);
    }

    // The commands of every request that reached `appliance`.
    static std::vector<uint16_t> Received(const sim::VirtualAppliance& appliance) {
        // Decodes each received frame back to its command number with testsupport::CommandOf, in
        // the order received.
        std::vector<uint16_t> commands;
        for (const auto& entry : appliance->WireLog(sim::WireDirection::Received)) {
            commands.push_back(
                testsupport::CommandOf(entry.data.data(), static_cast<int>(entry.data.size())));
        }
        return commands;
    }

    // Every send the command line tries fails as on a computer without a
    // route to the appliance: raised by the transport, or reported by it as
    // the real socket does.
    void MakeNetworkUnreachable(bool raised) {
        // true makes the send hook throw SocketException; false makes the host report the refusal
        // message instead. Together they cover both ways a send error reaches the link.
        if (raised) {
            host.onSend = [](const uint8_t*, int) -> bool { throw SocketException(UNREACHABLE); };
        } else {
            host.sendRefusal = UNREACHABLE;
        }
    }
};

// A changing command given a .255 address that a stranger answers.
struct ChangeCase {
    std::string name;
    std::vector<std::string> args;  // after "--json"; "ADDRESS" stands for the target
};

// Lets gtest show a case by its name instead of its bytes.
void PrintTo(const ChangeCase& c, std::ostream* os) {
    *os << c.name;
}

class ChangeToSubnetBroadcastTest : public OneApplianceTest,
                                    public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangeToSubnetBroadcastTest, FailsAndTheStrangerReceivesOnlyTheLogin) {
    auto& stranger = AddUpgradable(STRANGER);
    std::vector<std::string> args = {"--json"};
    for (const auto& arg : GetParam().args) {
        // ADDRESS becomes the subnet broadcast and FILE a freshly written image; any other
        // argument passes through as given.
        args.push_back(arg == "ADDRESS" ? SUBNET_BROADCAST : arg == "FILE" ? WriteImage() : arg);
    }
    // The record is saved before the run, so the test can show that config set changed nothing.
    const DeviceConfigRecord before = stranger->Record();

    EXPECT_EQ(Run(args), cli::EXIT_FAILED);
    EXPECT_THAT(LastLine(), HasSubstr(R"("ok":false,)"));
    EXPECT_THAT(
        LastLine(),
        HasSubstr(R"x("error":"No answer from 127.0.0.255 (127.0.0.2 answered instead)")x"));
    // Each also passes on an empty list, so this line first proves the stranger was reached at
    // all. The checks below show that only logins arrived and that its firmware, restart count and
    // UniqueName stayed as they were.
    ASSERT_FALSE(Received(stranger).empty());
    EXPECT_THAT(Received(stranger), Each(CMD_LOGIN));
    EXPECT_EQ(stranger->GetIdentity().FirmwareVersion, "5.2.0.17");
    EXPECT_EQ(stranger->RestartCount(), 0);
    EXPECT_EQ(stranger->Record().UniqueName, before.UniqueName);
    // Nothing but logins went out, all of them to the address given.
    EXPECT_THAT(Sent(), Each(CMD_LOGIN));
    EXPECT_THAT(Destinations(), Each(std::string(SUBNET_BROADCAST)));
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ChangeToSubnetBroadcastTest,
    ::testing::Values(ChangeCase{"Upgrade", {"upgrade", "ADDRESS", "FILE"}},
                      ChangeCase{"Restart", {"restart", "ADDRESS"}},
                      ChangeCase{"FactoryReset", {"factory-reset", "ADDRESS", "--yes"}},
                      ChangeCase{"ConfigSet", {"config", "set", "ADDRESS", "UniqueName=taken"}}),
    [](const auto& info) { return info.param.name; });

TEST_F(OneApplianceTest, AnApplianceAtItsOwnDot255AddressIsUpgraded) {
    // On a network wider than /24 an address ending in .255 is one host's.
    auto& appliance = AddUpgradable("10.1.0.255");
    // The upgrade finishes, and the appliance then reports the image's version 5.2.0.20.
    EXPECT_EQ(Run({"--json", "upgrade", "10.1.0.255", WriteImage()}), cli::EXIT_DONE);
    EXPECT_THAT(LastLine(), StartsWith(R"({"ok":true,"command":"upgrade","address":"10.1.0.255",)"
                                       R"("result":"complete","online":true,)"));
    EXPECT_EQ(appliance->GetIdentity().FirmwareVersion, "5.2.0.20");

    EXPECT_EQ(Run({"--json", "restart", "10.1.0.255"}), cli::EXIT_DONE);
    // After the upgrade and the restart command, the appliance has restarted twice in all.
    EXPECT_EQ(appliance->RestartCount(), 2);
}

TEST_F(OneApplianceTest, ChangingCommandsRefuseTheBroadcastOfThisComputersNetwork) {
    NetworkInterface eth0;
    eth0.Name = "eth0";
    ParseIpv4("192.168.1.10", eth0.Address);
    eth0.Netmask = 0xFFFFFF00u;
    eth0.Up = true;
    interfaces = FixedInterfaceList({eth0});
    AddAppliance("192.168.1.50");
    // A changing command aimed at that broadcast is refused as a usage error before anything is
    // sent.
    EXPECT_EQ(Run({"--json", "restart", "192.168.1.255"}), cli::EXIT_USAGE);
    EXPECT_EQ(LastLine(),
              R"({"ok":false,"command":"restart","error":"'192.168.1.255' is the broadcast )"
              R"(address of the network of eth0: a command that changes an appliance needs the )"
              R"(appliance's own address. Nothing has been sent.","code":"usage","schema":1})");
    EXPECT_TRUE(Sent().empty());

    // Reading commands still ask whoever answers there.
    EXPECT_EQ(Run({"--json", "info", "192.168.1.255"}), cli::EXIT_DONE);
    EXPECT_THAT(LastLine(), HasSubstr(R"("answeredBy":"192.168.1.50",)"));
}

struct ReadCase {
    std::string name;
    std::vector<std::string> args;  // after "--json" and before the address
};

void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

class ReadThroughSubnetBroadcastTest : public OneApplianceTest,
                                       public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadThroughSubnetBroadcastTest, NamesTheHostThatAnswered) {
    AddAppliance(STRANGER);
    std::vector<std::string> args = {"--json"};
    // Builds "--json", then the command words, then the broadcast address.
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    args.push_back(SUBNET_BROADCAST);
    EXPECT_EQ(Run(args), cli::EXIT_DONE);
    EXPECT_THAT(LastLine(), HasSubstr(R"("address":"127.0.0.255","answeredBy":"127.0.0.2",)"));
    // In plain text a note says it.
    args.erase(args.begin());
    EXPECT_EQ(Run(args), cli::EXIT_DONE);
    EXPECT_THAT(Err(), HasSubstr("127.0.0.2 answered for 127.0.0.255\n"));
}

INSTANTIATE_TEST_SUITE_P(Commands, ReadThroughSubnetBroadcastTest,
                         ::testing::Values(ReadCase{"Info", {"info"}},
                                           ReadCase{"Status", {"status"}},
                                           ReadCase{"ConfigGet", {"config", "get"}}),
                         [](const auto& info) { return info.param.name; });

TEST_F(OneApplianceTest, StatusOfAnApplianceInItsFlashLoaderSaysSo) {
    auto settings = sim::StandardSettings(APPLIANCE);
    // The simulated appliance starts in its flash loader.
    settings.startInLoader = true;
    AddAppliance(APPLIANCE, settings);
    EXPECT_EQ(Run({"--json", "info", APPLIANCE}), cli::EXIT_DONE);
    EXPECT_THAT(LastLine(), HasSubstr(R"("image":"FlashLoader")"));

    // Clears the sent list, so the count below covers only the status run.
    ClearSent();
    // Status fails with code refused, and no status request is sent at all.
    EXPECT_EQ(Run({"--json", "status", APPLIANCE}), cli::EXIT_FAILED);
    EXPECT_THAT(LastLine(),
                HasSubstr(R"("error":"The appliance at 192.168.1.50 runs its flash loader, which )"
                          R"(has no status to report. Restart it, or run the upgrade again if one )"
                          R"(was interrupted.","code":"refused","schema":1})"));
    EXPECT_EQ(SentCount(CMD_GET_STATUS), 0);
}

// How a send failure reaches the link.
class UnreachableTest : public OneApplianceTest, public ::testing::WithParamInterface<bool> {};

TEST_P(UnreachableTest, InfoNamesTheSendErrorWhenNothingCouldBeSent) {
    AddAppliance(APPLIANCE);
    MakeNetworkUnreachable(GetParam());
    // No packet leaves, so info fails with no-answer. Its error adds the send message after the
    // usual connection failure text.
    EXPECT_EQ(Run({"--json", "info", APPLIANCE}), cli::EXIT_FAILED);
    EXPECT_EQ(LastLine(),
              R"x({"ok":false,"command":"info","address":"192.168.1.50",)x"
              R"x("error":"Failed To Connect To Ostrel device: Send failed )x"
              R"x((sendto()): Network is unreachable","code":"no-answer","schema":1})x");
}

TEST_P(UnreachableTest, DiscoverFailsNamingTheSendErrorWhenNoProbeWentOut) {
    AddAppliance(APPLIANCE);
    MakeNetworkUnreachable(GetParam());
    EXPECT_EQ(Run({"--json", "discover"}), cli::EXIT_FAILED);
    EXPECT_EQ(LastLine(), R"x({"ok":false,"command":"discover","devices":[],"error":"No probe )x"
                          R"x(could be sent (255.255.255.255: Send failed (sendto()): Network is )x"
                          R"x(unreachable)","code":"no-answer","schema":1})x");
    // In plain text the program must not claim that no appliance answered, since no probe went
    // out.
    EXPECT_EQ(Run({"discover"}), cli::EXIT_FAILED);
    EXPECT_THAT(Out(), Not(HasSubstr("No appliance answered")));
}

// true runs the thrown form and false the reported form.
INSTANTIATE_TEST_SUITE_P(SendFailures, UnreachableTest, ::testing::Values(true, false),
                         [](const auto& info) {
                             return std::string(info.param ? "Raised" : "Reported");
                         });

}  // namespace
}  // namespace ostrel::clitest
