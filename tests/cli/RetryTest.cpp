// Logins and reads tried again after a loss (--retries, --timeout), on the
// virtual network and clock.
#include <gmock/gmock.h>

#include "CliFixture.h"
#include "cli/CliOptions.h"
#include "link/Frame.h"
#include "link/Sha.h"

namespace ostrel::clitest {
namespace {

using ::testing::HasSubstr;

// --- Parsing the options ---

struct OptionCase {
    std::string name;
    // The test appends "info" and APPLIANCE after these options.
    std::vector<std::string> args;  // before "info 192.168.1.50"
    int retries = -1;               // expected; -1: refused with `error`
    // The expected time for each try in milliseconds; 0 when no --timeout is given.
    uint32_t tryTimeoutMs = 0;
    // The exact message expected when the options are refused; it is matched in full.
    std::string error;
};

// gtest uses this to print a case in failure messages as its name alone.
void PrintTo(const OptionCase& c, std::ostream* os) {
    *os << c.name;
}

class RetryOptionTest : public CliTest, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(RetryOptionTest, TakesGoodValuesAndRefusesOthersAsUsage) {
    const OptionCase& c = GetParam();
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"info", APPLIANCE});
    cli::CliOptions options;
    std::string error;
    // Checks the parser alone first; the refused cases then also run the whole command.
    const bool parsed = cli::ParseCliOptions(args, options, error);
    if (c.retries < 0) {
        EXPECT_FALSE(parsed);
        EXPECT_EQ(error, c.error);
        // The whole command: a usage error, nothing sent.
        AddAppliance(APPLIANCE);
        args.insert(args.begin(), "--json");
        EXPECT_EQ(Run(args), cli::EXIT_USAGE);
        // The closing quote in the pattern makes the error field end exactly at the message.
        EXPECT_THAT(LastLine(), HasSubstr(R"("error":")" + c.error + "\""));
        EXPECT_TRUE(Sent().empty());
        return;
    }
    ASSERT_TRUE(parsed) << error;
    // Without --retries the value is 2 (the Defaults case).
    EXPECT_EQ(options.Retry.Retries, c.retries);
    EXPECT_EQ(options.Retry.TryTimeoutMs, c.tryTimeoutMs);
    // For these commands --timeout is taken into Retry and not kept as a plain option.
    // DiscoverTakesTimeoutAsItsListeningTime shows the opposite for discover.
    EXPECT_FALSE(options.Has("timeout"));
}

// The refused text follows this prefix in single quotes, for example "…not '21'".
const std::string BAD_RETRIES = "--retries needs a whole number from 0 to 20, not ";
const std::string BAD_TIMEOUT = "--timeout needs a number of seconds above 0 and at most 600, not ";

// The timeout is in seconds and rounded to whole milliseconds: 0.5 becomes 500, and 1.0006 becomes
// 1000.6, rounded to 1001. 0.0004 rounds below one millisecond and is refused. Exponents, "inf", a
// trailing point and anything above 600 are refused too.
INSTANTIATE_TEST_SUITE_P(
    Cases, RetryOptionTest,
    ::testing::Values(
        OptionCase{"Defaults", {}, 2, 0, ""}, OptionCase{"NoRetries", {"--retries", "0"}, 0, 0, ""},
        OptionCase{"InlineRetries", {"--retries=5"}, 5, 0, ""},
        OptionCase{"MostRetries", {"--retries", "20"}, 20, 0, ""},
        OptionCase{"WholeSeconds", {"--timeout", "3"}, 2, 3000, ""},
        OptionCase{"HalfASecond", {"--timeout", "0.5"}, 2, 500, ""},
        OptionCase{"LeadingPoint", {"--timeout=.25"}, 2, 250, ""},
        OptionCase{"RoundedToMilliseconds", {"--timeout", "1.0006"}, 2, 1001, ""},
        OptionCase{"LongestTimeout", {"--timeout", "600", "--retries", "1"}, 1, 600000, ""},
        OptionCase{"NegativeRetries", {"--retries", "-1"}, -1, 0, BAD_RETRIES + "'-1'"},
        OptionCase{"AbsurdRetries", {"--retries", "21"}, -1, 0, BAD_RETRIES + "'21'"},
        OptionCase{
            "HugeRetries", {"--retries", "99999999999"}, -1, 0, BAD_RETRIES + "'99999999999'"},
        OptionCase{"FractionalRetries", {"--retries", "1.5"}, -1, 0, BAD_RETRIES + "'1.5'"},
        OptionCase{"WordRetries", {"--retries", "many"}, -1, 0, BAD_RETRIES + "'many'"},
        OptionCase{"EmptyRetries", {"--retries="}, -1, 0, BAD_RETRIES + "''"},
        OptionCase{"ZeroTimeout", {"--timeout", "0"}, -1, 0, BAD_TIMEOUT + "'0'"},
        OptionCase{"ZeroPointZeroTimeout", {"--timeout", "0.0"}, -1, 0, BAD_TIMEOUT + "'0.0'"},
        OptionCase{"BelowAMillisecond", {"--timeout", "0.0004"}, -1, 0, BAD_TIMEOUT + "'0.0004'"},
        OptionCase{"NegativeTimeout", {"--timeout", "-1"}, -1, 0, BAD_TIMEOUT + "'-1'"},
        OptionCase{"WordTimeout", {"--timeout", "soon"}, -1, 0, BAD_TIMEOUT + "'soon'"},
        OptionCase{"ExponentTimeout", {"--timeout", "1e3"}, -1, 0, BAD_TIMEOUT + "'1e3'"},
        OptionCase{"InfiniteTimeout", {"--timeout", "inf"}, -1, 0, BAD_TIMEOUT + "'inf'"},
        OptionCase{"TrailingPoint", {"--timeout", "5."}, -1, 0, BAD_TIMEOUT + "'5.'"},
        OptionCase{"TooLongTimeout", {"--timeout", "600.001"}, -1, 0, BAD_TIMEOUT + "'600.001'"}),
    [](const auto& info) { return info.param.name; });

// For discover, --timeout stays as the raw option value "0.5" and the per-try time stays 0.
TEST(RetryOptions, DiscoverTakesTimeoutAsItsListeningTime) {
    cli::CliOptions options;
    std::string error;
    ASSERT_TRUE(cli::ParseCliOptions({"--timeout", "0.5", "discover"}, options, error)) << error;
    EXPECT_EQ(options.Value("timeout"), "0.5");
    EXPECT_EQ(options.Retry.TryTimeoutMs, 0u);
}

// --- How long and how often a login is tried, on the virtual clock ---

struct WaitCase {
    std::string name;
    std::vector<std::string> options;
    // The number of CMD_LOGIN datagrams expected: one first try plus one for each retry.
    int logins;
    // Elapsed time on the virtual clock, so the full waits cost no real time.
    uint64_t elapsedMs;
};

void PrintTo(const WaitCase& c, std::ostream* os) {
    *os << c.name;
}

class RetryWaitTest : public CliTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(RetryWaitTest, TriesTheLoginAsOftenAndAsLongAsTold) {
    // Nobody at the address: every try waits its full time.
    std::vector<std::string> args = GetParam().options;
    args.insert(args.end(), {"info", APPLIANCE});
    // The fixture's virtual clock, advanced only by the waits of the command.
    const uint64_t start = clock.Now();
    // No appliance is added, so every login goes unanswered and the command fails.
    EXPECT_EQ(Run(args), cli::EXIT_FAILED);
    EXPECT_EQ(SentCount(CMD_LOGIN), GetParam().logins);
    // The elapsed time is the number of tries times the time per try. The default is 3 × 2000 =
    // 6000; with --timeout 5 --retries 1 it is 2 × 5000 = 10000.
    EXPECT_EQ(clock.Now() - start, GetParam().elapsedMs);
    // The message is the same however many tries were made.
    EXPECT_EQ(Err(), "ostrel: Failed To Connect To Ostrel device\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RetryWaitTest,
    ::testing::Values(WaitCase{"ThreeTriesOfTwoSeconds", {}, 3, 6000},
                      WaitCase{"OneTry", {"--retries", "0"}, 1, 2000},
                      WaitCase{"HalfSecondTries", {"--timeout", "0.5"}, 3, 1500},
                      WaitCase{
                          "LongTriesOneLoginEach", {"--timeout", "5", "--retries", "1"}, 2, 10000}),
    [](const auto& info) { return info.param.name; });

// --- 20 % loss each way ---

// A command on a network that loses a fifth of the datagrams each way, from
// a point `offset` deliveries into the network's fixed random sequence. The
// same offset loses the same datagrams of the first try: with --retries 0
// the command fails, by default it tries again and succeeds.
struct LossCase {
    std::string name;
    std::vector<std::string> command;
    // The number of one-byte deliveries sent before the command, which moves the command to a
    // chosen point in the loss sequence.
    int offset;
    // When true, --retries 0 is added and the command is expected to fail. When false, the
    // defaults apply and it must succeed.
    bool singleTry;
};

void PrintTo(const LossCase& c, std::ostream* os) {
    *os << c.name;
}

class LossyNetworkTest : public CliTest, public ::testing::WithParamInterface<LossCase> {
  protected:
    // Moves the network's loss pattern on by `count` deliveries.
    void SkipDeliveries(int count) {
        // Two sockets on addresses unrelated to the appliance. Their traffic only moves the loss
        // sequence on and never reaches the command.
        auto from = network.Open("10.99.0.1", 9);
        auto to = network.Open("10.99.0.2", 9);
        const uint8_t byte = 0;
        for (int i = 0; i < count; ++i) {
            // Each one-byte send is one delivery of the lossy network, so `count` sends advance
            // its fixed sequence by `count`.
            from->SendTo(&byte, 1, "10.99.0.2", 9);
        }
    }
};

TEST_P(LossyNetworkTest, TriesAgainWhereOneTryIsLost) {
    const LossCase& c = GetParam();
    auto& appliance = AddAppliance(APPLIANCE);
    NetworkConditions lossy;
    // One fifth of the datagrams is lost in each direction.
    lossy.loss = 0.2;
    network.SetConditions(lossy);
    // Called after the lossy conditions are set, matching the offsets in LossCases.
    SkipDeliveries(c.offset);

    std::vector<std::string> args = {"--json"};
    if (c.singleTry) {
        args.insert(args.end(), {"--retries", "0"});
    }
    args.insert(args.end(), c.command.begin(), c.command.end());
    const int status = Run(args);
    if (c.singleTry) {
        EXPECT_EQ(status, cli::EXIT_FAILED) << "the first try is not lost at this offset";
        // With --retries 0 exactly one login is made before the command gives up.
        EXPECT_EQ(SentCount(CMD_LOGIN), 1);
        return;
    }
    EXPECT_EQ(status, cli::EXIT_DONE) << Err();
    EXPECT_THAT(LastLine(), HasSubstr(R"({"ok":true,)"));
    // More than one login shows that the success came from trying again.
    EXPECT_GT(SentCount(CMD_LOGIN), 1);
    if (c.command[0] == "config" && c.command[1] == "set") {
        // Even where losses force new logins and reads, the record goes out exactly once and is
        // taken.
        EXPECT_EQ(SentCount(CMD_SET_CONFIG), 1);
        EXPECT_EQ(appliance->Record().UniqueName, "lab-7");
    }
}

// Builds 18 cases from 9 offsets, each once with a single try and once with retries, named for
// example "InfoAt2FailsInOneTry".
std::vector<LossCase> LossCases() {
    // These addresses must equal the fixture's APPLIANCE, the only appliance the test adds.
    const std::vector<std::pair<std::string, std::vector<std::string>>> commands = {
        {"Info", {"info", "192.168.1.50"}},
        {"ConfigGet", {"config", "get", "192.168.1.50"}},
        {"ConfigSet", {"config", "set", "192.168.1.50", "UniqueName=lab-7"}},
        {"Status", {"status", "192.168.1.50"}}};
    // Offsets where the first try loses: the login (Info 2, ConfigGet 9),
    // both first logins (Info 26), the first read (ConfigGet 4, ConfigSet 4,
    // Status 4), logins and reads (ConfigSet 22, Status 22), the read back
    // after the record was sent (ConfigSet 18).
    const std::map<std::string, std::vector<int>> offsets = {
        {"Info", {2, 26}}, {"ConfigGet", {4, 9}}, {"ConfigSet", {4, 18, 22}}, {"Status", {4, 22}}};
    std::vector<LossCase> cases;
    for (const auto& [name, command] : commands) {
        // at() throws if a command has no entry in `offsets`, so each name in `commands` needs
        // one.
        for (int offset : offsets.at(name)) {
            for (bool single : {true, false}) {
                cases.push_back({name + "At" + std::to_string(offset) +
                                     (single ? "FailsInOneTry" : "SucceedsWithRetries"),
                                 command, offset, single});
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(TwentyPercent, LossyNetworkTest, ::testing::ValuesIn(LossCases()),
                         [](const auto& info) { return info.param.name; });

// --- What is never tried again ---

TEST_F(CliTest, RefusedPasswordIsNotTriedAgain) {
    auto settings = sim::StandardSettings(APPLIANCE);
    settings.record.Password = PasswordDigest("secret");
    AddAppliance(APPLIANCE, settings);
    variables["OSTREL_PASSWORD"] = "wrong";
    for (const auto& command : std::vector<std::vector<std::string>>{
             {"info", APPLIANCE}, {"config", "get", APPLIANCE}, {"status", APPLIANCE}}) {
        // The sent log is cleared for each command, so every command is judged by its own
        // datagrams.
        ClearSent();
        // Even with five retries allowed, a refused password stops after the first login.
        std::vector<std::string> args = {"--retries", "5"};
        args.insert(args.end(), command.begin(), command.end());
        EXPECT_EQ(Run(args), cli::EXIT_FAILED);
        EXPECT_EQ(Err(), "ostrel: Invalid password\n");
        EXPECT_EQ(Sent(), std::vector<uint16_t>{CMD_LOGIN}) << command[0];
    }
}

TEST_F(CliTest, ConfigurationThatWentOutIsNotSentAgain) {
    auto& appliance = AddAppliance(APPLIANCE);
    // The appliance takes the record, but its acknowledgements are lost.
    sim::CommandFaults lost;
    // Every reply to CMD_SET_CONFIG is lost, although the appliance still takes the record.
    lost.replyLoss = 1.0;
    appliance->SetFaults(CMD_SET_CONFIG, lost);
    // The command fails despite --retries 5, because the record has already gone out.
    EXPECT_EQ(Run({"--retries", "5", "config", "set", APPLIANCE, "UniqueName=lab-7"}),
              cli::EXIT_FAILED);
    // The link's own three sends of the record, and nothing after them.
    EXPECT_EQ(Sent(), (std::vector<uint16_t>{CMD_LOGIN, CMD_GET_CONFIG, CMD_SET_CONFIG,
                                             CMD_SET_CONFIG, CMD_SET_CONFIG}));
    EXPECT_THAT(Err(), HasSubstr("No response from Ostrel device"));
}

TEST_F(CliTest, BatchUnitsTryTheirLoginsAsTold) {
    const std::string script = WriteFile("script.txt", "192.168.1.52\n").string();
    // With --retries 0 the unit makes exactly 1 login.
    EXPECT_EQ(Run({"--retries", "0", "batch", script}), cli::EXIT_UNITS_FAILED);
    EXPECT_EQ(SentCount(CMD_LOGIN), 1);
    ClearSent();
    EXPECT_EQ(Run({"--retries", "4", "--timeout", "0.5", "batch", script}), cli::EXIT_UNITS_FAILED);
    // With --retries 4 there are 5 logins: the first try plus four retries. The batch passes the
    // options on to its units.
    EXPECT_EQ(SentCount(CMD_LOGIN), 5);
}

}  // namespace
}  // namespace ostrel::clitest
