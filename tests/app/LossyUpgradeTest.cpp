// Upgrades on a lossy link: the block writes' acknowledgements name no
// block, so a late one can stand in for the next block's; the appliance's own
// image check at validation is the judge, and an image it does not validate
// is written once more before the run counts as failed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/UpgradeRun.h"
#include "firmware/BfuWriter.h"
#include "firmware/Firmware.h"
#include "link/Frame.h"
#include "link/ZelkManager.h"
#include "platform/ScriptedPrompter.h"
#include "platform/VirtualClock.h"
#include "platform/VirtualNetwork.h"
#include "programming/ProgThread.h"
#include "sim/VirtualAppliance.h"
#include "support/TapTransport.h"
#include "support/TestAppliance.h"

namespace ostrel::app {
namespace {

using testsupport::APPLIANCE;
constexpr uint32_t FIRST_PAGE = 0x10000;
constexpr uint32_t NEW_VERSION = 0x05020014;  // 5.2.0.20

// `count` pages of bytes that differ from page to page and from run to run.
void MakeImage(CFirmware& image, int count, uint32_t variant) {
    image.Version = NEW_VERSION;
    std::vector<uint8_t> bytes(BIN_BLOCK_SIZE);
    for (int page = 0; page < count; ++page) {
        for (size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<uint8_t>(i * 31 + static_cast<uint32_t>(page) * 7 + variant);
        }
        image.AddData(FIRST_PAGE + BIN_BLOCK_SIZE * static_cast<uint32_t>(page), bytes.data(),
                      BIN_BLOCK_SIZE);
    }
}

// The image as the appliance checks it when asked to validate.
sim::FlashMemory FlashOf(const CFirmware& image) {
    sim::FlashMemory flash;
    for (const CBinBlock& page : image.Pages()) {
        flash.Program(page.Address, page.Data.data(), BIN_BLOCK_SIZE);
    }
    return flash;
}

// The flash holds exactly the image over the image's range.
bool Holds(const sim::FlashMemory& flash, const sim::FlashMemory& image) {
    const auto& want = image.Pages();
    auto from = flash.Pages().lower_bound(want.begin()->first);
    auto to = flash.Pages().upper_bound(want.rbegin()->first);
    return std::equal(from, to, want.begin(), want.end());
}

std::filesystem::path TempFolder(const void* owner) {
    auto folder = std::filesystem::temp_directory_path() /
                  ("ostrel-lossy-upgrade-" + std::to_string(::getpid()) + "-" +
                   std::to_string(reinterpret_cast<uintptr_t>(owner)));
    std::filesystem::create_directories(folder);
    return folder;
}

// Runs to the end as a polled front does, looking every millisecond.
const UpgradeOutcome& RunPolled(UpgradeRun& run) {
    SteadyClock watch;
    if (run.Start()) {
        while (run.Poll()) {
            watch.Sleep(1);
        }
    }
    run.Stop();
    return run.Outcome();
}

// The request's flash address (block writes), from its payload.
uint32_t AddressOf(const uint8_t* data, int length) {
    if (length < 14) {
        return 0;
    }
    return (uint32_t{data[10]} << 24) | (uint32_t{data[11]} << 16) | (uint32_t{data[12]} << 8) |
           data[13];
}

class LateAcknowledgementTest : public ::testing::Test {
  protected:
    LateAcknowledgementTest() : folder(TempFolder(this)) {}
    ~LateAcknowledgementTest() override {
        appliance.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    void Start(const CFirmware& image) {
        auto settings = sim::StandardSettings(APPLIANCE);
        settings.validationImage = FlashOf(image);
        settings.nextFirmwareVersion = "5.2.0.20";
        appliance = std::make_unique<sim::VirtualAppliance>(network, APPLIANCE, settings);
        ASSERT_TRUE(link.Connect(APPLIANCE, "20010", "", 2000));
        path = (folder / "fw.bfu").string();
        ASSERT_TRUE(WriteFileBytes(path, MakeBfu(image, 0)));
    }

    VirtualClock clock;
    VirtualNetwork network{clock};
    testsupport::TapHost host{network, "192.168.1.10"};
    ScriptedPrompter prompter;
    CZelkManager link{host, clock, prompter};
    std::unique_ptr<sim::VirtualAppliance> appliance;
    std::filesystem::path folder;
    std::string path;
};

// The second page's acknowledgement comes twice, the copy 20 ms late, and the
// third page's first request is lost: the copy passes for the third page's
// answer, the page stays erased and the appliance does not validate the
// image. The run writes the image again and completes.
TEST_F(LateAcknowledgementTest, StandsForTheNextBlockAndTheImageIsWrittenAgain) {
    CFirmware image;
    MakeImage(image, 4, 0);
    Start(image);
    const uint32_t second = FIRST_PAGE + BIN_BLOCK_SIZE;
    const uint32_t third = FIRST_PAGE + 2 * BIN_BLOCK_SIZE;
    int secondSends = 0;
    int thirdSends = 0;
    host.onSend = [&](const uint8_t* data, int length) {
        if (testsupport::CommandOf(data, length) != CMD_WRITE_BLOCK) {
            return true;
        }
        const uint32_t address = AddressOf(data, length);
        if (address == second && ++secondSends == 1) {
            sim::CommandFaults late;
            late.duplicateReplies = 1;
            late.duplicateDelayMs = 20;
            appliance->Model().SetFaults(CMD_WRITE_BLOCK, late);
        } else if (address == third && ++thirdSends == 1) {
            appliance->Model().ClearFaults();
            return false;
        }
        return true;
    };

    UpgradeRun run(link, {path, false, true});
    const UpgradeOutcome& outcome = RunPolled(run);

    EXPECT_EQ(ResultName(outcome.Result), "complete");
    EXPECT_EQ(run.Writes(), 2);
    EXPECT_EQ(appliance->Model().RequestCount(CMD_VALIDATE), 2);
    EXPECT_EQ(thirdSends, 2);
    EXPECT_TRUE(Holds(appliance->Model().Flash(), FlashOf(image)));
    EXPECT_EQ(appliance->Model().GetIdentity().FirmwareVersion, "5.2.0.20");
    // The first write's end is told, not its closing line.
    const auto& lines = outcome.Lines;
    auto failed = std::find(lines.begin(), lines.end(), CProgThread::VALIDATION_FAILED);
    ASSERT_NE(failed, lines.end());
    ASSERT_NE(failed + 1, lines.end());
    EXPECT_EQ(*(failed + 1), UpgradeRun::UPGRADING_AGAIN);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Programming failed"), 0);
    EXPECT_EQ(lines.back(), "Programming complete");
}

TEST_F(LateAcknowledgementTest, AnImageNeverValidatedFailsAfterTheSecondWrite) {
    CFirmware image;
    MakeImage(image, 3, 0);
    Start(image);
    appliance->Model().SetFailValidation(true);

    std::vector<std::string> seen;
    UpgradeObserver observer;
    observer.OnLine = [&](const std::string& line, bool marker) {
        if (!marker) {
            seen.push_back(line);
        }
    };
    UpgradeRun run(link, {path, false, true}, observer);
    const UpgradeOutcome& outcome = RunPolled(run);

    EXPECT_EQ(ResultName(outcome.Result), "failed");
    EXPECT_EQ(outcome.Reason, CProgThread::VALIDATION_FAILED);
    EXPECT_EQ(run.Writes(), 2);
    EXPECT_EQ(appliance->Model().RequestCount(CMD_VALIDATE), 2);
    EXPECT_EQ(appliance->Model().RequestCount(CMD_RESTART), 0);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), UpgradeRun::UPGRADING_AGAIN), 1);
    EXPECT_EQ(seen, outcome.Lines);
    EXPECT_EQ(outcome.Lines.back(), "Programming failed");
}

// One datagram lost where a single send used to end the whole upgrade: the
// engine's login before the loader starts (the request or its answer), the
// loader start's acknowledgement (the appliance then runs its loader under a
// session the engine never heard of and ignores further start requests), and
// the restart into the new firmware (the request or its acknowledgement).
struct SingleLoss {
    const char* name;
    uint16_t command;
    bool answerLost;  // the answer to its first request during the run, else that request
};

void PrintTo(const SingleLoss& loss, std::ostream* out) {
    *out << loss.name;
}

class SingleLossTest : public LateAcknowledgementTest,
                       public ::testing::WithParamInterface<SingleLoss> {};

TEST_P(SingleLossTest, TheUpgradeCompletesWithTheSameStages) {
    CFirmware image;
    MakeImage(image, 4, 0);
    Start(image);
    const SingleLoss& loss = GetParam();
    int sends = 0;
    bool answersLost = false;
    host.onSend = [&](const uint8_t* data, int length) {
        const uint16_t command = testsupport::CommandOf(data, length);
        // Only the answer to that one request is lost.
        if (answersLost) {
            appliance->Model().ClearFaults();
            answersLost = false;
        }
        if (command != loss.command || ++sends != 1) {
            return true;
        }
        if (!loss.answerLost) {
            return false;
        }
        sim::CommandFaults silent;
        silent.replyLoss = 1.0;
        appliance->Model().SetFaults(command, silent);
        answersLost = true;
        return true;
    };

    UpgradeRun run(link, {path, false, true});
    const UpgradeOutcome& outcome = RunPolled(run);

    EXPECT_EQ(ResultName(outcome.Result), "complete") << outcome.Reason;
    EXPECT_EQ(run.Writes(), 1);
    EXPECT_EQ(outcome.Lines,
              (std::vector<std::string>{
                  "Loading and Sorting Data...",
                  "Binary image loaded between 00010000 and 00010fff", "Booting Flash Loader",
                  "Loader Running", "Erasing Flash between 00010000 and 00010fff", "Flash Erased",
                  "Programming...", "Flash Programming complete", "Validating Tavrolin...",
                  "Tavrolin Valid", "Executing new Tavrolin...", "Programming complete"}));
    EXPECT_TRUE(Holds(appliance->Model().Flash(), FlashOf(image)));
    EXPECT_EQ(appliance->Model().GetIdentity().FirmwareVersion, "5.2.0.20");
    EXPECT_EQ(link.FirmwareVersion, "5.2.0.20");
    EXPECT_TRUE(prompter.Messages().empty());
}

INSTANTIATE_TEST_SUITE_P(Upgrade, SingleLossTest,
                         ::testing::Values(SingleLoss{"EngineLogin", CMD_LOGIN, false},
                                           SingleLoss{"EngineLoginAnswer", CMD_LOGIN, true},
                                           SingleLoss{"LoaderStartAnswer", CMD_BOOT_LOADER, true},
                                           SingleLoss{"Restart", CMD_RESTART, false},
                                           SingleLoss{"RestartAnswer", CMD_RESTART, true}),
                         [](const ::testing::TestParamInfo<SingleLoss>& info) {
                             return std::string(info.param.name);
                         });

// Upgrades in the test suite; OSTREL_LOSSY_UPGRADES asks for more:
//   OSTREL_LOSSY_UPGRADES=2000 test_app --gtest_filter='LossyUpgrades.*'
// runs 2,000 (a few minutes).
int LossyUpgrades() {
    const char* text = std::getenv("OSTREL_LOSSY_UPGRADES");
    const int runs = text != nullptr ? std::atoi(text) : 0;
    return runs > 0 ? runs : 40;
}

// Many upgrades of a 256-page image with one datagram in ten lost each way,
// some duplicated and some held back: each ends validated and complete with
// exactly the image in the flash, or failed, never complete with another
// image.
TEST(LossyUpgrades, EndValidatedAndCompleteOrFailedNeverCompleteWithAWrongImage) {
    constexpr int PAGES = 256;
    NetworkConditions lossy;
    lossy.latencyMs = 1;
    lossy.loss = 0.10;
    lossy.duplication = 0.02;
    lossy.reordering = 0.005;
    lossy.reorderDelayMs = 20;

    const auto folder = TempFolder(&lossy);
    const int runs = LossyUpgrades();
    int complete = 0;
    int writtenTwice = 0;
    std::map<std::string, int> failures;
    uint64_t virtualMs = 0;
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        CFirmware image;
        MakeImage(image, PAGES, static_cast<uint32_t>(run));
        const std::string path = (folder / "fw.bfu").string();
        ASSERT_TRUE(WriteFileBytes(path, MakeBfu(image, 0)));

        VirtualClock clock;
        VirtualNetwork network{clock, static_cast<uint64_t>(run) + 1};
        VirtualHost host{network, "192.168.1.10"};
        ScriptedPrompter prompter;
        CZelkManager link{host, clock, prompter};
        auto settings = sim::StandardSettings(APPLIANCE);
        settings.seed = static_cast<uint64_t>(run) + 1;
        settings.wireLogLimit = 0;
        settings.validationImage = FlashOf(image);
        sim::VirtualAppliance appliance(network, APPLIANCE, settings);
        // Old contents in the way, so that a page not written shows.
        appliance->PreloadFlash(FIRST_PAGE, std::vector<uint8_t>(PAGES * BIN_BLOCK_SIZE, 0x00));
        ASSERT_TRUE(link.Connect(APPLIANCE, "20010", "", 2000));
        network.SetConditions(lossy);

        UpgradeRun upgrade(link, {path, false, false});
        const UpgradeOutcome& outcome = RunPolled(upgrade);
        network.SetConditions({});
        virtualMs += clock.Now();

        ASSERT_NE(outcome.Result, UpgradeResult::Cancelled) << outcome.Reason;
        writtenTwice += upgrade.Writes() == 2 ? 1 : 0;
        if (outcome.Result == UpgradeResult::Complete) {
            ++complete;
            ASSERT_TRUE(Holds(appliance->Flash(), FlashOf(image)))
                << "complete with an image that differs from the file";
            ASSERT_TRUE(appliance->ApplicationValid());
        } else {
            ASSERT_EQ(outcome.Result, UpgradeResult::Failed);
            ++failures[outcome.Reason];
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);

    std::cout << "[ lossy ] " << runs << " upgrades of " << PAGES << " pages: " << complete
              << " complete (" << writtenTwice << " written twice), " << runs - complete
              << " failed";
    for (const auto& [reason, count] : failures) {
        std::cout << "; " << count << " \"" << reason << "\"";
    }
    std::cout << "; " << virtualMs / runs / 1000 << " s each on average (virtual)\n";
    // Most runs get through. The others fail where lost datagrams still end
    // an upgrade: all three sends of the erase, or of a block's ten.
    EXPECT_GE(complete, runs / 2);
}

}  // namespace
}  // namespace ostrel::app
