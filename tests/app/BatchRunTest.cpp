// The batch walk against simulated appliances on the virtual network: what a
// dry run plans for each unit is what the real run then does.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <stdexcept>

#include "app/BatchRun.h"
#include "app/UpgradeRun.h"
#include "firmware/BfuWriter.h"
#include "firmware/Firmware.h"
#include "link/Frame.h"
#include "link/Sha.h"
#include "link/ZelkManager.h"
#include "platform/ScriptedPrompter.h"
#include "platform/VirtualClock.h"
#include "platform/VirtualNetwork.h"
#include "sim/VirtualAppliance.h"
#include "support/FirmwareVersions.h"
#include "support/TapTransport.h"

namespace ostrel::app {
namespace {

using testsupport::V5_2_0_20;

// One simulated appliance and what both runs must say of it; plan and result are the names
// PlanResultName and UnitResultName give, and they must pair as the agreeing map in the first test
// pairs them.
struct UnitCase {
    const char* address;
    const char* model;
    const char* firmware;
    const char* password;  // the appliance's; the script line gives "secret"
    const char* plan;      // what the dry run says
    const char* planText;  // its reason or what it will do ("" not checked)
    const char* result;    // what the real run then does
};

// Seven units ending .50 to .56. .50 is behind and upgrades, and .51 already has 5.2.0.20. .52 has
// a version the image may not replace, .53 is other hardware, and .54 has a version for which no
// file is known. .55 has a version whose v6_0 file was never written, and .56 has a password that
// differs from the one the script gives.
const UnitCase UNITS[] = {
    {"192.168.1.50", "OstrelCT1 Appliance", "5.2.0.17", "secret", "upgrade", "", "success"},
    {"192.168.1.51", "OstrelCT1 Appliance", "5.2.0.20", "secret", "skip", "V5.2.0.20 is installed",
     "skipped"},
    {"192.168.1.52", "OstrelCT1 Appliance", "5.1.0.3", "secret", "refused",
     "Cannot replace the current Tavrolin (V5.1.0.3) with V5.2.0.20", "failed"},
    {"192.168.1.53", "OstrelCX1 Appliance", "5.0.1.1", "secret", "refused",
     "The selected firmware is not compatible with OstrelCX1 hardware", "failed"},
    {"192.168.1.54", "OstrelCT1 Appliance", "7.0.0.0", "secret", "refused",
     "no firmware file for its version", "failed"},
    {"192.168.1.55", "OstrelCT1 Appliance", "6.0.0.1", "secret", "refused", "", "failed"},
    {"192.168.1.56", "OstrelCT1 Appliance", "5.2.0.17", "other", "refused", "Invalid password",
     "failed"},
};

class BatchRunTest : public ::testing::Test {
  protected:
    BatchRunTest() {
        // The process id keeps the folders of test processes running at once apart, and the
        // removal clears whatever an earlier run left behind.
        folder = std::filesystem::temp_directory_path() /
                 ("ostrel-batch-run-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        // The application image for 5.0 and 5.1 appliances (and the 5.2
        // ones, which the table sends to v5_0); none for 6.0.
        for (const char* file : {"v5_0/OstrelCXM_C0.bfu", "v5_1/OstrelCXMoem_C0.bfu"}) {
            std::filesystem::create_directories((folder / file).parent_path());
            // The same image goes into both folders: version V5_2_0_20 in two blocks of identical
            // 0x5A bytes at two addresses.
            CFirmware image;
            image.Version = V5_2_0_20;
            std::vector<uint8_t> bytes(BIN_BLOCK_SIZE, 0x5A);
            image.AddData(0x10000, bytes.data(), BIN_BLOCK_SIZE);
            image.AddData(0x10400, bytes.data(), BIN_BLOCK_SIZE);
            EXPECT_TRUE(WriteFileBytes(folder / file, MakeBfu(image, 0)));
        }
        for (const UnitCase& unit : UNITS) {
            auto settings = sim::StandardSettings(unit.address);
            settings.identity.ModelName = unit.model;
            settings.identity.FirmwareVersion = unit.firmware;
            settings.nextFirmwareVersion = "5.2.0.20";
            settings.record.Password = PasswordDigest(unit.password);
            appliances.push_back(
                std::make_unique<sim::VirtualAppliance>(network, unit.address, settings));
            script.push_back(std::string(unit.address) + " secret");
        }
    }
    ~BatchRunTest() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // The hooks both runs share; results receives plan names in a dry run and result names in a
    // real one.
    BatchHooks Hooks(std::map<std::string, std::string>& results, bool dryRun) {
        BatchHooks hooks;
        // Each unit gets a fresh manager on the shared host, so no session carries over from one
        // unit to the next.
        hooks.UseLink = [this](BatchUnit&, const std::function<void(CZelkManager&)>& work) {
            CZelkManager link(host, clock, prompter);
            work(link);
        };
        hooks.Upgrade = [this](BatchUnit& unit, CZelkManager& link, const std::string& file,
                               bool skip) {
            // A unit already told to stop comes back Cancelled without its appliance being
            // touched.
            if (unit.Stopping) {
                UnitUpgrade cancelled;
                cancelled.Cancelled = true;
                return cancelled;
            }
            UpgradeObserver observer;
            // Counts the stop requests that reach the engine; the fatal-error test waits on this
            // count.
            observer.OnStopRequested = [this] { stopsRequested.fetch_add(1); };
            UpgradeRun run(link, {file, skip, true}, observer);
            // RunToEnd is handed the unit's Stopping flag to check, so a batch stop reaches an
            // upgrade already under way.
            const UpgradeOutcome& outcome =
                run.RunToEnd([&unit] { return unit.Stopping.load(); });
            return UnitUpgradeOf(outcome);
        };
        hooks.OnUnitDone = [&results, dryRun, this](BatchUnit& unit) {
            // Plan texts are kept only in a dry run; the real run's plan is not checked.
            results[unit.Address] =
                dryRun ? PlanResultName(unit.Plan.Result) : UnitResultName(unit.Result);
            unitLogs[unit.Address] = unit.Log;
            if (dryRun) {
                planTexts[unit.Address] = unit.Plan.Text;
            }
        };
        return hooks;
    }

    // clock drives the simulated network and appliances; watchClock is a real clock, handed to
    // RunAll and to WaitFor where threads must wait on each other.
    VirtualClock clock;
    VirtualNetwork network{clock};
    testsupport::TapHost host{network, "192.168.1.10"};
    ScriptedPrompter prompter;
    SteadyClock watchClock;
    std::vector<std::unique_ptr<sim::VirtualAppliance>> appliances;
    std::map<std::string, std::vector<std::string>> unitLogs;
    // Stop requests that have reached an engine.
    std::atomic<int> stopsRequested{0};
    std::vector<std::string> script;
    std::filesystem::path folder;
    std::map<std::string, std::string> planTexts;
};

TEST_F(BatchRunTest, TheDryRunPlansWhatTheRealRunDoes) {
    BatchSettings settings;
    settings.Folder = folder;
    settings.SkipIfInstalled = true;

    // The dry run as the command line walks it.
    std::map<std::string, std::string> planned;
    // The same settings serve both runs with only DryRun switched, so plan and deed differ in
    // nothing else.
    settings.DryRun = true;
    BatchRun dryRun(script, settings, Hooks(planned, true));
    dryRun.RunAll(watchClock);
    // The dry run only plans: no appliance is erased.
    for (const auto& appliance : appliances) {
        EXPECT_EQ(appliance->Model().RequestCount(CMD_ERASE_FLASH), 0);
    }

    // The real run as the window walks it, one line at a time.
    std::map<std::string, std::string> done;
    std::vector<std::string> log;
    settings.DryRun = false;
    BatchHooks hooks = Hooks(done, false);
    hooks.OnLogLine = [&](const std::string& line, const std::string&) { log.push_back(line); };
    BatchRun realRun(script, settings, hooks);
    // Each call handles one script line, the way the window steps through a batch; the loop ends
    // when the call returns false.
    while (realRun.ProcessNextLine()) {
    }

    // Each plan must lead to its own result: an upgrade succeeds, a skip is skipped and a refusal
    // fails.
    const std::map<std::string, std::string> agreeing = {
        {"upgrade", "success"}, {"skip", "skipped"}, {"refused", "failed"}};
    for (const UnitCase& unit : UNITS) {
        SCOPED_TRACE(unit.address);
        EXPECT_EQ(planned[unit.address], unit.plan);
        if (*unit.planText != '\0') {
            EXPECT_EQ(planTexts[unit.address], unit.planText);
        }
        EXPECT_EQ(done[unit.address], unit.result);
        EXPECT_EQ(agreeing.at(planned[unit.address]), done[unit.address]);
    }
    // .55's version maps to a v6_0 file the fixture never wrote, so its refusal names the path
    // that could not be opened.
    EXPECT_EQ(planTexts["192.168.1.55"],
              "Failed to open file '" + (folder / "v6_0/OstrelCM2_C0.bfu").string() + "'");
    // One success (.50), one skip (.51) and five failures (.52 to .56).
    EXPECT_EQ(realRun.SuccessCount(), 1);
    EXPECT_EQ(realRun.SkippedCount(), 1);
    EXPECT_EQ(realRun.FailedCount(), 5);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), END_OF_BATCH_SCRIPT);
    // The dry run did not erase .50, so this single erase is the real run's.
    EXPECT_EQ(appliances[0]->Model().RequestCount(CMD_ERASE_FLASH), 1);
}

TEST_F(BatchRunTest, AGuardedBatchHaltsTheWindowsWalkToo) {
    BatchSettings settings;
    settings.Folder = folder;
    // One canary unit, then at most one failure allowed.
    settings.Guard.Canary = 1;
    settings.Guard.MaxFailures.Count = 1;
    std::map<std::string, std::string> done;
    std::vector<std::string> log;
    BatchHooks hooks = Hooks(done, false);
    hooks.OnLogLine = [&](const std::string& line, const std::string&) { log.push_back(line); };
    std::vector<BatchHalt> halts;
    hooks.OnHalt = [&](const BatchHalt& halt) { halts.push_back(halt); };
    // The canary (.50) passes; of the rest, .51 is skipped and the second
    // failure (.53) is one more than the limit.
    BatchRun run(script, settings, hooks);
    int lines = 0;
    while (run.ProcessNextLine()) {
        ++lines;
    }
    EXPECT_EQ(lines, 3);
    EXPECT_TRUE(run.Halted());
    EXPECT_EQ(run.Halt().Text(), "halted after 2 failures (limit 1)");
    ASSERT_EQ(halts.size(), 1u);
    EXPECT_EQ(log.back(), "Batch halted after 2 failures (limit 1)");
    // Four units, .50 to .53, reached OnUnitDone; the three after the halt were never logged in
    // to.
    EXPECT_EQ(done.size(), 4u);
    for (size_t unit = 4; unit < appliances.size(); ++unit) {
        EXPECT_EQ(appliances[unit]->Model().RequestCount(CMD_LOGIN), 0) << UNITS[unit].address;
    }

    // A canary that fails halts at once: the next canary is not reached.
    BatchSettings canaries;
    canaries.Folder = folder;
    canaries.Guard.Canary = 2;
    // The hooks are reused, so done also gains this batch's units. A canary allows no failure, so
    // .54 failing halts the batch on its first line and .55 is never logged in to.
    BatchRun second({"192.168.1.54 secret", "192.168.1.55 secret"}, canaries, hooks);
    EXPECT_FALSE(second.ProcessNextLine());
    EXPECT_EQ(second.Halt().Text(), "halted after 1 failures (limit 0 in the 2 canary units)");
    EXPECT_EQ(appliances[5]->Model().RequestCount(CMD_LOGIN), 0);
}

// A guard only, in real time: the condition comes within a few of the
// batch's looks.
template <typename Condition>
void WaitFor(Clock& clock, Condition condition) {
    // Returns once the condition holds or after 10000 sleeps, without telling which; callers check
    // again where it matters.
    for (int i = 0; i < 10000 && !condition(); ++i) {
        clock.Sleep(1);
    }
}

TEST_F(BatchRunTest, AnExceptionInOneUnitFailsThatUnitOnly) {
    BatchSettings settings;
    settings.Folder = folder;
    // Two units run at once, so the throw can happen while another unit is in progress.
    settings.Parallel = 2;
    std::map<std::string, std::string> done;
    BatchHooks hooks = Hooks(done, false);
    const auto upgrade = hooks.Upgrade;
    // Wraps the fixture's hook so only .50's upgrade throws; the copy named upgrade keeps the
    // original hook.
    hooks.Upgrade = [&](BatchUnit& unit, CZelkManager& link, const std::string& file, bool skip) {
        if (unit.Address == "192.168.1.50") {
            throw std::runtime_error("the disk went away");
        }
        return upgrade(unit, link, file, skip);
    };
    BatchRun run({"192.168.1.50 secret", "192.168.1.51 secret", "192.168.1.52 secret"}, settings,
                 hooks);
    run.RunAll(watchClock);
    // The throw fails .50 alone: .51 is still skipped, .52 is still refused, and the batch does
    // not count as stopped.
    EXPECT_EQ(done, (std::map<std::string, std::string>{{"192.168.1.50", "failed"},
                                                        {"192.168.1.51", "skipped"},
                                                        {"192.168.1.52", "failed"}}));
    // The unit's log turns the exception's message into an Unexpected error line followed by
    // Failed.
    EXPECT_EQ(unitLogs["192.168.1.50"],
              (std::vector<std::string>{"Unexpected error: the disk went away", "Failed"}));
    EXPECT_EQ(run.FailedCount(), 2);
    EXPECT_EQ(run.SkippedCount(), 1);
    EXPECT_FALSE(run.Stopped());
}

TEST_F(BatchRunTest, AFatalErrorStopsTheUnitsInFlightBeforeItGoesOn) {
    BatchSettings settings;
    settings.Folder = folder;
    settings.Parallel = 2;
    std::map<std::string, std::string> done;
    BatchHooks hooks = Hooks(done, false);
    // The first unit's engine is held at its first block until the batch's
    // stop request has reached it.
    std::atomic<int> writes{0};
    // Runs on the sending thread. The batch's first block write is held until a stop request has
    // reached an engine, so .50 is mid-upgrade when the batch stops.
    host.onSend = [&](const uint8_t* data, int length) {
        if (testsupport::CommandOf(data, length) == CMD_WRITE_BLOCK && writes.fetch_add(1) == 0) {
            WaitFor(watchClock, [&] { return stopsRequested.load() > 0; });
        }
        return true;
    };
    // Unlike a throw from the Upgrade hook, a throw from OnUnitStart leaves RunAll itself, after
    // the unit in flight has been stopped.
    hooks.OnUnitStart = [&](BatchUnit& unit) {
        if (unit.Line == 1) {
            return;
        }
        // The front fails while the first unit is writing.
        WaitFor(watchClock, [&] { return writes.load() > 0; });
        ASSERT_GT(writes.load(), 0);
        throw std::runtime_error("the terminal went away");
    };
    {
        // The block ends the run object before the maps and appliances are checked.
        BatchRun run({"192.168.1.50 secret", "192.168.1.54 secret"}, settings, hooks);
        EXPECT_THROW(run.RunAll(watchClock), std::runtime_error);
        EXPECT_TRUE(run.Stopped());
        EXPECT_EQ(run.CancelledCount(), 1);
    }
    // .54 threw before it had a result, so only .50 is recorded, as cancelled.
    EXPECT_EQ(done, (std::map<std::string, std::string>{{"192.168.1.50", "cancelled"}}));
    EXPECT_EQ(unitLogs["192.168.1.50"], (std::vector<std::string>{"Cancelled"}));
    const auto& stopped = appliances[0]->Model();
    EXPECT_TRUE(stopped.InFlashLoader()) << "stopped in its loader, not cut off mid-block";
    // Its flash was erased once before the stop came.
    EXPECT_EQ(stopped.RequestCount(CMD_ERASE_FLASH), 1);
    EXPECT_EQ(appliances[4]->Model().RequestCount(CMD_LOGIN), 0);
}

// One script text for CheckBatchScript and the error it must give; line numbers in the errors
// count from 1.
struct CheckCase {
    const char* name;
    std::vector<std::string> script;
    const char* error;  // "" when the script passes
};

std::string CheckCaseName(const ::testing::TestParamInfo<CheckCase>& info) {
    return info.param.name;
}

class BatchScriptCheckTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(BatchScriptCheckTest, TheWholeScriptIsCheckedFromItsText) {
    const CheckCase& c = GetParam();
    std::string error;
    // The check passes exactly when no error is expected, and the error text stays empty when it
    // passes.
    EXPECT_EQ(CheckBatchScript(c.script, error), *c.error == '\0');
    EXPECT_EQ(error, c.error);
}

// Good shows that a blank line, a tab between address and password, an address with no password
// and a repeated non-address line all pass. SameAddressTwice shows that leading blanks and a tab
// do not hide a repeat, and that the message names both lines. In the HostName and NoBreakSpace
// rows only the leading digits and dots are quoted, followed by three dots.
INSTANTIATE_TEST_SUITE_P(
    Scripts, BatchScriptCheckTest,
    ::testing::Values(
        CheckCase{"Good", {"Lab", "192.168.1.50 pw", "", "192.168.1.51\tpw", "Lab", "1.0.0.0"}, ""},
        CheckCase{"SameAddressTwice",
                  {"Lab", "192.168.1.50 first", "192.168.1.51", "  192.168.1.50\tsecond"},
                  "line 4: 192.168.1.50 is also on line 2"},
        CheckCase{"LeadingZero",
                  {"192.168.1.50", "010.0.0.1 secret"},
                  "line 2: 010.0.0.1: leading zeros are not allowed"},
        CheckCase{"ShortAddress",
                  {"10 green bottles"},
                  "line 1: \"10\" is not an appliance's IPv4 address (four numbers from 0 to "
                  "255, the first not 0, such as 192.168.0.98)"},
        CheckCase{"NumberTooLarge",
                  {"192.168.1.256 pw"},
                  "line 1: \"192.168.1.256\" is not an appliance's IPv4 address (four numbers "
                  "from 0 to 255, the first not 0, such as 192.168.0.98)"},
        // A host name or 0.x.x.x would make the login a broadcast.
        CheckCase{"HostName",
                  {"1lab.example pw"},
                  "line 1: \"1...\" is not an appliance's IPv4 address (four numbers "
                  "from 0 to 255, the first not 0, such as 192.168.0.98)"},
        // What no separator split off may be a password: it is not shown.
        CheckCase{"NoBreakSpace",
                  {"192.168.1.50\xC2\xA0secret"},
                  "line 1: \"192.168.1.50...\" is not an appliance's IPv4 address (four numbers "
                  "from 0 to 255, the first not 0, such as 192.168.0.98)"},
        CheckCase{"FirstNumberZero",
                  {"0.1.2.3"},
                  "line 1: \"0.1.2.3\" is not an appliance's IPv4 address (four numbers from 0 "
                  "to 255, the first not 0, such as 192.168.0.98)"}),
    CheckCaseName);

}  // namespace
}  // namespace ostrel::app
