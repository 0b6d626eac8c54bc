/*
 * Builds the programming test fixture and the helpers that run a CProgThread against a simulated
 * appliance. The constructor makes a fresh per-test folder and puts a tap on the host's sends: it
 * records each request's command, first payload word, the worker's Percent and the virtual time,
 * calls atSend, and drops the request when dropIf says so. StartAppliance must come before Run,
 * which dereferences the appliance. Run connects, runs the worker to its end while draining status
 * lines, and stores the final state for FlashHolds, SentCommands, SentCount and the test's checks.
 */
#include "ProgFixture.h"

#include <unistd.h>

namespace ostrel::progtest {

namespace {
// Reads four bytes big-endian: 00 01 0C 00 gives 0x00010C00.
uint32_t ReadU32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
}  // namespace

ProgrammingTest::ProgrammingTest() {
    // The process id and test name keep concurrent processes and tests apart; remove_all clears a
    // leftover folder of the same name.
    folder = std::filesystem::temp_directory_path() /
             ("ostrel-prog-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // Runs on the worker's thread for every send; returning false drops the datagram after it is
    // recorded, so dropped requests still count in SentCount.
    host.onSend = [this](const uint8_t* data, int length) {
        SentRequest request;
        request.command = testsupport::CommandOf(data, length);
        // Frames shorter than 14 bytes keep address 0; longer ones take bytes 10 to 13.
        if (length >= 14) {
            request.address = ReadU32(data + 10);
        }
        // -1 while no worker is running.
        request.percent = worker != nullptr ? worker->Percent.load() : -1;
        request.time = clock.Now();
        sent.push_back(request);
        if (atSend) {
            atSend(request);
        }
        return !(dropIf && dropIf(request));
    };
}

ProgrammingTest::~ProgrammingTest() {
    appliance.reset();
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(folder, ignored);
}

sim::VirtualAppliance& ProgrammingTest::StartAppliance(sim::ApplianceSettings settings) {
    // The earlier appliance is destroyed before the new one is built at the same address.
    appliance.reset();
    appliance =
        std::make_unique<sim::VirtualAppliance>(network, APPLIANCE_ADDRESS, std::move(settings));
    return *appliance;
}

sim::VirtualAppliance& ProgrammingTest::StartAppliance(const std::string& model,
                                                       const std::string& firmware,
                                                       const std::string& loader) {
    auto settings = sim::StandardSettings(APPLIANCE_ADDRESS);
    settings.identity.ModelName = model;
    settings.identity.FirmwareVersion = firmware;
    settings.identity.LoaderVersion = loader;
    return StartAppliance(settings);
}

std::string ProgrammingTest::WriteImage(uint32_t version,
                                        const std::map<uint32_t, std::vector<uint8_t>>& pages,
                                        const std::string& name) {
    CFirmware image(prompter);
    image.Version = version;
    for (const auto& [address, bytes] : pages) {
        image.AddData(address, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    auto path = folder / name;
    // The path is returned even when writing failed; the EXPECT marks the test failed.
    EXPECT_TRUE(WriteFileBytes(path, MakeBfu(image, 0)));
    return path.string();
}

std::map<uint32_t, std::vector<uint8_t>> ProgrammingTest::Pages(uint32_t first, int count,
                                                                uint8_t seed) {
    std::map<uint32_t, std::vector<uint8_t>> pages;
    for (int i = 0; i < count; ++i) {
        std::vector<uint8_t> bytes(BIN_BLOCK_SIZE);
        for (size_t b = 0; b < bytes.size(); ++b) {
            // Values are (b*7 + i*13 + seed) masked to 0x7F: page 1, byte 2, seed 1 gives 28. The
            // mask keeps every byte below 0xFF, so a written page never looks erased.
            bytes[b] = static_cast<uint8_t>((b * 7 + static_cast<size_t>(i) * 13 + seed) & 0x7F);
        }
        pages[first + static_cast<uint32_t>(i) * BIN_BLOCK_SIZE] = bytes;
    }
    return pages;
}

void ProgrammingTest::Run(const std::string& path,
                          const std::function<void(CProgThread&)>& configure) {
    // ASSERT leaves Run at once if login fails, so the worker never starts.
    ASSERT_TRUE(link.Connect(APPLIANCE_ADDRESS, "20010", "", connectTimeoutMs));
    // Drops the login's requests and wire log so the results hold the worker's traffic only.
    sent.clear();
    appliance->Model().ClearWireLog();

    std::atomic<int> running{1};
    CProgThread thread(link);
    thread.FilePath = path;
    thread.RunningFlag = &running;
    if (configure) {
        configure(thread);
    }
    // Set before Start so the tap can read the worker's Percent from its first send.
    worker = &thread;
    thread.Start();
    // The owner's view, the way the upgrade dialog looks: drain the queue,
    // then read the stage; on a final stage drain once more and stop looking.
    std::string line;
    for (;;) {
        while (thread.GetStatusLine(line)) {
            lines.push_back(line);
        }
        // The stage is read after draining; lines queued between the drain and this read are only
        // caught by the second drain below.
        int stage = thread.Stage.load();
        if (stage >= STAGE_COMPLETE) {
            while (thread.GetStatusLine(line)) {
                lines.push_back(line);
            }
            break;
        }
        // A stop requested from a scheduled callback ends the watch even before a final stage.
        if (thread.StopRequested.load() != 0) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Counted before the drain after Join, so tests can see whether the closing line reached the
    // owner while it was still looking.
    linesSeenByOwner = lines.size();
    // Asks any wait still running to end, so Join returns.
    thread.RequestStop();
    thread.Join();
    while (thread.GetStatusLine(line)) {
        lines.push_back(line);
    }
    finalStage = thread.Stage.load();
    finalPercent = thread.Percent.load();
    // The thread is local and about to be destroyed, so the tap must not keep pointing at it.
    worker = nullptr;
    exitCode = thread.ExitCode();
    alreadyInstalled = thread.AlreadyInstalled.load();
    runningFlagAfter = running.load();
}

::testing::AssertionResult ProgrammingTest::FlashHolds(
    const std::map<uint32_t, std::vector<uint8_t>>& pages) {
    auto flash = appliance->Model().Flash();
    for (const auto& [address, bytes] : pages) {
        // Only the listed pages are compared; the first mismatch is reported by its hex address.
        if (flash.Read(address, bytes.size()) != bytes) {
            return ::testing::AssertionFailure() << "page " << std::hex << address << " differs";
        }
    }
    return ::testing::AssertionSuccess();
}

std::vector<uint16_t> ProgrammingTest::SentCommands() const {
    std::vector<uint16_t> commands;
    for (const auto& request : sent) {
        commands.push_back(request.command);
    }
    return commands;
}

// Counts recorded requests of one command, including those the tap dropped.
int ProgrammingTest::SentCount(uint16_t command) const {
    int count = 0;
    for (const auto& request : sent) {
        count += request.command == command ? 1 : 0;
    }
    return count;
}

}  // namespace ostrel::progtest
