// --source-port: the management sockets send from a fixed local port (batch
// units side by side from consecutive ones), so that a firewall rule for it
// lets the answers in.
#include <gmock/gmock.h>

#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "CliFixture.h"
#include "firmware/BfuWriter.h"
#include "firmware/Firmware.h"
#include "link/Frame.h"
#include "platform/ScriptedPrompter.h"

namespace ostrel::clitest {
namespace {

using ::testing::HasSubstr;

constexpr const char* HOST = "192.168.1.10";  // the fixture's machine

class SourcePortTest : public CliTest {
  public:
    // One interface, up, with HOST as its address and a /24 netmask. This makes HOST the source
    // address of every datagram the commands send.
    SourcePortTest() {
        NetworkInterface eth0;
        eth0.Name = "eth0";
        eth0.Address = 0xC0A8010A;  // HOST
        eth0.Netmask = 0xFFFFFF00u;
        eth0.Up = true;
        interfaces = FixedInterfaceList({eth0});
    }
    using CliTest::AddAppliance;
    using CliTest::folder;
    using CliTest::network;
    using CliTest::Run;

    // The local ports this machine sent from, by destination.
    std::map<std::string, std::set<uint16_t>> PortsByDestination() const {
        std::map<std::string, std::set<uint16_t>> ports;
        for (const auto& s : network.SentLog()) {
            // Only traffic from HOST counts, so datagrams sent from other addresses are left out.
            if (s.datagram.sourceAddress == HOST) {
                ports[s.datagram.destinationAddress].insert(s.datagram.sourcePort);
            }
        }
        return ports;
    }
    // All ports HOST sent from, whatever the destination.
    std::set<uint16_t> Ports() const {
        std::set<uint16_t> all;
        for (const auto& [destination, ports] : PortsByDestination()) {
            all.insert(ports.begin(), ports.end());
        }
        return all;
    }
    // The firmware table's file of the batch folder.
    void FirmwareTable() {
        ScriptedPrompter quiet;
        CFirmware image(quiet);
        // The image is kept in memory only until it is written below.
        image.Version = 0x05020014;
        std::vector<uint8_t> bytes(1024, 0x5A);
        image.AddData(0x10000, bytes.data(), 1024);
        // The folder is created first so the file can be written inside it.
        std::filesystem::create_directories(folder / "v5_0");
        EXPECT_TRUE(WriteFileBytes(folder / "v5_0" / "OstrelCXM_C0.bfu", MakeBfu(image, 0)));
    }
};

// One command: every datagram it sends comes from the port given.
struct OneLinkCase {
    const char* name;
    std::vector<std::string> args;  // after --source-port 20100
};

class SourcePortOneLinkTest : public SourcePortTest,
                              public ::testing::WithParamInterface<OneLinkCase> {};

TEST_P(SourcePortOneLinkTest, SendsFromThePortGiven) {
    AddAppliance(APPLIANCE);
    std::vector<std::string> args = GetParam().args;
    // The first run has no --source-port and gives the baseline.
    ASSERT_EQ(Run(args), cli::EXIT_DONE) << Out() << Err();
    // Without the option the system picks a port of its own.
    const auto picked = Ports();
    ASSERT_FALSE(picked.empty());
    // The system's own choice must not already be 20100, or the second run would prove nothing.
    EXPECT_EQ(picked.count(20100), 0u);

    // Clears the log so only the second run's datagrams are counted.
    network.ClearSentLog();
    args.insert(args.begin(), {"--source-port", "20100"});
    ASSERT_EQ(Run(args), cli::EXIT_DONE) << Out() << Err();
    // Every datagram of the second run, from every socket, came from 20100 alone.
    EXPECT_EQ(Ports(), std::set<uint16_t>{20100});
}

INSTANTIATE_TEST_SUITE_P(
    Commands, SourcePortOneLinkTest,
    ::testing::Values(OneLinkCase{"Info", {"info", "192.168.1.50"}},
                      OneLinkCase{"Status", {"status", "192.168.1.50"}},
                      OneLinkCase{"Discover", {"discover", "--details"}},
                      OneLinkCase{"ConfigSet", {"config", "set", "192.168.1.50", "GroupName=Lab"}},
                      OneLinkCase{"Doctor", {"doctor", "192.168.1.50"}},
                      OneLinkCase{"InventoryDiscovered", {"inventory", "--discover"}}),
    [](const ::testing::TestParamInfo<OneLinkCase>& info) { return info.param.name; });

// Commands that reach several appliances at once: unit i sends from N+i.
struct SideBySideCase {
    const char* name;
    const char* command;
    std::vector<std::string> extra;  // after the script and --parallel 2
};

class SourcePortSideBySideTest : public SourcePortTest,
                                 public ::testing::WithParamInterface<SideBySideCase> {};

TEST_P(SourcePortSideBySideTest, UnitsSendFromConsecutivePorts) {
    FirmwareTable();
    const std::vector<std::string> units = {"192.168.1.50", "192.168.1.51"};
    std::string script;
    for (const auto& address : units) {
        AddAppliance(address);
        script += address + "\n";
    }
    // Both units log in before either goes on, so they run side by side.
    std::mutex mutex;
    std::set<std::thread::id> loggingIn;
    // Runs on each send, on the sending thread. Only logins wait here, until two different threads
    // have begun logging in.
    atSend = [&](uint16_t command) {
        if (command != CMD_LOGIN) {
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            loggingIn.insert(std::this_thread::get_id());
        }
        // Each check sleeps 1 ms of watchClock, for at most 10000 checks, so a run that never
        // starts a second unit cannot hang.
        for (int i = 0; i < 10000; ++i) {  // a guard only
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (loggingIn.size() >= 2) {
                    break;
                }
            }
            watchClock.Sleep(1);
        }
    };
    const auto path = WriteFile("script.txt", script).string();
    std::vector<std::string> args = {"--json", "--source-port", "20100", GetParam().command,
                                     path,     "--parallel",    "2"};
    args.insert(args.end(), GetParam().extra.begin(), GetParam().extra.end());
    ASSERT_EQ(Run(args), cli::EXIT_DONE) << Out();
    // Two thread ids show that the two units really ran at the same time.
    EXPECT_EQ(loggingIn.size(), 2u);
    const auto ports = PortsByDestination();
    // Exactly the two units were sent to from HOST.
    ASSERT_EQ(ports.size(), 2u);
    const auto& first = ports.at(units[0]);
    const auto& second = ports.at(units[1]);
    // Each unit kept a single source port for all of its datagrams.
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    // Compared as sets, because which unit gets 20100 and which gets 20101 is not fixed.
    EXPECT_EQ((std::set<uint16_t>{*first.begin(), *second.begin()}),
              (std::set<uint16_t>{20100, 20101}));
}

INSTANTIATE_TEST_SUITE_P(Commands, SourcePortSideBySideTest,
                         ::testing::Values(SideBySideCase{"BatchDryRun", "batch", {"--dry-run"}},
                                           SideBySideCase{"Inventory", "inventory", {}}),
                         [](const ::testing::TestParamInfo<SideBySideCase>& info) {
                             return info.param.name;
                         });

struct RefusalCase {
    const char* name;
    std::vector<std::string> args;
    const char* error;
};

class SourcePortRefusalTest : public SourcePortTest,
                              public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SourcePortRefusalTest, IsAUsageErrorAndSendsNothing) {
    AddAppliance(APPLIANCE);
    WriteFile("script.txt", "192.168.1.50\n");
    std::vector<std::string> args = GetParam().args;
    for (auto& arg : args) {
        // "SCRIPT" in a case stands for the script written above and is replaced with its path.
        if (arg == "SCRIPT") {
            arg = (folder / "script.txt").string();
        }
    }
    args.insert(args.begin(), "--json");
    EXPECT_EQ(Run(args), cli::EXIT_USAGE);
    // The result must end with exactly the error, code "usage" and schema 1, in that order.
    EXPECT_THAT(LastLine(), HasSubstr(std::string(R"("error":")") + GetParam().error +
                                      R"(","code":"usage","schema":1})"));
    // A refused port sends nothing at all from HOST.
    EXPECT_TRUE(Ports().empty());
}

// For UnitsBeyondTheLastPort, 8 units from 65530 need 65530 + 7 = 65537, which lies beyond 65535.
INSTANTIATE_TEST_SUITE_P(
    Values, SourcePortRefusalTest,
    ::testing::Values(
        RefusalCase{"Zero",
                    {"--source-port", "0", "info", "192.168.1.50"},
                    "--source-port needs a number from 1 to 65535"},
        RefusalCase{"TooHigh",
                    {"--source-port", "65536", "info", "192.168.1.50"},
                    "--source-port needs a number from 1 to 65535"},
        RefusalCase{"NotANumber",
                    {"--source-port=high", "info", "192.168.1.50"},
                    "--source-port needs a number from 1 to 65535"},
        RefusalCase{"UnitsBeyondTheLastPort",
                    {"--source-port", "65530", "batch", "SCRIPT", "--parallel", "8"},
                    "--source-port 65530 with 8 units at once needs ports up to 65537; the "
                    "last port is 65535"},
        RefusalCase{"Exporter",
                    {"--source-port", "20100", "exporter", "--listen", "127.0.0.1:0"},
                    "the exporter probes appliances at once and takes no --source-port"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST_F(SourcePortTest, APortInUseIsAClearError) {
    AddAppliance(APPLIANCE);
    // Keeps 20100 bound on HOST for the whole test, while `taken` lives.
    const auto taken = network.Open(HOST, 20100);
    EXPECT_EQ(Run({"--source-port", "20100", "info", APPLIANCE}), cli::EXIT_USAGE);
    EXPECT_EQ(Err(),
              "ostrel: local UDP port 20100 cannot be used: Address already in use "
              "(--source-port)\n");
    // The port failure is found before anything is sent.
    EXPECT_TRUE(Ports().empty());
    // A batch's second unit would need the next port.
    const auto script = WriteFile("script.txt", "192.168.1.50\n").string();
    // The script lists one address, yet with --parallel 2 from 20200 the port 20201 is claimed as
    // well and refused because it is taken.
    const auto next = network.Open(HOST, 20201);
    EXPECT_EQ(Run({"--source-port", "20200", "batch", script, "--parallel", "2"}), cli::EXIT_USAGE);
    EXPECT_THAT(Err(), HasSubstr("local UDP port 20201 cannot be used"));
}

}  // namespace
}  // namespace ostrel::clitest
