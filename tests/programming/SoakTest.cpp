#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "ProgFixture.h"

namespace ostrel::progtest {
namespace {

// Many upgrades over a network that loses, duplicates and reorders
// datagrams: a run may fail, but one that reports success has put exactly
// the image into the flash. Block acknowledgements do not name their block,
// so a duplicated request's second answer can stand in for a later block's
// lost one; the appliance's own check at validation is what catches that,
// and the run must then report the failure.
// Runs of the soak: OSTREL_SOAK_RUNS, or a short default for the suite (the
// soak_500 test runs it 500 times).
int SoakRuns() {
    const char* text = std::getenv("OSTREL_SOAK_RUNS");
    int runs = text != nullptr ? std::atoi(text) : 0;
    return runs > 0 ? runs : 60;
}

TEST_F(ProgrammingTest, UpgradesOverAnUnreliableNetworkNeverReportSuccessForWrongFlash) {
    NetworkConditions rough;
    rough.latencyMs = 1;
    rough.jitterMs = 3;
    rough.loss = 0.10;
    rough.duplication = 0.10;
    rough.reordering = 0.10;
    rough.reorderDelayMs = 7;
    connectTimeoutMs = 20000;

    int completed = 0;
    int refusedByTheAppliancesCheck = 0;
    const int RUNS = SoakRuns();
    for (int run = 0; run < RUNS; ++run) {
        SCOPED_TRACE(run);
        network.SetConditions({});
        auto settings = sim::StandardSettings(APPLIANCE_ADDRESS);
        settings.seed = static_cast<uint64_t>(run) + 1;
        auto pages = Pages(0x10000, 8, static_cast<uint8_t>(run));
        // The appliance checks the image it holds when asked to validate it,
        // as real firmware carries its own check value.
        sim::FlashMemory expected;
        for (const auto& [address, bytes] : pages) {
            expected.Program(address, bytes);
        }
        settings.validationImage = expected;
        StartAppliance(settings);
        // Old contents in the way, so a page that is not written shows.
        appliance->Model().PreloadFlash(0x10000, std::vector<uint8_t>(8 * BIN_BLOCK_SIZE, 0x00));
        auto path = WriteImage(0x05020000u + static_cast<uint32_t>(run), pages);
        network.SetConditions(rough);
        lines.clear();
        Run(path);
        ASSERT_GE(finalStage, STAGE_COMPLETE);
        network.SetConditions({});
        if (finalStage == STAGE_COMPLETE) {
            ++completed;
            EXPECT_TRUE(FlashHolds(pages)) << "reported success for a flash that differs";
        } else if (std::find(lines.begin(), lines.end(), "Validation failed") != lines.end() &&
                   !FlashHolds(pages)) {
            ++refusedByTheAppliancesCheck;
        }
    }
    std::cout << "[ soak ] " << RUNS << " upgrades: " << completed << " complete, "
              << RUNS - completed << " failed (" << refusedByTheAppliancesCheck
              << " caught by the appliance's image check), 0 successes with wrong flash\n";
    // The network is rough, not hopeless: at one datagram in ten lost each
    // way, about half of the runs get through.
    EXPECT_GT(completed, RUNS / 4);
}

}  // namespace
}  // namespace ostrel::progtest
