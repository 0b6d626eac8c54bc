// The upgrade driver against a simulated appliance on the virtual network:
// the engine drives the virtual clock on its own thread, the test watches it
// as the fronts do.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/UpgradeRun.h"
#include "firmware/BfuWriter.h"
#include "firmware/Firmware.h"
#include "link/Frame.h"
#include "link/ZelkManager.h"
#include "platform/ScriptedPrompter.h"
#include "platform/VirtualClock.h"
#include "platform/VirtualNetwork.h"
#include "programming/UpgradeDecision.h"
#include "sim/VirtualAppliance.h"
#include "support/FirmwareVersions.h"
#include "support/TapTransport.h"
#include "support/TestAppliance.h"

namespace ostrel::app {
namespace {

using testsupport::APPLIANCE;
using testsupport::V3_0_2_0;
using testsupport::V5_2_0_17;
using testsupport::V5_2_0_20;

class UpgradeRunTest : public ::testing::Test {
  protected:
    UpgradeRunTest() {
        // The process id plus the fixture's address keep folders apart across processes and across
        // fixtures within one process.
        folder = std::filesystem::temp_directory_path() /
                 ("ostrel-upgrade-run-" + std::to_string(::getpid()) + "-" +
                  std::to_string(reinterpret_cast<uintptr_t>(this)));
        std::filesystem::create_directories(folder);
        // Every datagram the host sends is passed to atSend as its command code, when a test has
        // set atSend, before the send returns true.
        host.onSend = [this](const uint8_t* data, int length) {
            if (atSend) {
                atSend(testsupport::CommandOf(data, length));
            }
            return true;
        };
    }
    ~UpgradeRunTest() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // Builds an image of three blocks at 0x10000, where block i is filled with the byte i + 1, and
    // writes it as a .bfu file. EXPECT_TRUE is used because an ASSERT cannot appear in a function
    // that returns a value.
    std::string WriteImage(uint32_t version, const std::string& name = "fw.bfu") {
        CFirmware image;
        image.Version = version;
        for (uint32_t i = 0; i < 3; ++i) {
            std::vector<uint8_t> bytes(BIN_BLOCK_SIZE, static_cast<uint8_t>(i + 1));
            image.AddData(0x10000 + BIN_BLOCK_SIZE * i, bytes.data(), BIN_BLOCK_SIZE);
        }
        auto path = folder / name;
        EXPECT_TRUE(WriteFileBytes(path, MakeBfu(image, 0)));
        return path.string();
    }

    // The simulated appliance must exist before Connect, or nothing answers at APPLIANCE. The
    // ASSERT here only returns from this helper, not from the calling test.
    void StartAppliance(sim::ApplianceSettings settings) {
        appliance = std::make_unique<sim::VirtualAppliance>(network, APPLIANCE, settings);
        ASSERT_TRUE(link.Connect(APPLIANCE, "20010", "", 2000));
    }

    VirtualClock clock;
    VirtualNetwork network{clock};
    testsupport::TapHost host{network, "192.168.1.10"};
    ScriptedPrompter prompter;
    CZelkManager link{host, clock, prompter};
    std::unique_ptr<sim::VirtualAppliance> appliance;
    std::filesystem::path folder;
    std::function<void(uint16_t command)> atSend;
};

// One row per expected ending. It gives the image version, whether an installed version may be
// skipped, whether the appliance fails validation, whether the file gets damaged, and the expected
// result, reason and final line.
struct OutcomeCase {
    const char* name;
    uint32_t imageVersion;
    bool skipIfInstalled;
    bool failValidation;
    bool damageFile;
    UpgradeResult result;
    const char* reason;
    const char* lastLine;
};

class UpgradeOutcomeTest : public UpgradeRunTest,
                           public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(UpgradeOutcomeTest, RunToTheEndGivesTheTypedOutcome) {
    const OutcomeCase& c = GetParam();
    auto settings = sim::StandardSettings(APPLIANCE);
    settings.failValidation = c.failValidation;
    settings.nextFirmwareVersion = "5.2.0.20";
    StartAppliance(settings);
    std::string path = WriteImage(c.imageVersion);
    if (c.damageFile) {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        // Overwriting the byte at offset 40 damages the file, and the run then ends with "Fatal
        // Error: Bad file".
        file.seekp(40);
        file.put('\x5A');
    }

    std::vector<std::string> seenLines;
    int finishedCalls = 0;
    UpgradeObserver observer;
    // Only non-marker lines are collected. Because they must equal outcome.Lines, Lines holds
    // exactly the non-marker lines passed to OnLine.
    observer.OnLine = [&](const std::string& line, bool marker) {
        if (!marker) {
            seenLines.push_back(line);
        }
    };
    observer.OnFinished = [&](const UpgradeOutcome&) { ++finishedCalls; };
    UpgradeRun run(link, {path, c.skipIfInstalled, true}, observer);
    // An empty stop check runs the upgrade to its end. By the time RunToEnd returns, OnFinished
    // has been called once and the worker thread has ended.
    const UpgradeOutcome& outcome = run.RunToEnd({});

    EXPECT_EQ(ResultName(outcome.Result), ResultName(c.result));
    EXPECT_FALSE(outcome.Stopped);
    EXPECT_EQ(outcome.Reason, c.reason);
    ASSERT_FALSE(outcome.Lines.empty());
    EXPECT_EQ(outcome.Lines.back(), c.lastLine);
    EXPECT_EQ(seenLines, outcome.Lines);
    EXPECT_EQ(finishedCalls, 1);
    // AlreadyInstalled must be true in the skipped case and false in every other one.
    EXPECT_EQ(outcome.AlreadyInstalled, c.result == UpgradeResult::Skipped);
    EXPECT_FALSE(run.WorkerRunning());
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, UpgradeOutcomeTest,
    ::testing::Values(OutcomeCase{"Complete", V5_2_0_20, false, false, false,
                                  UpgradeResult::Complete, "", "Programming complete"},
                      OutcomeCase{"SkippedWhenInstalled", V5_2_0_17, true, false, false,
                                  UpgradeResult::Skipped, "", "Programming skipped"},
                      OutcomeCase{"RefusedVersion", V3_0_2_0, false, false, false,
                                  UpgradeResult::Failed,
                                  "Cannot replace the current Tavrolin (V5.2.0.17) with V3.0.2.0",
                                  "Programming failed"},
                      OutcomeCase{"ValidationFails", V5_2_0_20, false, true, false,
                                  UpgradeResult::Failed, "Validation failed", "Programming failed"},
                      OutcomeCase{"DamagedFile", V5_2_0_20, false, false, true,
                                  UpgradeResult::Failed, "Fatal Error: Bad file",
                                  "Programming failed"}),
    [](const ::testing::TestParamInfo<OutcomeCase>& info) { return info.param.name; });

// An interrupted upgrade leaves the appliance in its flash loader with the
// application erased, while it still reports the old version: skipping it as
// up to date would report a broken unit as done.
TEST_F(UpgradeRunTest, AnApplianceLeftInItsLoaderIsUpgradedNotSkipped) {
    auto settings = sim::StandardSettings(APPLIANCE);
    // The appliance comes up in FlashLoader while still reporting 5.2.0.17. DecideUpgrade must
    // therefore say Write even though the image has that same version.
    settings.startInLoader = true;
    StartAppliance(settings);
    ASSERT_EQ(link.RunningImage, "FlashLoader");
    ASSERT_EQ(link.FirmwareVersion, "5.2.0.17");
    const ApplianceIdentity identity{link.ModelName, link.FirmwareVersion, link.LoaderVersion,
                                     link.RunningImage};
    EXPECT_EQ(DecideUpgrade(identity, LAYOUT_AT_64K, V5_2_0_17, true).Verdict,
              UpgradeVerdict::Write);

    UpgradeRun run(link, {WriteImage(V5_2_0_17), true, true}, {});
    const UpgradeOutcome& outcome = run.RunToEnd({});
    EXPECT_EQ(ResultName(outcome.Result), "complete");
    EXPECT_FALSE(outcome.AlreadyInstalled);
}

TEST_F(UpgradeRunTest, AStopEndsTheStageInProgressAndSaysWhatIsLeft) {
    StartAppliance(sim::StandardSettings(APPLIANCE));
    std::atomic<bool> stopWanted{false};
    std::atomic<bool> stopPassedOn{false};
    // Held at the first page write (in real time; virtual time stands still)
    // until the stop has reached the engine.
    atSend = [&](uint16_t command) {
        // exchange makes only the first CMD_WRITE_BLOCK hold, and it sets stopWanted at the same
        // moment. The send then spins until OnStopRequested shows the engine saw the stop, so the
        // stop lands while STAGE_PROGRAM is running.
        if (command == CMD_WRITE_BLOCK && !stopWanted.exchange(true)) {
            while (!stopPassedOn.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    };
    UpgradeObserver observer;
    observer.OnStopRequested = [&] { stopPassedOn = true; };
    UpgradeRun run(link, {WriteImage(V5_2_0_20), false, true}, observer);
    const UpgradeOutcome& outcome = run.RunToEnd([&] { return stopWanted.load(); });
    EXPECT_EQ(outcome.Result, UpgradeResult::Cancelled);
    EXPECT_TRUE(outcome.Stopped);
    EXPECT_EQ(outcome.Stage, STAGE_PROGRAM);
    // The reason is the text StoppedStateText builds from the stage and the lines. For a stop
    // during programming, it tells the operator to run the upgrade again.
    EXPECT_EQ(outcome.Reason, StoppedStateText(STAGE_PROGRAM, outcome.Lines));
    EXPECT_EQ(outcome.Reason,
              "the flash is erased or partly written and the appliance runs its flash loader: "
              "run the upgrade again");
}

// A watcher that would look on its own only once a day: it sees the run's
// lines and end because the engine wakes it, and a stop because whoever wants
// it wakes it too. Were either wake-up lost, the test would hang.
constexpr uint32_t LOOKS_ONCE_A_DAY_MS = 24 * 3600 * 1000;

TEST_F(UpgradeRunTest, TheEngineWakesAWatcherForItsLinesAndItsEnd) {
    StartAppliance(sim::StandardSettings(APPLIANCE));
    std::vector<std::string> seenLines;
    UpgradeObserver observer;
    observer.OnLine = [&](const std::string& line, bool marker) {
        if (!marker) {
            seenLines.push_back(line);
        }
    };
    UpgradeRun run(link, {WriteImage(V5_2_0_20), false, true}, observer);
    // The second argument is how often the watcher looks on its own. With a day between looks, the
    // test ends only if the engine wakes the watcher for each line and for the end.
    const UpgradeOutcome& outcome = run.RunToEnd({}, LOOKS_ONCE_A_DAY_MS);
    EXPECT_EQ(ResultName(outcome.Result), "complete");
    EXPECT_EQ(seenLines, outcome.Lines);
}

TEST_F(UpgradeRunTest, AWokenWatcherPassesAStopOnAtOnce) {
    StartAppliance(sim::StandardSettings(APPLIANCE));
    ChangeSignal wake;
    std::atomic<bool> stopWanted{false};
    std::atomic<bool> stopPassedOn{false};
    atSend = [&](uint16_t command) {
        if (command == CMD_WRITE_BLOCK && !stopWanted.exchange(true)) {
            // Notifying the watcher's signal, given as observer.Wake, right after stopWanted is
            // set makes the day-long watcher look now. It then passes the stop on, which releases
            // the held send.
            wake.Notify();
            while (!stopPassedOn.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    };
    UpgradeObserver observer;
    observer.OnStopRequested = [&] { stopPassedOn = true; };
    observer.Wake = &wake;
    UpgradeRun run(link, {WriteImage(V5_2_0_20), false, true}, observer);
    const UpgradeOutcome& outcome =
        run.RunToEnd([&] { return stopWanted.load(); }, LOOKS_ONCE_A_DAY_MS);
    EXPECT_EQ(outcome.Result, UpgradeResult::Cancelled);
    EXPECT_EQ(outcome.Stage, STAGE_PROGRAM);
}

TEST_F(UpgradeRunTest, APolledFrontSeesTheSameRunWithoutWaiting) {
    StartAppliance(sim::StandardSettings(APPLIANCE));
    std::vector<int> stages;
    UpgradeObserver observer;
    observer.OnProgress = [&](int stage, int) { stages.push_back(stage); };
    UpgradeRun run(link, {WriteImage(V5_2_0_20), false, false}, observer);
    // Start launches the worker without blocking. Poll keeps returning true while the run goes on,
    // and the front looks every 2 ms instead of waiting.
    ASSERT_TRUE(run.Start());
    int looks = 0;
    while (run.Poll()) {
        ++looks;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(run.Finished());
    EXPECT_EQ(run.Outcome().Result, UpgradeResult::Complete);
    ASSERT_FALSE(stages.empty());
    EXPECT_EQ(stages.front(), STAGE_START);
    EXPECT_EQ(stages.back(), STAGE_COMPLETE);
    // Progress stages never go back: they run in order from STAGE_START to STAGE_COMPLETE.
    EXPECT_TRUE(std::is_sorted(stages.begin(), stages.end()));
    // The run is over; its thread ends once asked, without a stop request
    // from the front.
    run.Stop();
    EXPECT_FALSE(run.WorkerRunning());
    EXPECT_FALSE(run.StopRequested());
    // With the third option false, the appliance must have received no CMD_RESTART.
    EXPECT_EQ(appliance->Model().RequestCount(CMD_RESTART), 0);
}

TEST(CheckFirmwareFile, ReturnsTheReasonWithoutShowingIt) {
    const auto missing = std::filesystem::temp_directory_path() / "ostrel-no-such-file.bfu";
    // An unopenable file comes back unusable, with the message returned in Reason.
    const FirmwareFileCheck check = CheckFirmwareFile(missing.string());
    EXPECT_FALSE(check.Usable);
    EXPECT_EQ(check.Reason, "Failed to open file '" + missing.string() + "'");
}

struct RateCase {
    const char* name;
    std::vector<std::tuple<int, int, uint32_t>> looks;  // stage, percent, tick
    const char* text;
};

class WriteRateTest : public ::testing::TestWithParam<RateCase> {};

TEST_P(WriteRateTest, ShowsARateOnlyOnceItCanBeMeasured) {
    // With 100 as the block total and ticks in milliseconds, Measured moves 10 blocks in 2000
    // ticks, which is 5.0 blocks/s. The 80 blocks left then take 16 s, shown as 0:16.
    WriteRateMeter meter(100);
    for (const auto& [stage, percent, tick] : GetParam().looks) {
        meter.Observe(stage, percent, tick);
    }
    EXPECT_EQ(meter.Text(), GetParam().text);
}

// A rate needs two STAGE_PROGRAM looks with a rising percentage; -1 means no percentage yet.
// 0xFFFFFC18 lies 1000 ticks before the 32-bit counter wraps, so the step to 1000 is again 2000
// ticks and gives the same text.
INSTANTIATE_TEST_SUITE_P(
    Looks, WriteRateTest,
    ::testing::Values(
        RateCase{"NothingYet", {}, ""}, RateCase{"FirstLookOnly", {{STAGE_PROGRAM, 10, 1000}}, ""},
        RateCase{"NoPercentageYet", {{STAGE_PROGRAM, -1, 1000}, {STAGE_PROGRAM, 0, 1001}}, ""},
        RateCase{"PercentageUnchanged", {{STAGE_PROGRAM, 10, 1000}, {STAGE_PROGRAM, 10, 9000}}, ""},
        RateCase{"Measured",
                 {{STAGE_PROGRAM, 10, 1000}, {STAGE_PROGRAM, 20, 3000}},
                 "5.0 blocks/s, 0:16 left"},
        RateCase{"AcrossTheTickWrap",
                 {{STAGE_PROGRAM, 10, 0xFFFFFC18u}, {STAGE_PROGRAM, 20, 1000}},
                 "5.0 blocks/s, 0:16 left"},
        RateCase{"OtherStagesDoNotCount",
                 {{STAGE_ERASE, 0, 0}, {STAGE_PROGRAM, 50, 5000}, {STAGE_VALIDATE, 100, 9000}},
                 ""}),
    [](const ::testing::TestParamInfo<RateCase>& info) { return info.param.name; });

}  // namespace
}  // namespace ostrel::app
