#pragma once

// A programming run against a simulated appliance on the virtual network:
// the worker on its own thread, the appliance on virtual time, and a tap on
// the link's sends that records the worker's progress at every request and
// can drop chosen requests.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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

namespace ostrel::progtest {

// One request the link sent, as the tap saw it.
struct SentRequest {
    uint16_t command = 0;
    uint32_t address = 0;  // first u32 of the payload (erase and block writes)
    int percent = 0;       // the worker's Percent at the moment of sending
    uint64_t time = 0;
};

class ProgrammingTest : public ::testing::Test {
  protected:
    static constexpr const char* APPLIANCE_ADDRESS = "192.168.1.50";

    ProgrammingTest();
    ~ProgrammingTest() override;

    // Starts an appliance (replacing any earlier one).
    sim::VirtualAppliance& StartAppliance(sim::ApplianceSettings settings);
    sim::VirtualAppliance& StartAppliance(const std::string& model, const std::string& firmware,
                                          const std::string& loader);

    // A .bfu file holding `pages` (address -> 1024 bytes) with `version`.
    std::string WriteImage(uint32_t version, const std::map<uint32_t, std::vector<uint8_t>>& pages,
                           const std::string& name = "image.bfu");
    // `count` pages of varied bytes from `first` on.
    static std::map<uint32_t, std::vector<uint8_t>> Pages(uint32_t first, int count,
                                                          uint8_t seed = 1);

    // Logs in, runs the worker on its own thread to its end, stops it and
    // waits for it. `configure` may set the worker's inputs.
    void Run(const std::string& path, const std::function<void(CProgThread&)>& configure = {});

    // The flash equals the pages, page for page, in the image's range.
    ::testing::AssertionResult FlashHolds(const std::map<uint32_t, std::vector<uint8_t>>& pages);
    std::vector<uint16_t> SentCommands() const;
    int SentCount(uint16_t command) const;

    VirtualClock clock;
    VirtualNetwork network{clock};
    testsupport::TapHost host{network, "192.168.1.10"};
    ScriptedPrompter prompter;
    CZelkManager link{host, clock, prompter};
    std::unique_ptr<sim::VirtualAppliance> appliance;
    std::filesystem::path folder;
    uint32_t connectTimeoutMs = 2000;

    // Results of Run.
    std::vector<std::string> lines;
    // How many of `lines` the owner had when it saw the final stage.
    size_t linesSeenByOwner = 0;
    int finalStage = -1;
    int exitCode = -1;
    int alreadyInstalled = -1;
    int runningFlagAfter = -1;
    int finalPercent = 0;
    std::vector<SentRequest> sent;
    // Requests the tap drops, by (command, address).
    std::function<bool(const SentRequest&)> dropIf;
    // Called on the worker's thread at every send (after recording it).
    std::function<void(const SentRequest&)> atSend;
    CProgThread* worker = nullptr;
};

}  // namespace ostrel::progtest
