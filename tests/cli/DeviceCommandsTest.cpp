/*
 * Runs the general commands against simulated appliances: usage errors, help and version, info,
 * password sources, status, restart and factory reset. Each test adds appliances through the
 * CliTest fixture, calls Run with an argument list, then checks the exit status, the stdout or
 * stderr text or the last JSON line, and the commands sent. The UsageCase rows share one test: a
 * bad command line exits with EXIT_USAGE, prints exactly one JSON line and sends nothing. Password
 * tests drive the password through the fixture's variables, inputIsTerminal, answers and asked.
 */
#include <gmock/gmock.h>

#include <algorithm>

#include "CliFixture.h"
#include "link/Frame.h"
#include "link/Sha.h"

namespace ostrel::clitest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// name labels the instantiated case, args are appended after "--json", and result is the whole
// JSON line expected on stdout.
struct UsageCase {
    std::string name;
    std::vector<std::string> args;
    std::string result;
};

// Failure messages and --gtest_list_tests show the case by its name.
void PrintTo(const UsageCase& c, std::ostream* os) {
    *os << c.name;
}

class UsageTest : public CliTest, public ::testing::WithParamInterface<UsageCase> {};

// The appliance is added so that an empty Sent() shows the command line was refused before any
// contact, rather than finding nobody to answer.
TEST_P(UsageTest, RefusesBadUsageWithStatus2AndSendsNothing) {
    AddAppliance(APPLIANCE);
    std::vector<std::string> args = {"--json"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    EXPECT_EQ(Run(args), cli::EXIT_USAGE);
    EXPECT_EQ(OutLines(), std::vector<std::string>{GetParam().result});
    EXPECT_TRUE(Sent().empty());
}

// Leading zeros are refused instead of being read as another base, and the broadcast address and
// host names are not taken as appliance addresses. The password-file row keeps the usage exit but
// reports code bad-file. Rows whose text contains )" use the R"x( delimiter so the raw string does
// not end early.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsageTest,
    ::testing::Values(
        UsageCase{"UnknownCommand",
                  {"frobnicate"},
                  R"({"ok":false,"command":"frobnicate","error":"unknown command 'frobnicate'","code":"usage","schema":1})"},
        UsageCase{
            "MissingAddress",
            {"info"},
            R"({"ok":false,"command":"info","error":"missing arguments; usage: ostrel info ADDRESS","code":"usage","schema":1})"},
        UsageCase{
            "ExtraArgument",
            {"info", "192.168.1.50", "extra"},
            R"({"ok":false,"command":"info","error":"unexpected argument 'extra'; usage: ostrel info ADDRESS","code":"usage","schema":1})"},
        UsageCase{
            "OctalLookingAddress",
            {"info", "0127.0.0.1"},
            R"x({"ok":false,"command":"info","error":"0127.0.0.1: leading zeros are not allowed","code":"usage","schema":1})x"},
        UsageCase{
            "LeadingZeroesBeforeAChange",
            {"upgrade", "010.020.030.007", "fw.bfu"},
            R"x({"ok":false,"command":"upgrade","error":"010.020.030.007: leading zeros are not allowed","code":"usage","schema":1})x"},
        UsageCase{
            "BroadcastAddress",
            {"info", "255.255.255.255"},
            R"x({"ok":false,"command":"info","error":"'255.255.255.255' is not an appliance address (dotted IPv4)","code":"usage","schema":1})x"},
        UsageCase{
            "HostName",
            {"info", "appliance.local"},
            R"x({"ok":false,"command":"info","error":"'appliance.local' is not an appliance address (dotted IPv4)","code":"usage","schema":1})x"},
        UsageCase{"UnknownOption",
                  {"restart", "192.168.1.50", "--now"},
                  R"({"ok":false,"command":"restart","error":"unknown option --now","code":"usage","schema":1})"},
        UsageCase{
            "PortOutOfRange",
            {"--port", "70000", "info", "192.168.1.50"},
            R"({"ok":false,"command":"info","error":"--port needs a number from 1 to 65535","code":"usage","schema":1})"},
        UsageCase{
            "UnreadablePasswordFile",
            {"--password-file", "/nonexistent/pw", "info", "192.168.1.50"},
            R"({"ok":false,"command":"info","error":"cannot read the password file '/nonexistent/pw'","code":"bad-file","schema":1})"}),
    [](const auto& info) { return info.param.name; });

// In plain text the error goes to stderr with the ostrel: prefix and a pointer to --help, and
// stdout stays empty.
TEST_F(CliTest, UnknownCommandInPlainTextPointsToHelp) {
    EXPECT_EQ(Run({"frobnicate"}), cli::EXIT_USAGE);
    EXPECT_EQ(Err(), "ostrel: unknown command 'frobnicate'\nTry 'ostrel --help'.\n");
    EXPECT_EQ(Out(), "");
}

// --help gives the full synopsis. COMMAND --help, and also the two-word config set --help, gives
// that command's own usage line.
TEST_F(CliTest, HelpShowsTheSynopsisAndEachCommandItsOwn) {
    EXPECT_EQ(Run({"--help"}), cli::EXIT_DONE);
    EXPECT_THAT(Out(), HasSubstr("ostrel [--port N] [--password-file FILE] [--json] [--quiet] "
                                 "COMMAND ...\n  discover [--interface NAME]... [--sweep] "
                                 "[--timeout SECONDS] [--details]\n  info ADDRESS\n"));
    EXPECT_THAT(Out(), HasSubstr("  batch SCRIPT [--parallel N] [--journal FILE] [--resume] "
                                 "[--dry-run] [--allow-unsigned]\n"));
    EXPECT_EQ(Run({"upgrade", "--help"}), cli::EXIT_DONE);
    EXPECT_THAT(Out(), HasSubstr("upgrade ADDRESS FILE.bfu [--no-restart] [--skip-installed] "
                                 "[--yes] [--allow-unsigned]\n"));
    EXPECT_EQ(Run({"config", "set", "--help"}), cli::EXIT_DONE);
    EXPECT_THAT(Out(),
                HasSubstr("config set ADDRESS [KEY=VALUE...] [--values-file FILE] [--dry-run]"));
}

// --version takes no value, so --version=1 is a usage error and not a version request.
TEST_F(CliTest, VersionNamesTheProgramAndItsVersion) {
    EXPECT_EQ(Run({"--version"}), cli::EXIT_DONE);
    EXPECT_EQ(Out(), std::string("ostrel ") + OSTREL_VERSION + "\n");
    EXPECT_EQ(Run({"--version=1"}), cli::EXIT_USAGE);
}

// The JSON form holds both the address asked and answeredBy, the address that replied. The plain
// form prints the same identity as key = value lines with no address.
TEST_F(CliTest, InfoShowsTheIdentityOfTheLogin) {
    AddAppliance(APPLIANCE);
    EXPECT_EQ(Run({"--json", "info", APPLIANCE}), cli::EXIT_DONE);
    EXPECT_EQ(OutLines(),
              std::vector<std::string>{R"({"ok":true,"command":"info","address":"192.168.1.50",)"
                                       R"("answeredBy":"192.168.1.50",)"
                                       R"("model":"OstrelCT1 Appliance","firmware":"5.2.0.17",)"
                                       R"("image":"Tavrolin","loader":"1.0.0.9","schema":1})"});
    EXPECT_EQ(Run({"info", APPLIANCE}), cli::EXIT_DONE);
    EXPECT_EQ(Out(),
              "model = OstrelCT1 Appliance\nfirmware = 5.2.0.17\nimage = Tavrolin\nloader = "
              "1.0.0.9\n");
}

// A wrong OSTREL_PASSWORD yields code bad-password. An address with no simulated appliance yields
// no-answer. Both exit with EXIT_FAILED, and the plain form prints the message on stderr.
TEST_F(CliTest, WrongPasswordAndSilenceFailWithStatus1) {
    auto settings = sim::StandardSettings(APPLIANCE);
    settings.record.Password = PasswordDigest("secret");
    AddAppliance(APPLIANCE, settings);

    variables["OSTREL_PASSWORD"] = "wrong";
    EXPECT_EQ(Run({"--json", "info", APPLIANCE}), cli::EXIT_FAILED);
    EXPECT_EQ(
        LastLine(),
        R"({"ok":false,"command":"info","address":"192.168.1.50","error":"Invalid password","code":"bad-password","schema":1})");

    EXPECT_EQ(Run({"--json", "status", "192.168.1.77"}), cli::EXIT_FAILED);
    EXPECT_EQ(LastLine(), R"({"ok":false,"command":"status","address":"192.168.1.77",)"
                          R"("error":"Failed To Connect To Ostrel device","code":"no-answer","schema":1})");
    EXPECT_EQ(Run({"status", "192.168.1.77"}), cli::EXIT_FAILED);
    EXPECT_EQ(Err(), "ostrel: Failed To Connect To Ostrel device\n");
}

// Order of sources: --password-file, then OSTREL_PASSWORD, then a prompt when input is a terminal.
// Each step sets up a wrong or missing value at the higher level to show which source won. The
// secret must appear neither on stdout nor on stderr.
TEST_F(CliTest, PasswordComesFromFileThenEnvironmentThenTerminalAndIsNeverShown) {
    auto settings = sim::StandardSettings(APPLIANCE);
    settings.record.Password = PasswordDigest("secret");
    AddAppliance(APPLIANCE, settings);
    auto file = WriteFile("pw", "secret\n");

    // The file wins over the environment.
    variables["OSTREL_PASSWORD"] = "wrong";
    EXPECT_EQ(Run({"--password-file", file.string(), "info", APPLIANCE}), cli::EXIT_DONE);
    variables["OSTREL_PASSWORD"] = "secret";
    EXPECT_EQ(Run({"info", APPLIANCE}), cli::EXIT_DONE);
    // No variable: asked on the terminal, without echo.
    variables.clear();
    // answers feeds the prompt and asked records its text, so the test sees exactly one prompt.
    inputIsTerminal = true;
    answers = {"secret"};
    EXPECT_EQ(Run({"info", APPLIANCE}), cli::EXIT_DONE);
    EXPECT_EQ(asked, std::vector<std::string>{"Device password: "});
    EXPECT_THAT(Out() + Err(), Not(HasSubstr("secret")));
    // No terminal and nothing else: no password, so the login is refused.
    inputIsTerminal = false;
    EXPECT_EQ(Run({"--json", "info", APPLIANCE}), cli::EXIT_FAILED);
    EXPECT_THAT(LastLine(), HasSubstr("Invalid password"));
}

// The status record appears under "status" with its own field names. TestsCompleted set to 12 in
// the settings comes out unchanged.
TEST_F(CliTest, StatusShowsTheStatusRecord) {
    auto settings = sim::StandardSettings(APPLIANCE);
    settings.status.TestsCompleted = 12;
    AddAppliance(APPLIANCE, settings);
    EXPECT_EQ(Run({"--json", "status", APPLIANCE}), cli::EXIT_DONE);
    EXPECT_THAT(LastLine(), HasSubstr(R"({"ok":true,"command":"status","address":"192.168.1.50",)"
                                      R"("answeredBy":"192.168.1.50",)"
                                      R"("status":{"StatusVersion":"5.2.0.17",)"));
    EXPECT_THAT(LastLine(), HasSubstr(R"("TestsCompleted":12,"RoundTripTime":-1,)"));
}

// By default restart waits for the appliance and reports online true. With --no-wait nothing is
// checked, so online is null.
TEST_F(CliTest, RestartWaitsUntilTheApplianceAnswersAgain) {
    AddAppliance(APPLIANCE);
    EXPECT_EQ(Run({"--json", "restart", APPLIANCE}), cli::EXIT_DONE);
    EXPECT_EQ(LastLine(), R"({"ok":true,"command":"restart","address":"192.168.1.50",)"
                          R"("restarted":true,"online":true,"schema":1})");
    EXPECT_EQ(SentCount(CMD_RESTART), 1);
    ClearSent();
    EXPECT_EQ(Run({"--json", "restart", APPLIANCE, "--no-wait"}), cli::EXIT_DONE);
    EXPECT_EQ(LastLine(), R"({"ok":true,"command":"restart","address":"192.168.1.50",)"
                          R"("restarted":true,"online":null,"schema":1})");
}

// Without --yes, a confirmation is needed. With no terminal it is cancelled at once. On a
// terminal, an answer of n also sends nothing. --yes proceeds even without a terminal.
TEST_F(CliTest, FactoryResetNeedsYesOrATerminal) {
    AddAppliance(APPLIANCE);
    EXPECT_EQ(Run({"--json", "factory-reset", APPLIANCE}), cli::EXIT_FAILED);
    EXPECT_EQ(LastLine(), R"({"ok":false,"command":"factory-reset","address":"192.168.1.50",)"
                          R"("error":"Factory reset not confirmed; nothing was sent","code":"cancelled","schema":1})");
    EXPECT_TRUE(Sent().empty());

    inputIsTerminal = true;
    answers = {"n"};
    EXPECT_EQ(Run({"factory-reset", APPLIANCE}), cli::EXIT_FAILED);
    EXPECT_TRUE(Sent().empty());

    inputIsTerminal = false;
    EXPECT_EQ(Run({"--json", "factory-reset", APPLIANCE, "--yes"}), cli::EXIT_DONE);
    EXPECT_EQ(LastLine(), R"({"ok":true,"command":"factory-reset","address":"192.168.1.50",)"
                          R"("reset":true,"online":true,"schema":1})");
    EXPECT_EQ(SentCount(CMD_FACTORY_DEFAULTS), 1);
}

// As the window does after Set Factory Defaults: log in again, and say
// whether the appliance answered.
TEST_F(CliTest, FactoryResetLogsInAgainAfterTheReset) {
    // Searching from the reset onward proves a login follows the reset, not just that one appears
    // somewhere in the log.
    auto& appliance = AddAppliance(APPLIANCE);
    EXPECT_EQ(Run({"--json", "factory-reset", APPLIANCE, "--yes"}), cli::EXIT_DONE);
    const auto sent = Sent();
    const auto reset = std::find(sent.begin(), sent.end(), CMD_FACTORY_DEFAULTS);
    ASSERT_NE(reset, sent.end());
    EXPECT_NE(std::find(reset, sent.end(), CMD_LOGIN), sent.end());

    // An appliance that stays silent past the reconnect wait: the reset is
    // done, and the result says the appliance did not answer again.
    appliance->SetRestartMs(60000);
    ClearSent();
    EXPECT_EQ(Run({"--json", "factory-reset", APPLIANCE, "--yes"}), cli::EXIT_DONE);
    EXPECT_EQ(LastLine(), R"({"ok":true,"command":"factory-reset","address":"192.168.1.50",)"
                          R"("reset":true,"online":false,"schema":1})");
    // Advancing the simulated clock lets the earlier reset finish, so the third run starts at an
    // answering appliance. Its own reset silences it again, and the plain output names the
    // 10-second wait.
    clock.Sleep(60000);  // back from that reset
    EXPECT_EQ(Run({"factory-reset", APPLIANCE, "--yes"}), cli::EXIT_DONE);
    EXPECT_THAT(Out() + Err(), HasSubstr("did not answer at 192.168.1.50 within 10 seconds"));
}

}  // namespace
}  // namespace ostrel::clitest
