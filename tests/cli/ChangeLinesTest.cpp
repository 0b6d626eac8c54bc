// The history lines of the changes other than upgrades: config set and
// apply, restart and factory-reset each leave one line naming the
// appliance by address, MAC address and serial number.
#include <gmock/gmock.h>

#include <fstream>

#include "CliFixture.h"
#include "app/ChangeHistory.h"
#include "app/Sha256.h"
#include "cli/ExitStatus.h"
#include "config/TempFolder.h"

namespace ostrel::clitest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The standard appliance at 192.168.1.50.
constexpr const char* APPLIANCE_MAC = "00-1B-7A-A8-01-32";
constexpr const char* APPLIANCE_SERIAL = "OSC0A80132";

class ChangeLinesTest : public CliTest {
  protected:
    // XDG_STATE_HOME is set by the fixture to folder/state, so the command line keeps its history
    // at this path inside the test's temporary folder.
    std::filesystem::path HistoryFile() const {
        return folder / "state" / "ostrel" / "history.jsonl";
    }
    // Reads the file again on each call, so each call sees every line written up to that moment.
    std::vector<app::HistoryEntry> History() const {
        return app::ChangeHistory(HistoryFile()).Read().Entries;
    }
    // A configuration file of the appliance's values with UniqueName
    // changed to "from-file".
    std::filesystem::path WriteChangedIni() {
        // Uses EXPECT rather than ASSERT because gtest's fatal ASSERT macros compile only in
        // functions that return void.
        const auto ini = folder / "unit.ini";
        EXPECT_EQ(Run({"config", "get", APPLIANCE, "--ini", ini.string()}), cli::EXIT_DONE);
        std::string text = test::ReadBytes(ini);
        // The length 20 is that of "UniqueName=Ostrel-50", and "UniqueName=from-file" is also 20
        // characters, so no other byte moves. If the standard name is absent, find gives npos and
        // replace throws std::out_of_range, which fails the test.
        text.replace(text.find("UniqueName=Ostrel-50"), 20, "UniqueName=from-file");
        std::ofstream(ini) << text;
        return ini;
    }
};

// One row of the parameterised test: the arguments to run, and the Command and Reason that the
// single history line must hold.
struct ChangeCase {
    std::string name;
    std::vector<std::string> args;  // "FILE" stands for a changed configuration file
    std::string command;
    // The reason is compared exactly. For config changes it lists the changed keys in the order
    // given, for example "changed UniqueName, TcpMTU".
    std::string reason;
};

// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const ChangeCase& c, std::ostream* os) {
    *os << c.name;
}

class ChangeLineTest : public ChangeLinesTest, public ::testing::WithParamInterface<ChangeCase> {};

// WriteChangedIni runs config get before the change, yet exactly one line is expected afterwards,
// so reading a configuration writes no history line.
TEST_P(ChangeLineTest, OneLineNamesTheApplianceTheCommandAndTheOutcome) {
    AddAppliance(APPLIANCE);
    std::string file;
    std::vector<std::string> args;
    for (const auto& arg : GetParam().args) {
        // The placeholder becomes the path of a freshly written file. Cases without it leave file
        // empty, so the entry's File and FileSha256 must then be empty as well.
        if (arg == "FILE") {
            file = WriteChangedIni().string();
        }
        args.push_back(arg == "FILE" ? file : arg);
    }
    // On failure, prints the standard error of the run so the cause is visible.
    ASSERT_EQ(Run(args), cli::EXIT_DONE) << Err();

    const auto history = History();
    ASSERT_EQ(history.size(), 1u);
    const app::HistoryEntry& entry = history[0];
    EXPECT_EQ(entry.Appliance, APPLIANCE);
    EXPECT_EQ(entry.Mac, APPLIANCE_MAC);
    EXPECT_EQ(entry.Serial, APPLIANCE_SERIAL);
    EXPECT_EQ(entry.Command, GetParam().command);
    EXPECT_EQ(entry.Outcome, "complete");
    EXPECT_EQ(entry.Reason, GetParam().reason);
    // The operator is only required to be non-empty, because its value depends on the machine that
    // runs the test.
    EXPECT_FALSE(entry.Operator.empty());
    EXPECT_EQ(entry.File, file);
    // The hash is taken from the file's bytes after the run, so the entry must record the hash of
    // the file that was applied.
    EXPECT_EQ(entry.FileSha256, file.empty() ? "" : app::Sha256Hex(test::ReadBytes(file)));
}

// The name generator uses each case's name, such as ConfigSet or RestartNoWait, as the test's
// suffix.
INSTANTIATE_TEST_SUITE_P(Commands, ChangeLineTest,
                         ::testing::Values(ChangeCase{"ConfigSet",
                                                      {"config", "set", "192.168.1.50",
                                                       "UniqueName=Lab7", "TcpMTU=1400"},
                                                      "config set",
                                                      "changed UniqueName, TcpMTU"},
                                           ChangeCase{"ConfigApply",
                                                      {"config", "apply", "192.168.1.50", "FILE"},
                                                      "config apply",
                                                      "changed UniqueName"},
                                           ChangeCase{"Restart",
                                                      {"restart", "192.168.1.50"},
                                                      "restart",
                                                      "the appliance answers again"},
                                           ChangeCase{"RestartNoWait",
                                                      {"restart", "192.168.1.50", "--no-wait"},
                                                      "restart",
                                                      "restarting; not waited for"},
                                           ChangeCase{"FactoryReset",
                                                      {"factory-reset", "192.168.1.50", "--yes"},
                                                      "factory-reset",
                                                      "the appliance answers again"}),
                         [](const auto& info) { return info.param.name; });

// The value contains a space and the word "secret", and the test then searches the raw file for
// that word.
TEST_F(ChangeLinesTest, APasswordChangeIsOnRecordByItsKeyNameOnly) {
    AddAppliance(APPLIANCE);
    ASSERT_EQ(Run({"config", "set", APPLIANCE, "Password=secret word"}), cli::EXIT_DONE) << Err();
    const auto history = History();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].Reason, "changed Password");
    // Checks the whole raw file, not just the parsed Reason, so the value may appear in no field
    // of the line.
    EXPECT_THAT(test::ReadBytes(HistoryFile()), Not(HasSubstr("secret")));
}

// Three runs that change nothing: a dry run, setting TcpMTU to 1460 (the value the standard
// appliance already holds), and a factory-reset refused for lack of --yes.
TEST_F(ChangeLinesTest, NothingSentLeavesNoLine) {
    AddAppliance(APPLIANCE);
    ASSERT_EQ(Run({"config", "set", APPLIANCE, "TcpMTU=1400", "--dry-run"}), cli::EXIT_DONE);
    ASSERT_EQ(Run({"config", "set", APPLIANCE, "TcpMTU=1460"}), cli::EXIT_DONE);  // unchanged
    ASSERT_EQ(Run({"factory-reset", APPLIANCE}), cli::EXIT_FAILED);               // not confirmed
    EXPECT_TRUE(History().empty());
}

TEST_F(ChangeLinesTest, ARestartWithoutAnAnswerIsAFailedLine) {
    auto& appliance = AddAppliance(APPLIANCE);
    // A restart of 200000 ms is 200 s, longer than the 90 seconds the command line waits, so the
    // run must fail with the reason below.
    appliance->SetRestartMs(200000);
    ASSERT_EQ(Run({"restart", APPLIANCE}), cli::EXIT_FAILED);
    const auto history = History();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].Outcome, "failed");
    EXPECT_EQ(history[0].Reason,
              "The appliance did not answer within 90 seconds after the restart");
    // Even when the appliance never answers after the restart, the line still names it by its MAC
    // address.
    EXPECT_EQ(history[0].Mac, APPLIANCE_MAC);
}

TEST_F(ChangeLinesTest, AHistoryThatCannotBeWrittenIsAWarningNotAFailure) {
    auto& appliance = AddAppliance(APPLIANCE);
    // The state folder is a file: the history's folder cannot be made.
    WriteFile("state-file", "");
    // Replaces the state folder set in the constructor with a plain file, so creating
    // state-file/ostrel fails.
    variables["XDG_STATE_HOME"] = (folder / "state-file").string();
    EXPECT_EQ(Run({"config", "set", APPLIANCE, "UniqueName=Lab7"}), cli::EXIT_DONE);
    // The change must still reach the appliance, and the run still exits with EXIT_DONE.
    EXPECT_EQ(appliance->Record().UniqueName, "Lab7");
    EXPECT_THAT(Err(), HasSubstr("warning: cannot write the history"));
    // A restart must also treat the unwritable history as a warning only.
    EXPECT_EQ(Run({"restart", APPLIANCE}), cli::EXIT_DONE);
    EXPECT_THAT(Err(), HasSubstr("warning: cannot write the history"));
}

}  // namespace
}  // namespace ostrel::clitest
