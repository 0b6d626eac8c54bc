// End to end over real UDP on 127.0.0.1: a .bfu made by ostrel-bfu goes onto
// an ostrel-sim appliance, which then reports the new version.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "link/NetSocket.h"
#include "link/ZelkManager.h"
#include "platform/Clock.h"
#include "platform/ScriptedPrompter.h"
#include "programming/ProgThread.h"
#include "support/ChildProcess.h"

namespace ostrel {
namespace {

using testsupport::ChildProcess;
using testsupport::RunProgram;

// A folder named after the process id keeps concurrent runs of this test from sharing files; it is
// removed at the end only if every assertion before it passes.
TEST(UdpUpgrade, MultiPageImageFromTheToolUpgradesASimulatorOverLoopback) {
    auto folder = std::filesystem::temp_directory_path() /
                  ("ostrel-udp-upgrade-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    auto raw = folder / "app.bin";
    {
        std::ofstream out(raw, std::ios::binary);
        // Writes 5000 bytes of the pattern i*31, truncated to a char, so that the image is longer
        // than one page and does not end on a page boundary.
        for (int i = 0; i < 5000; ++i) {
            out.put(static_cast<char>(i * 31));
        }
    }
    auto bfu = folder / "app.bfu";
    // The tool must exit with 0; the argument after the version places app.bin at address 0x10000
    // in the packed file.
    ASSERT_EQ(RunProgram(OSTREL_BFU_PATH, {"pack", "--version", "5.2.0.30",
                                           raw.string() + "@0x10000", "-o", bfu.string()}),
              0);

    ChildProcess sim(OSTREL_SIM_PATH, {"--listen", "127.0.0.1:0", "--restart-ms", "300",
                                       "--next-firmware", "5.2.0.30"});
    ASSERT_TRUE(sim.Started());
    std::string ready;
    ASSERT_TRUE(sim.ReadLine(ready));
    const std::string prefix = "listening on 127.0.0.1:";
    // rfind with position 0 matches only at the start, so this checks that the first line begins
    // with the prefix; whatever follows the prefix is the port.
    ASSERT_EQ(ready.rfind(prefix, 0), 0u) << ready;
    std::string port = ready.substr(prefix.size());

    SocketTransportFactory sockets;
    SteadyClock clock;
    ScriptedPrompter prompter;
    CZelkManager link(sockets, clock, prompter);
    ASSERT_TRUE(link.Connect("127.0.0.1", port, "", 2000));
    EXPECT_EQ(link.FirmwareVersion, "5.2.0.17");

    std::atomic<int> running{1};
    CProgThread worker(link);
    worker.FilePath = bfu.string();
    worker.RunningFlag = &running;
    worker.Start();
    // Polls every 20 ms for up to two minutes. The stage is read before stopping, so a timeout
    // shows up as a stage below STAGE_COMPLETE.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (worker.Stage.load() < STAGE_COMPLETE && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    int stage = worker.Stage.load();
    worker.RequestStop();
    worker.Join();
    std::vector<std::string> lines;
    // Drains the status lines in order until GetStatusLine returns false.
    for (std::string line; worker.GetStatusLine(line);) {
        lines.push_back(line);
    }

    EXPECT_EQ(stage, STAGE_COMPLETE);
    EXPECT_EQ(worker.ExitCode(), 1);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Programming complete");
    // The 5000 bytes are rounded up to five 1024-byte pages, so the loaded range is 0x10000 + 5 ×
    // 0x400 − 1 = 0x113FF rather than 0x11387.
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "Binary image loaded between 00010000 and 000113ff"),
        lines.end());
    // No prompter messages means the worker never had to ask the user anything.
    EXPECT_TRUE(prompter.Messages().empty());
    // The worker logged in again after the restart; the appliance reports the
    // version it was upgraded to.
    EXPECT_EQ(link.FirmwareVersion, "5.2.0.30");
    // A fresh login confirms that the new version is what the appliance itself now reports.
    ASSERT_TRUE(link.Connect("127.0.0.1", port, "", 2000));
    EXPECT_EQ(link.FirmwareVersion, "5.2.0.30");
    link.CloseSocket();
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace ostrel
