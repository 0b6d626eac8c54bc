/*
 * Runs CProgThread end to end against the simulated appliance: successful programming, skipping an
 * installed version, boot and flash loader images with their confirmations, refusals by hardware
 * and version rules, load failures, a silent or failing appliance, and stop requests in every
 * stage. Each test starts an appliance, writes an image, calls Run and checks the status lines,
 * final stage, exit code and flash contents. They also check the tap's record of requests, with
 * the worker's percent at each send. Exit code 1 marks success, and 0 marks failure, refusal,
 * cancel or skip.
 */
#include <gtest/gtest.h>

#include <functional>
#include <iostream>

#include "ProgFixture.h"
#include "support/FirmwareVersions.h"

namespace ostrel::progtest {
namespace {

using Lines = std::vector<std::string>;

using testsupport::V5_2_0_17;
using testsupport::V5_2_0_20;

// The last n lines, or all of them when there are fewer.
Lines Tail(const Lines& lines, size_t n) {
    return Lines(lines.end() - static_cast<long>(std::min(n, lines.size())), lines.end());
}

std::vector<int> PercentsOf(const std::vector<SentRequest>& sent, uint16_t command) {
    std::vector<int> percents;
    for (const auto& r : sent) {
        if (r.command == command) {
            percents.push_back(r.percent);
        }
    }
    return percents;
}

TEST_F(ProgrammingTest, ApplicationImageIsProgrammedValidatedAndRestarted) {
    auto settings = sim::StandardSettings(APPLIANCE_ADDRESS);
    // The appliance reports this version after restart, so the worker's second login shows it.
    settings.nextFirmwareVersion = "5.2.0.20";
    StartAppliance(settings);
    auto pages = Pages(0x10000, 3);
    // Three 1024-byte pages from 0x10000 give the range 00010000 to 00010bff.
    Run(WriteImage(V5_2_0_20, pages));

    EXPECT_EQ(
        lines,
        (Lines{"<ProgThread Started>", "Loading and Sorting Data...",
               "Binary image loaded between 00010000 and 00010bff", "Booting Flash Loader",
               "Loader Running", "Erasing Flash between 00010000 and 00010bff", "Flash Erased",
               "Programming...", "Flash Programming complete", "Validating Tavrolin...",
               "Tavrolin Valid", "Executing new Tavrolin...", "Programming complete"}));
    EXPECT_EQ(finalStage, STAGE_COMPLETE);
    EXPECT_EQ(linesSeenByOwner, lines.size()) << "the closing line reached the owner";
    EXPECT_EQ(exitCode, 1);
    EXPECT_EQ(runningFlagAfter, 0);
    EXPECT_TRUE(FlashHolds(pages));
    EXPECT_EQ(SentCount(CMD_WRITE_BLOCK), 3);
    // Percent is sampled as each block is sent: -1 before any acknowledgement, then 100*1/3 = 33
    // and 100*2/3 = 66.
    EXPECT_EQ(PercentsOf(sent, CMD_WRITE_BLOCK), (std::vector<int>{-1, 33, 66}));
    EXPECT_EQ(finalPercent, 100);
    EXPECT_EQ(SentCount(CMD_VALIDATE), 1);
    EXPECT_EQ(SentCount(CMD_RESTART), 1);
    // The worker logged in again after the restart: the new version shows.
    EXPECT_EQ(link.FirmwareVersion, "5.2.0.20");
    EXPECT_EQ(appliance->Model().GetIdentity().FirmwareVersion, "5.2.0.20");
    EXPECT_TRUE(prompter.Messages().empty());
}

TEST_F(ProgrammingTest, InstalledVersionIsSkippedWithoutARequest) {
    StartAppliance(sim::StandardSettings(APPLIANCE_ADDRESS));
    auto path = WriteImage(V5_2_0_17, Pages(0x10000, 2));
    // With SkipIfInstalled, an image whose version equals the installed firmware ends at
    // STAGE_SKIPPED without any datagram to the appliance.
    Run(path, [](CProgThread& t) { t.SkipIfInstalled = 1; });

    EXPECT_EQ(lines,
              (Lines{"<ProgThread Started>", "Loading and Sorting Data...",
                     "Binary image loaded between 00010000 and 000107ff", "Programming skipped"}));
    EXPECT_EQ(finalStage, STAGE_SKIPPED);
    EXPECT_EQ(alreadyInstalled, 1);
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(appliance->Model().WireLog().empty());
}

TEST_F(ProgrammingTest, InstalledVersionIsProgrammedWhenSkippingWasNotAsked) {
    StartAppliance(sim::StandardSettings(APPLIANCE_ADDRESS));
    auto pages = Pages(0x10000, 2);
    Run(WriteImage(V5_2_0_17, pages));
    EXPECT_EQ(finalStage, STAGE_COMPLETE);
    EXPECT_EQ(alreadyInstalled, 0);
    EXPECT_TRUE(FlashHolds(pages));
}

TEST_F(ProgrammingTest, Cx1BootLoaderIsWrittenWithoutValidationOrRestart) {
    StartAppliance("OstrelCX1 Appliance", "5.1.0.2", "1.0.0.9");
    auto pages = Pages(0xFFFFFC00, 1);
    Run(WriteImage(0x04000003, pages), [](CProgThread& t) { t.SkipIfInstalled = 1; });

    EXPECT_EQ(
        lines,
        (Lines{"<ProgThread Started>", "Loading and Sorting Data...",
               "Binary image loaded between fffffc00 and ffffffff", "Booting Flash Loader",
               "Loader Running", "Erasing Flash between fffffc00 and ffffffff", "Flash Erased",
               "Programming...", "Flash Programming complete", "Programming complete"}));
    EXPECT_EQ(finalStage, STAGE_COMPLETE);
    EXPECT_EQ(exitCode, 1);
    EXPECT_TRUE(FlashHolds(pages));
    EXPECT_EQ(SentCount(CMD_VALIDATE), 0);
    EXPECT_EQ(SentCount(CMD_RESTART), 0);
    // The link stays on the flash loader's session.
    EXPECT_EQ(link.SessionId(), appliance->Model().SessionId());
    EXPECT_TRUE(appliance->Model().InFlashLoader());
}

TEST_F(ProgrammingTest, InstalledCx1BootLoaderCompletesWithoutTraffic) {
    StartAppliance("OstrelCX1 Appliance", "5.1.0.2", "4.0.0.3");
    Run(WriteImage(0x04000003, Pages(0xFFFFFC00, 1)));

    EXPECT_EQ(lines, (Lines{"<ProgThread Started>", "Loading and Sorting Data...",
                            "Binary image loaded between fffffc00 and ffffffff",
                            "Bootloader V4.0.0.3 is already installed.", "Programming complete"}));
    EXPECT_EQ(prompter.MessageTexts(), (Lines{"Bootloader V4.0.0.3 is already installed."}));
    EXPECT_EQ(finalStage, STAGE_COMPLETE);
    EXPECT_EQ(exitCode, 1);
    EXPECT_TRUE(sent.empty());
}

TEST_F(ProgrammingTest, Ct1FlashLoaderIsWrittenByTheRunningFirmwareAfterTwoConfirmations) {
    StartAppliance(sim::StandardSettings(APPLIANCE_ADDRESS));
    auto pages = Pages(0x0000, 2);
    // A page at address 0 on this appliance is the flash loader, written by the running firmware
    // without CMD_BOOT_LOADER.
    Run(WriteImage(0x05020000, pages));

    EXPECT_EQ(lines,
              (Lines{"<ProgThread Started>", "Loading and Sorting Data...",
                     "Binary image loaded between 00000000 and 000007ff",
                     "Erasing Flash between 00000000 and 000007ff", "Flash Erased",
                     "Programming...", "Flash Programming complete", "Programming complete"}));
    auto shown = prompter.Messages();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "You are about to reprogram the boot-loader. Are you sure?");
    EXPECT_EQ(shown[0].buttons, MessageButtons::YesNo);
    EXPECT_EQ(shown[1].text,
              "Once started this operation must not be interrupted or the unit could cease to "
              "function");
    EXPECT_EQ(shown[1].buttons, MessageButtons::Ok);
    EXPECT_EQ(finalStage, STAGE_COMPLETE);
    EXPECT_EQ(SentCount(CMD_BOOT_LOADER), 0);
    EXPECT_EQ(SentCount(CMD_VALIDATE), 0);
    EXPECT_EQ(SentCount(CMD_RESTART), 0);
    // No progress bar until the first page is acknowledged.
    EXPECT_EQ(PercentsOf(sent, CMD_ERASE_FLASH), (std::vector<int>{-1}));
    // Two pages: the first send sees -1, the second 100*1/2 = 50.
    EXPECT_EQ(PercentsOf(sent, CMD_WRITE_BLOCK), (std::vector<int>{-1, 50}));
    EXPECT_TRUE(FlashHolds(pages));
}

TEST_F(ProgrammingTest, Ct1FlashLoaderIsCancelledWhenDeclinedOrWhileTheLoaderRuns) {
    struct Case {
        const char* name;
        std::vector<MessageAnswer> answers;
        const char* runningImage;
        size_t boxes;
    } cases[] = {
        {"declined first", {MessageAnswer::No}, "Tavrolin", 1},
        {"declined second", {MessageAnswer::Yes, MessageAnswer::Cancel}, "Tavrolin", 2},
        {"loader running", {}, "FlashLoader", 1},
        {"loader running, other case", {}, "flashLOADER", 1},
    };
    // The fixture is shared by all cases, so the prompter and lines are cleared here; Run clears
    // sent itself.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto settings = sim::StandardSettings(APPLIANCE_ADDRESS);
        settings.identity.ApplicationImage = c.runningImage;
        StartAppliance(settings);
        prompter.Clear();
        lines.clear();
        for (auto answer : c.answers) {
            prompter.QueueAnswer(answer);
        }
        Run(WriteImage(0x05020000, Pages(0x0000, 2)));
        // "FlashLoader" and "flashLOADER" both refuse, so the running image name is compared
        // without regard to case.
        EXPECT_EQ(lines.back(), "Programming cancelled");
        EXPECT_EQ(finalStage, STAGE_CANCELLED);
        EXPECT_EQ(exitCode, 0);
        EXPECT_EQ(prompter.Messages().size(), c.boxes);
        EXPECT_EQ(SentCount(CMD_ERASE_FLASH), 0);
        if (std::string(c.runningImage) != "Tavrolin") {
            EXPECT_EQ(prompter.MessageTexts()[0],
                      "Cannot reprogram the Flash Loader while it is running.\nPlease restart "
                      "the device and try again.");
        }
    }
}

TEST_F(ProgrammingTest, RefusalsByHardwareAndVersionRules) {
    struct Case {
        const char* model;
        const char* firmware;
        const char* loader;
        uint32_t first;
        uint32_t version;
        // Expected box text; statusLine says whether it is also the line before the closing one.
        const char* box;
        MessageIcon icon;
        bool statusLine;
        const char* closing;
    } cases[] = {
        {"OstrelCT1 Appliance", "5.2.0.17", "1.0.0.9", 0xFFFFFC00, 0x04000003,
         "The selected firmware is not compatible with OstrelCT1 hardware", MessageIcon::Error,
         false, "Programming failed"},
        {"OstrelCX1", "5.2.0.17", "1.0.0.9", 0x10000, 0x05020000,
         "The selected firmware is not compatible with  hardware", MessageIcon::Error, false,
         "Programming failed"},
        {"Mystery 9", "5.2.0.17", "1.0.0.9", 0x10000, 0x05020000,
         "The selected firmware is not compatible with Mystery hardware", MessageIcon::Error, false,
         "Programming failed"},
        {"OstrelCT1 Appliance", "5.2.0.17", "1.0.0.9", 0x20000, 0,
         "The selected firmware is not compatible with OstrelCT1 hardware", MessageIcon::Error,
         false, "Programming failed"},
        {"OstrelCT1 Appliance", "3.1.0.0", "1.0.0.9", 0x10000, 0x03000200,
         "Cannot replace the current Tavrolin (V3.1.0.0) with V3.0.2.0", MessageIcon::None, true,
         "Programming failed"},
        {"OstrelCT1 Appliance", "3.1.0.0", "1.0.0.9", 0x0000, 0x05020000,
         "Cannot replace the current Tavrolin (V3.1.0.0) with V5.2.0.0", MessageIcon::None, true,
         "Programming cancelled"},
        {"DERI1025 unit", "3.9.0.0", "1.0.0.9", 0xFFFFFC00, 0x04000003,
         "The selected file is not compatible with Tavrolin V3.9.0.0", MessageIcon::None, true,
         "Programming failed"},
        {"OstrelCX1 Appliance", "5.1.0.2", "5.0.0.1", 0xFFFFFC00, 0x04000003,
         "Cannot replace bootloader V5.0.0.1 with V4.0.0.3", MessageIcon::None, true,
         "Programming failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box);
        StartAppliance(c.model, c.firmware, c.loader);
        prompter.Clear();
        lines.clear();
        // One page at the case's address, so its range decides which kind of image it is.
        Run(WriteImage(c.version, Pages(c.first, 1)));
        auto shown = prompter.Messages();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, c.box);
        EXPECT_EQ(shown[0].icon, c.icon);
        EXPECT_EQ(shown[0].buttons, MessageButtons::Ok);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 1], c.closing);
        // Only version refusals repeat the box text as a status line; hardware refusals do not.
        EXPECT_EQ(lines[lines.size() - 2] == c.box, c.statusLine);
        EXPECT_EQ(exitCode, 0);
        EXPECT_EQ(SentCount(CMD_ERASE_FLASH), 0);
        EXPECT_EQ(SentCount(CMD_BOOT_LOADER), 0);
        // Every refusal's closing line reaches the owner before it stops looking.
        EXPECT_EQ(linesSeenByOwner, lines.size());
    }
}

TEST_F(ProgrammingTest, EmptyImageFailsToLoad) {
    StartAppliance(sim::StandardSettings(APPLIANCE_ADDRESS));
    // An image with no pages fails to load before any request.
    Run(WriteImage(V5_2_0_20, {}));
    EXPECT_EQ(lines, (Lines{"<ProgThread Started>", "Loading and Sorting Data...",
                            "Failed to load binary image", "Programming failed"}));
    EXPECT_EQ(finalStage, STAGE_FAILED);
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(sent.empty());
}

TEST_F(ProgrammingTest, MissingFileFailsWithTheLoadersMessage) {
    StartAppliance(sim::StandardSettings(APPLIANCE_ADDRESS));
    auto path = (folder / "absent.bfu").string();
    Run(path);
    EXPECT_EQ(prompter.MessageTexts(), (Lines{"Failed to open file '" + path + "'"}));
    EXPECT_EQ(Tail(lines, 2), (Lines{"Failed to load binary image", "Programming failed"}));
}

TEST_F(ProgrammingTest, FlashLoaderAnsweringOnTheThirtiethAttempt) {
    StartAppliance(sim::StandardSettings(APPLIANCE_ADDRESS));
    sim::CommandFaults silent;
    // Ignoring the first 29 sends makes the loader answer on the 30th, the last allowed attempt.
    silent.ignoreFirst = 29;
    appliance->Model().SetFaults(CMD_BOOT_LOADER, silent);
    auto pages = Pages(0x10000, 2);
    Run(WriteImage(V5_2_0_20, pages));

    std::vector<int> expected;
    for (int n = 100; n <= 3000; n += 100) {
        // The attempt k send sees 100k/30 rounded down: 3 at the first, 100 at the thirtieth.
        expected.push_back(n / 30);
    }
    EXPECT_EQ(PercentsOf(sent, CMD_BOOT_LOADER), expected);
    EXPECT_EQ(expected.back(), 100);
    // Percent goes back to -1 once the loader runs, before erasing.
    EXPECT_EQ(PercentsOf(sent, CMD_ERASE_FLASH), (std::vector<int>{-1}));
    EXPECT_EQ(finalStage, STAGE_COMPLETE);
    EXPECT_TRUE(FlashHolds(pages));
}

TEST_F(ProgrammingTest, FlashLoaderNeverAnsweringFailsBeforeAnythingIsErased) {
    StartAppliance(sim::StandardSettings(APPLIANCE_ADDRESS));
    sim::CommandFaults silent;
    silent.ignoreFirst = 1000;
    appliance->Model().SetFaults(CMD_BOOT_LOADER, silent);
    Run(WriteImage(V5_2_0_20, Pages(0x10000, 2)));
    // Gives up after 30 attempts, with nothing erased and Percent left at -1.
    EXPECT_EQ(SentCount(CMD_BOOT_LOADER), 30);
    EXPECT_EQ(Tail(lines, 3),
              (Lines{"Booting Flash Loader", "Failed to run Flash Loader", "Programming failed"}));
    EXPECT_EQ(SentCount(CMD_ERASE_FLASH), 0);
    EXPECT_EQ(finalPercent, -1);
}

TEST_F(ProgrammingTest, PageNeverAcknowledgedStopsTheRunWithTwoFailureLines) {
    StartAppliance(sim::StandardSettings(APPLIANCE_ADDRESS));
    auto pages = Pages(0x10000, 10);
    // The fourth page; the tap drops each of its sends.
    const uint32_t lost = 0x10000 + 3 * BIN_BLOCK_SIZE;
    dropIf = [&](const SentRequest& r) {
        return r.command == CMD_WRITE_BLOCK && r.address == lost;
    };
    Run(WriteImage(V5_2_0_20, pages));

    std::vector<int> expected{-1, 10, 20};
    // The first three pages see -1, 10 and 20; the lost page's ten sends, the first and its
    // retries, all see 30.
    expected.insert(expected.end(), 10, 30);
    EXPECT_EQ(PercentsOf(sent, CMD_WRITE_BLOCK), expected);
    EXPECT_EQ(finalPercent, 40);
    EXPECT_EQ(Tail(lines, 3),
              (Lines{"Programming...", "Programming failed", "Programming failed"}));
    EXPECT_EQ(finalStage, STAGE_FAILED);
    EXPECT_EQ(SentCount(CMD_VALIDATE), 0);
    auto flash = appliance->Model().Flash();
    std::map<uint32_t, std::vector<uint8_t>> written(pages.begin(), std::next(pages.begin(), 3));
    EXPECT_TRUE(FlashHolds(written));
    // Pages after the lost one are never sent, and the lost page still holds the erased value
    // 0xFF.
    EXPECT_EQ(flash.Read(lost, BIN_BLOCK_SIZE), std::vector<uint8_t>(BIN_BLOCK_SIZE, 0xFF));
}

TEST_F(ProgrammingTest, RefusedValidationFailsWithoutRestart) {
    auto settings = sim::StandardSettings(APPLIANCE_ADDRESS);
    // The appliance refuses validation, so no restart is sent.
    settings.failValidation = true;
    StartAppliance(settings);
    Run(WriteImage(V5_2_0_20, Pages(0x10000, 2)));
    EXPECT_EQ(Tail(lines, 3),
              (Lines{"Validating Tavrolin...", "Validation failed", "Programming failed"}));
    EXPECT_EQ(SentCount(CMD_VALIDATE), 1);
    EXPECT_EQ(SentCount(CMD_RESTART), 0);
    EXPECT_EQ(exitCode, 0);
}

TEST_F(ProgrammingTest, NoRestartEndsAfterValidation) {
    StartAppliance(sim::StandardSettings(APPLIANCE_ADDRESS));
    // NoRestart ends with success right after validation.
    Run(WriteImage(V5_2_0_20, Pages(0x10000, 2)), [](CProgThread& t) { t.NoRestart = 1; });
    EXPECT_EQ(Tail(lines, 2), (Lines{"Tavrolin Valid", "Programming complete"}));
    EXPECT_EQ(SentCount(CMD_RESTART), 0);
    EXPECT_EQ(exitCode, 1);
}

// A stop request ends the run within a second in every stage, however long
// the appliance stays silent there; the stage's wait fails and the sequence
// ends without a closing line.
struct StopCase {
    const char* name;
    // 0 silences no command, as in the restart wait case.
    uint16_t silentCommand;  // the appliance ignores this command...
    uint16_t stopAfter;      // ...and the stop comes 2 s after this request
    int stage;               // the stage the run is left in
    // The final status line; no closing line follows it.
    const char* lastLine;
};

// Failure messages and --gtest_list_tests show the case by its name.
void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

// Joins the fixture with a StopCase parameter.
class StopTest : public ProgrammingTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopTest, StopTakesEffectWithinOneSecond) {
    const StopCase& c = GetParam();
    auto settings = sim::StandardSettings(APPLIANCE_ADDRESS);
    // A 600 s restart keeps the appliance silent through the restart wait.
    settings.restartMs = 600000;  // the restart wait sees a silent appliance
    StartAppliance(settings);
    sim::CommandFaults silent;
    // Ignoring a million sends keeps the command silent for the whole run.
    silent.ignoreFirst = 1000000;
    if (c.silentCommand != 0) {
        appliance->Model().SetFaults(c.silentCommand, silent);
    }
    uint64_t stopAt = 0;
    atSend = [&](const SentRequest& r) {
        // Only the first send of the command schedules the stop; stopAt != 0 keeps retries from
        // scheduling it again.
        if (r.command == c.stopAfter && stopAt == 0) {
            stopAt = r.time + 2000;
            // Runs from the virtual clock while Run still holds the worker, so worker is set.
            clock.ScheduleAt(stopAt, [&] { worker->RequestStop(); });
        }
    };
    Run(WriteImage(V5_2_0_20, Pages(0x10000, 4)));

    ASSERT_NE(stopAt, 0u);
    // Measured in virtual milliseconds from the scheduled stop to the end of Run.
    uint64_t latency = clock.Now() - stopAt;
    std::cout << "[ stop latency ] " << c.name << ": " << latency << " ms\n";
    EXPECT_LE(latency, 1000u);
    EXPECT_EQ(finalStage, c.stage);
    EXPECT_EQ(lines.back(), c.lastLine);
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(runningFlagAfter, 0);
    for (const auto& r : sent) {
        // No request goes out after the stop time.
        EXPECT_LE(r.time, stopAt) << "request " << r.command << " after the stop";
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryStage, StopTest,
    ::testing::Values(
        StopCase{"LoaderStart", CMD_BOOT_LOADER, CMD_BOOT_LOADER, STAGE_START_LOADER,
                 "Failed to run Flash Loader"},
        StopCase{"Erase", CMD_ERASE_FLASH, CMD_ERASE_FLASH, STAGE_ERASE, "Flash Erase Failed"},
        StopCase{"Writing", CMD_WRITE_BLOCK, CMD_WRITE_BLOCK, STAGE_PROGRAM, "Programming failed"},
        StopCase{"Validation", CMD_VALIDATE, CMD_VALIDATE, STAGE_VALIDATE, "Validation failed"},
        StopCase{"RestartWait", 0, CMD_RESTART, STAGE_RESTART, "Executing new Tavrolin..."}),
    [](const auto& info) { return std::string(info.param.name); });

// Another host that answers every port of the utility with loader ACKs
// never becomes the device: the upgrade reaches the real appliance.
TEST_F(ProgrammingTest, AThirdPartySprayingLoaderAnswersIsIgnored) {
    StartAppliance(sim::StandardSettings(APPLIANCE_ADDRESS));
    // An intruder on another address sends unrequested datagrams to ports 49152 to 49183.
    auto intruder = network.Open("192.168.1.66", 20010);
    int sprayed = 0;
    std::function<void()> spray = [&] {
        std::vector<uint8_t> ack = {0x5A, 0xA9, 0x7B, 0xDE, 0x80, 0x06, 0x66, 0x66, 0x66, 0x66};
        for (uint16_t port = 49152; port < 49184; ++port) {
            intruder->SendTo(ack.data(), static_cast<int>(ack.size()), "192.168.1.10", port);
            ++sprayed;
        }
        // Reschedules itself every 250 virtual ms; spray is a std::function so the lambda can call
        // itself through the reference.
        clock.Schedule(250, spray);
    };
    clock.Schedule(0, spray);
    auto pages = Pages(0x10000, 4);
    Run(WriteImage(V5_2_0_20, pages));

    // More than 1000 sends means more than 31 rounds of 32 ports during the run.
    EXPECT_GT(sprayed, 1000);
    EXPECT_EQ(finalStage, STAGE_COMPLETE);
    EXPECT_TRUE(FlashHolds(pages));
    EXPECT_TRUE(appliance->Model().ApplicationValid());
    EXPECT_EQ(link.DeviceAddress(), APPLIANCE_ADDRESS);
    // Every datagram from the utility's host goes to the appliance, never to the intruder.
    for (const auto& entry : network.SentLog()) {
        if (entry.datagram.sourceAddress == "192.168.1.10") {
            EXPECT_EQ(entry.datagram.destinationAddress, APPLIANCE_ADDRESS);
        }
    }
}

}  // namespace
}  // namespace ostrel::progtest
