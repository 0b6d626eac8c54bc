/*
 * Checks that each way of asking for help, the help command or a group followed by --help or -h,
 * prints exactly what the matching --help form prints, with status EXIT_DONE, an empty stderr and
 * nothing sent. Each HelpCase pairs a form with the --help form it must equal, and its name titles
 * the generated test. Further tests check the help command's own entry and usage, the usage of the
 * config group, and that an unknown command or a group without a sub-command is a usage error.
 */
#include <gmock/gmock.h>

#include "CliFixture.h"

namespace ostrel::clitest {
namespace {

using ::testing::HasSubstr;

// Every way of asking for help shows the same text as the --help form.
struct HelpCase {
    // Titles the generated test and is all PrintTo prints.
    std::string name;
    std::vector<std::string> args;
    // The --help form whose output args must repeat.
    std::vector<std::string> sameAs;
};

// Failure messages and --gtest_list_tests show the case by its name.
void PrintTo(const HelpCase& c, std::ostream* os) {
    *os << c.name;
}

class HelpFormTest : public CliTest, public ::testing::WithParamInterface<HelpCase> {};

// The reference form runs first; its output must hold "Usage:" so two empty outputs cannot pass as
// equal.
TEST_P(HelpFormTest, ShowsTheHelpOfTheDashDashHelpFormWithStatus0) {
    AddAppliance(APPLIANCE);
    ASSERT_EQ(Run(GetParam().sameAs), cli::EXIT_DONE);
    const std::string expected = Out();
    ASSERT_THAT(expected, HasSubstr("Usage:"));

    // The form under test must print the same text, so --json before help still gets plain text.
    EXPECT_EQ(Run(GetParam().args), cli::EXIT_DONE);
    EXPECT_EQ(Out(), expected);
    EXPECT_EQ(Err(), "");
    EXPECT_TRUE(Sent().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Forms, HelpFormTest,
    ::testing::Values(HelpCase{"Help", {"help"}, {"--help"}},
                      HelpCase{"HelpCommand", {"help", "upgrade"}, {"upgrade", "--help"}},
                      HelpCase{
                          "HelpSubCommand", {"help", "config", "set"}, {"config", "set", "--help"}},
                      HelpCase{"HelpGroup", {"help", "config"}, {"--help", "config"}},
                      HelpCase{"HelpOfHelp", {"help", "help"}, {"help", "--help"}},
                      HelpCase{"HelpWithJson", {"--json", "help", "info"}, {"info", "--help"}},
                      HelpCase{"GroupThenHelp", {"config", "--help"}, {"--help", "config"}},
                      HelpCase{"GroupThenDashH", {"config", "-h"}, {"--help", "config"}}),
    [](const ::testing::TestParamInfo<HelpCase>& info) { return info.param.name; });

TEST_F(CliTest, HelpIsListedAndExplainsItself) {
    EXPECT_EQ(Run({"--help"}), cli::EXIT_DONE);
    EXPECT_THAT(Out(), HasSubstr("\n  help [COMMAND]\n"));
    EXPECT_EQ(Run({"help", "help"}), cli::EXIT_DONE);
    EXPECT_EQ(Out(),
              "Usage: ostrel [--port N] [--password-file FILE] [--json] [--quiet] help [COMMAND]\n"
              "\n"
              "Shows the usage of ostrel, or of one command or command group.\n");
}

TEST_F(CliTest, GroupHelpListsItsCommands) {
    EXPECT_EQ(Run({"config", "--help"}), cli::EXIT_DONE);
    EXPECT_THAT(
        Out(),
        HasSubstr("Usage:\n"
                  "  ostrel config get ADDRESS [--ini FILE] [--show-secrets]\n"
                  "  ostrel config set ADDRESS [KEY=VALUE...] [--values-file FILE] [--dry-run]"
                  " [--confirm-within SECONDS] [--backup]\n"
                  "  ostrel config apply ADDRESS FILE.ini [--dry-run] [--allow-outside-lists]"
                  " [--confirm-within SECONDS] [--backup]\n"));
}

TEST_F(CliTest, HelpForAnUnknownCommandIsAUsageError) {
    EXPECT_EQ(Run({"--json", "help", "frobnicate"}), cli::EXIT_USAGE);
    // Under --json the error is one JSON line with code "usage".
    EXPECT_EQ(LastLine(),
              R"({"ok":false,"command":"help","error":"unknown command 'frobnicate'","code":"usage","schema":1})");
    EXPECT_EQ(Run({"help", "config", "frob"}), cli::EXIT_USAGE);
    // An unknown sub-command is named together with its group.
    EXPECT_EQ(Err(), "ostrel: unknown command 'config frob'\n");
    // Without a sub-command the group is still not a command to run.
    EXPECT_EQ(Run({"config"}), cli::EXIT_USAGE);
    EXPECT_EQ(Err(),
              "ostrel: config needs a sub-command: get, set or apply\nTry 'ostrel --help'.\n");
}

}  // namespace
}  // namespace ostrel::clitest
