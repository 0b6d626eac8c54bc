/*
 * Tests the batch programmer, which reads a script of remarks and appliance lines and lists and
 * logs each line to BatchLog.txt. For each appliance it logs in, picks the firmware file from the
 * model and version, runs an upgrade and keeps success, failure and skip counters. The fixture
 * runs it against simulated appliances. The upgrade is either replaced by a queue of scripted
 * outcomes or performed by the real engine through UpgradeRun. Open checks the whole script first,
 * and ProcessNextLine then handles one line per call until the batch ends.
 */
#include <gtest/gtest.h>

#include <deque>
#include <fstream>

#include "ProgFixture.h"
#include "app/BatchProgrammer.h"
#include "app/UpgradeRun.h"
#include "support/FirmwareVersions.h"

namespace ostrel::progtest {
namespace {

using Lines = std::vector<std::string>;
using UpgradeOutcome = app::UnitUpgrade;

using testsupport::V5_2_0_17;
using testsupport::V5_2_0_20;
// The last line listed and logged when a batch runs to its end; a batch whose remaining updates
// are cancelled never writes it.
constexpr const char* END = "End of batch file";
// The text logged when an appliance does not answer the login.
constexpr const char* NO_ANSWER = "Failed To Connect To Ostrel device";

// A batch run against simulated appliances; the upgrade is either scripted
// (UpgradeOutcome per call) or the real programming engine.
class BatchTest : public ProgrammingTest {
  protected:
    // What RunUpgrade was called with, plus the address the link was logged in to at that moment,
    // which shows the appliance the batch had just reached.
    struct UpgradeCall {
        std::string file;
        bool skip;
        std::string deviceAddress;  // where the link was logged in
    };

    std::string WriteScript(const Lines& lines, const std::string& name = "script.txt") {
        auto path = folder / name;
        std::ofstream out(path);
        for (const auto& line : lines) {
            out << line << '\n';
        }
        return path.string();
    }

    // skip is what RunUpgrade receives as skipIfInstalled. Every call is recorded. Scripted runs
    // hand out the queued outcomes in order and, once the queue is empty, a default-constructed
    // outcome.
    std::unique_ptr<CBatchProgrammer> MakeBatch(const std::string& script, int skip = 1) {
        auto batch = std::make_unique<CBatchProgrammer>(link, folder, script, skip);
        batch->OnLogLine = [this](const std::string& line) { listed.push_back(line); };
        batch->RunUpgrade = [this](const std::string& file, bool skipIfInstalled) {
            calls.push_back({file, skipIfInstalled, link.DeviceAddress()});
            if (realEngine) {
                return RunRealUpgrade(file, skipIfInstalled);
            }
            UpgradeOutcome outcome = outcomes.empty() ? UpgradeOutcome{} : outcomes.front();
            if (!outcomes.empty()) {
                outcomes.pop_front();
            }
            return outcome;
        };
        return batch;
    }

    // Opens the batch and works through it one line at a time, as the
    // dialog's timer does.
    void RunBatch(CBatchProgrammer& batch) {
        ASSERT_TRUE(batch.Open());
        // The guard stops a batch that never ends after 1000 lines instead of hanging the test.
        for (int guard = 0; guard < 1000 && batch.ProcessNextLine(); ++guard) {
        }
        EXPECT_TRUE(batch.Ended());
    }

    // The upgrade dialog's view of the engine: run it to a final stage.
    UpgradeOutcome RunRealUpgrade(const std::string& file, bool skip) {
        app::UpgradeRun run(link, {file, skip, true});
        const app::UpgradeOutcome& outcome = run.RunToEnd({});
        // Maps the engine's result onto the three flags the batch reads (stopped, already
        // installed, complete), in the same order as the scripted outcomes.
        return {outcome.Stopped, outcome.AlreadyInstalled,
                outcome.Result == app::UpgradeResult::Complete};
    }

    Lines LogFile() const {
        std::ifstream in(folder / "BatchLog.txt");
        Lines lines;
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    std::string FirmwareFile(const char* relative) const { return (folder / relative).string(); }

    // An empty password leaves the appliance without one. Keeping it in others keeps it answering
    // for the whole test.
    sim::VirtualAppliance& AddAppliance(const std::string& address, const std::string& password,
                                        const std::string& firmware = "5.2.0.17",
                                        const std::string& model = "OstrelCT1 Appliance") {
        auto settings = sim::StandardSettings(address);
        settings.identity.FirmwareVersion = firmware;
        settings.identity.ModelName = model;
        others.push_back(std::make_unique<sim::VirtualAppliance>(network, address, settings));
        if (!password.empty()) {
            others.back()->Model().SetPassword(password);
        }
        return *others.back();
    }

    Lines listed;
    std::vector<UpgradeCall> calls;
    std::deque<UpgradeOutcome> outcomes;
    bool realEngine = false;
    std::vector<std::unique_ptr<sim::VirtualAppliance>> others;
};

TEST_F(BatchTest, RemarksOnlyAreListedAndLoggedThenTheEnd) {
    // Lines that are not appliances are remarks: they are listed and logged with blanks trimmed at
    // both ends, an empty line stays empty, and no upgrade runs.
    auto batch = MakeBatch(WriteScript({"Lab appliances, first floor", "", "  \tnote\t  "}));
    RunBatch(*batch);
    const Lines expected{"Lab appliances, first floor", "", "note", END};
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(LogFile(), expected);
    EXPECT_EQ(batch->SuccessCount + batch->FailedCount + batch->SkippedCount, 0);
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(batch->ProcessNextLine()) << "an ended batch stays ended";
    EXPECT_EQ(listed.size(), expected.size());
}

TEST_F(BatchTest, ScriptLinesLogInAndPickTheFileForEachAppliance) {
    AddAppliance("192.168.1.50", "secret", "5.0.2.1", "OstrelCX Core1");
    AddAppliance("192.168.1.51", "", "3.1.0.4");
    AddAppliance("192.168.1.52", "pw", "5.0.2.1", "OstrelCX");
    // The batch leaves the link on management port 20010, whatever port the Connect page held.
    link.SetTarget(link.DeviceAddress(), "20999",
                   link.LoginPassword());  // whatever the Connect page holds
    outcomes = {{false, false, true}, {false, false, true}, {false, false, true}};
    // Words after the password are ignored, and the empty line is listed like a remark. Skip is 0,
    // so RunUpgrade is told not to skip an installed version.
    auto batch = MakeBatch(WriteScript({"Heading words", "192.168.1.50 secret", "192.168.1.51", "",
                                        "192.168.1.52 pw further words"}),
                           0);
    int counterUpdates = 0;
    batch->OnCountersChanged = [&] { ++counterUpdates; };
    RunBatch(*batch);

    const Lines expected{"Heading words", "192.168.1.50", "Success", "192.168.1.51", "Success", "",
                         "192.168.1.52",  "Success",      END};
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(LogFile(), expected);
    ASSERT_EQ(calls.size(), size_t{3});
    EXPECT_EQ(calls[0].file, FirmwareFile("v5_0/OstrelCXM_C1.bfu"));
    EXPECT_EQ(calls[1].file, FirmwareFile("v3_1/QUOROnOstrelCT1oem.bfu"));
    EXPECT_EQ(calls[2].file, FirmwareFile("v5_0/OstrelCXM_C0.bfu"));
    EXPECT_EQ(calls[0].deviceAddress, "192.168.1.50");
    EXPECT_EQ(calls[1].deviceAddress, "192.168.1.51");
    EXPECT_EQ(calls[2].deviceAddress, "192.168.1.52");
    EXPECT_FALSE(calls[0].skip);
    EXPECT_EQ(link.ManagementPort(), "20010");
    EXPECT_EQ(batch->SuccessCount, 3);
    // The counters change once for each appliance that finishes.
    EXPECT_EQ(counterUpdates, 3);
    EXPECT_TRUE(prompter.Messages().empty());
}

TEST_F(BatchTest, LoginFailuresAreRetriedUnlessThePasswordWasRefused) {
    AddAppliance("192.168.1.50", "secret");
    struct Case {
        const char* line;
        Lines logged;
        int logins;  // at the appliance
    };
    // A refused password fails at once after one login. An address nobody answers is tried three
    // times, two of them logged with Retrying, and no login reaches the simulated appliance.
    const std::vector<Case> cases = {
        {"192.168.1.50 wrong", {"192.168.1.50", "Invalid password"}, 1},
        {"192.168.1.77",
         {"192.168.1.77", std::string(NO_ANSWER) + " - Retrying..",
          std::string(NO_ANSWER) + " - Retrying..", NO_ANSWER},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        listed.clear();
        int loginsBefore = others[0]->Model().RequestCount(CMD_LOGIN);
        auto batch = MakeBatch(WriteScript({c.line}));
        RunBatch(*batch);
        Lines expected = c.logged;
        expected.push_back(END);
        EXPECT_EQ(listed, expected);
        EXPECT_EQ(LogFile(), expected);
        EXPECT_EQ(batch->FailedCount, 1);
        EXPECT_EQ(others[0]->Model().RequestCount(CMD_LOGIN) - loginsBefore, c.logins);
        // The link must not be left in the quiet mode used for batch logins.
        EXPECT_FALSE(link.IsQuiet());
        EXPECT_TRUE(calls.empty());
    }
    // The quiet login shows no box of its own.
    for (const auto& text : prompter.MessageTexts()) {
        EXPECT_EQ(text.find(NO_ANSWER), std::string::npos) << text;
        EXPECT_NE(text, "Invalid password");
    }
}

TEST_F(BatchTest, AByteOrderMarkAndTabsLeaveTheFirstApplianceALoginWithItsPassword) {
    AddAppliance("192.168.1.50", "secret");
    AddAppliance("192.168.1.51", "other");
    outcomes = {{false, false, true}, {false, false, true}};
    const auto script = folder / "script.txt";
    {
        std::ofstream out(script, std::ios::binary);
        // The byte order mark must be dropped before the first address is read, or that line would
        // not parse as an address. Tabs separate fields, CR LF ends lines and words after the
        // password are ignored.
        out << "\xEF\xBB\xBF"
               "192.168.1.50\tsecret\r\n \t192.168.1.51 \t other\tmore\r\n";
    }
    auto batch = MakeBatch(script.string());
    RunBatch(*batch);
    const Lines expected{"192.168.1.50", "Success", "192.168.1.51", "Success", END};
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(LogFile(), expected);
    ASSERT_EQ(calls.size(), size_t{2});
    EXPECT_EQ(calls[0].deviceAddress, "192.168.1.50");
    EXPECT_EQ(calls[1].deviceAddress, "192.168.1.51");
    EXPECT_EQ(batch->SuccessCount, 2);
}

TEST_F(BatchTest, AScriptThatIsNotOneIsRefusedBeforeAnythingIsSent) {
    AddAppliance("192.168.1.50", "");
    struct Case {
        std::string bytes;
        std::string reason;
    };
    // A repeated address, a line with a zero byte and a UTF-16 file are each refused by Open, with
    // one reason listed and logged.
    const std::vector<Case> cases = {
        {"192.168.1.50\nLab\n192.168.1.50 secret\n", "line 3: 192.168.1.50 is also on line 1"},
        {std::string("192.168.1.50\nx\0y\n", 17), "line 2 is not text: is this a batch script?"},
        {std::string("\xFF\xFE"
                     "1\0",
                     4),
         (folder / "script.txt").string() + " is saved as UTF-16; save it as UTF-8 or ANSI"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        listed.clear();
        {
            std::ofstream out(folder / "script.txt", std::ios::binary);
            out << c.bytes;
        }
        auto batch = MakeBatch((folder / "script.txt").string());
        EXPECT_FALSE(batch->Open());
        EXPECT_EQ(listed, Lines{c.reason});
        EXPECT_EQ(LogFile(), Lines{c.reason});
    }
    // Refusal comes before any appliance is contacted.
    EXPECT_EQ(others[0]->Model().RequestCount(CMD_LOGIN), 0);
    EXPECT_TRUE(calls.empty());
}

TEST_F(BatchTest, UnknownVersionFailsWithOnlyTheAddressLogged) {
    // Neither of these versions leads to a file, so each appliance fails with only its address
    // listed and no upgrade run.
    AddAppliance("192.168.1.50", "", "7.0.0.0");
    AddAppliance("192.168.1.51", "", "Unknown");
    auto batch = MakeBatch(WriteScript({"192.168.1.50", "192.168.1.51"}));
    RunBatch(*batch);
    EXPECT_EQ(listed, (Lines{"192.168.1.50", "192.168.1.51", END}));
    EXPECT_EQ(batch->FailedCount, 2);
    EXPECT_TRUE(calls.empty());
}

TEST_F(BatchTest, UpgradeResultsAndTheirCounters) {
    const Lines units{"192.168.1.50", "192.168.1.51", "192.168.1.52", "192.168.1.53",
                      "192.168.1.54"};
    for (const auto& address : units) {
        AddAppliance(address, "");
    }
    outcomes = {
        {true, true, true},     // cancelled wins over everything
        {false, true, false},   // skipped
        {false, true, true},    // skipped wins over finished
        {false, false, true},   // finished
        {false, false, false},  // engine failed or was cancelled
    };
    // The first outcome is a cancel, which asks whether to cancel the rest. Answering No carries
    // on, and the cancelled appliance counts in none of the counters.
    prompter.QueueAnswer(MessageAnswer::No);
    auto batch = MakeBatch(WriteScript(units));
    RunBatch(*batch);
    EXPECT_EQ(listed, (Lines{"192.168.1.50", "Cancelled", "192.168.1.51", "Skipped", "192.168.1.52",
                             "Skipped", "192.168.1.53", "Success", "192.168.1.54", "Failed", END}));
    EXPECT_EQ(batch->SuccessCount, 1);
    EXPECT_EQ(batch->FailedCount, 1);
    EXPECT_EQ(batch->SkippedCount, 2);
    auto shown = prompter.Messages();
    ASSERT_EQ(shown.size(), size_t{1});
    EXPECT_EQ(shown[0].text, "Cancel remaining updates?");
    EXPECT_EQ(shown[0].caption, "Update Cancelled");
    EXPECT_EQ(shown[0].buttons, MessageButtons::YesNo);
}

TEST_F(BatchTest, CancellingTheRemainingUpdatesEndsWithoutTheEndLine) {
    AddAppliance("192.168.1.50", "");
    // A cancelled upgrade answered Yes ends the batch on that line: the remaining lines are never
    // read, no end line is written and no counter moves.
    outcomes = {{true, false, false}};
    prompter.QueueAnswer(MessageAnswer::Yes);
    auto batch = MakeBatch(WriteScript({"192.168.1.50", "192.168.1.51", "remark"}));
    ASSERT_TRUE(batch->Open());
    EXPECT_FALSE(batch->ProcessNextLine());
    EXPECT_TRUE(batch->Ended());
    EXPECT_FALSE(batch->ProcessNextLine());
    EXPECT_EQ(listed, (Lines{"192.168.1.50", "Cancelled"}));
    EXPECT_EQ(LogFile(), listed);
    EXPECT_EQ(calls.size(), size_t{1});
    EXPECT_EQ(batch->SuccessCount + batch->FailedCount + batch->SkippedCount, 0);
}

TEST_F(BatchTest, TheEngineSkipsAnInstalledVersionAndProgramsAnOlderOne) {
    StartAppliance(sim::StandardSettings(APPLIANCE_ADDRESS));  // 5.2.0.17
    std::filesystem::create_directories(folder / "v5_0");
    WriteImage(V5_2_0_17, Pages(0x10000, 2), "v5_0/OstrelCXM_C0.bfu");
    realEngine = true;
    auto batch = MakeBatch(WriteScript({APPLIANCE_ADDRESS}), 1);
    RunBatch(*batch);
    EXPECT_EQ(listed, (Lines{APPLIANCE_ADDRESS, "Skipped", END}));
    EXPECT_EQ(batch->SkippedCount, 1);
    EXPECT_EQ(SentCount(CMD_ERASE_FLASH) + SentCount(CMD_WRITE_BLOCK), 0);

    // Without the skip option the same file is written.
    listed.clear();
    // The same Pages call as for the image above, kept to compare with what the flash holds
    // afterwards.
    auto pages = Pages(0x10000, 2);
    // Skip 0 makes the engine write the same file.
    batch = MakeBatch(WriteScript({APPLIANCE_ADDRESS}), 0);
    RunBatch(*batch);
    EXPECT_EQ(listed, (Lines{APPLIANCE_ADDRESS, "Success", END}));
    EXPECT_EQ(batch->SuccessCount, 1);
    EXPECT_TRUE(FlashHolds(pages));
}

TEST_F(BatchTest, AnEngineFailureIsLoggedFailed) {
    auto settings = sim::StandardSettings(APPLIANCE_ADDRESS);
    settings.failValidation = true;
    StartAppliance(settings);
    std::filesystem::create_directories(folder / "v5_0");
    WriteImage(V5_2_0_20, Pages(0x10000, 2), "v5_0/OstrelCXM_C0.bfu");
    // The second appliance's folder has no file: the loader's box, then failed.
    AddAppliance("192.168.1.51", "", "6.0.0.1");
    realEngine = true;
    auto batch = MakeBatch(WriteScript({APPLIANCE_ADDRESS, "192.168.1.51"}));
    RunBatch(*batch);
    EXPECT_EQ(listed, (Lines{APPLIANCE_ADDRESS, "Failed", "192.168.1.51", "Failed", END}));
    EXPECT_EQ(batch->FailedCount, 2);
    // An image the appliance does not validate is written once more.
    EXPECT_EQ(SentCount(CMD_VALIDATE), 2);
    // The missing file produces exactly one box, from the loader; the failed validation adds none.
    EXPECT_EQ(prompter.MessageTexts(),
              (Lines{"Failed to open file '" + FirmwareFile("v6_0/OstrelCM2_C0.bfu") + "'"}));
}

TEST_F(BatchTest, ASecondRunReplacesTheLog) {
    auto first = MakeBatch(WriteScript({"first run", "second line"}));
    RunBatch(*first);
    first.reset();
    auto second = MakeBatch(WriteScript({"second run"}));
    RunBatch(*second);
    // Opening starts the log afresh, so none of the first run's lines remain.
    EXPECT_EQ(LogFile(), (Lines{"second run", END}));
}

TEST_F(BatchTest, AnUnreadableScriptLeavesAnEmptyLogAndNothingToDo) {
    auto batch = MakeBatch((folder / "absent.txt").string());
    // A script that cannot be read still creates the log and leaves it empty.
    EXPECT_FALSE(batch->Open());
    EXPECT_TRUE(std::filesystem::exists(folder / "BatchLog.txt"));
    EXPECT_TRUE(LogFile().empty());
    EXPECT_TRUE(listed.empty());
}

TEST_F(BatchTest, NoScriptCreatesNoLog) {
    auto batch = MakeBatch("");
    EXPECT_FALSE(batch->Open());
    // An empty script path fails Open without creating a log.
    EXPECT_FALSE(std::filesystem::exists(folder / "BatchLog.txt"));
}

TEST_F(BatchTest, ALogThatCannotBeCreatedLeavesTheListRunning) {
    auto script = WriteScript({"remark"});
    // The log folder does not exist, so creating the log fails.
    CBatchProgrammer batch(link, folder / "missing-folder", script, 1);
    batch.OnLogLine = [this](const std::string& line) { listed.push_back(line); };
    ASSERT_TRUE(batch.Open());
    while (batch.ProcessNextLine()) {
    }
    const std::string logPath = (folder / "missing-folder" / "BatchLog.txt").string();
    // The failure is listed first, with the system's reason, and the batch then goes through every
    // line as usual.
    EXPECT_EQ(listed,
              (Lines{"Failed to create log file '" + logPath + "': No such file or directory",
                     "remark", END}));
}

}  // namespace
}  // namespace ostrel::progtest
