// Stop requests: every wait of the link ends within one poll slice of
// AbortRequested, sends nothing more, and shows no message of its own.
#include <functional>

#include "LinkFixture.h"

namespace ostrel::linktest {
namespace {

constexpr uint64_t kStopAt = 1000;

struct AbortCase {
    const char* name;
    // Runs the operation on a logged-in link whose appliance stays silent.
    std::function<bool(CZelkManager&)> operation;
};

// Failure messages and --gtest_list_tests show the case by its name.
void PrintTo(const AbortCase& c, std::ostream* os) {
    *os << c.name;
}

class AbortTest : public LinkTest, public ::testing::WithParamInterface<AbortCase> {
  protected:
    ScriptedPeer device{network, kDeviceAddress};
};

TEST_P(AbortTest, StopEndsTheWaitWithinOneSliceAndSendsNothingMore) {
    LogIn();
    link.DeviceConfig.TargetDNSName = "results.example";
    clock.Schedule(kStopAt, [&] { link.AbortRequested = 1; });
    EXPECT_FALSE(GetParam().operation(link));
    EXPECT_GE(clock.Now(), kStopAt);
    EXPECT_LE(clock.Now(), kStopAt + CZelkManager::POLL_INTERVAL_MS);
    for (const auto& sent : SentByLink()) {
        EXPECT_LT(sent.time, kStopAt);
    }
    EXPECT_TRUE(prompter.Messages().empty());
}

INSTANTIATE_TEST_SUITE_P(
    EveryWait, AbortTest,
    ::testing::Values(
        AbortCase{"Connect",
                  [](CZelkManager& l) { return l.Connect(kDeviceAddress, "20010", "", 90000); }},
        AbortCase{"BroadcastConnect",
                  [](CZelkManager& l) { return l.Connect("", "20010", "", 90000); }},
        AbortCase{"WaitAndReconnect", [](CZelkManager& l) { return l.WaitAndReconnect(90000); }},
        AbortCase{"GetConfiguration", [](CZelkManager& l) { return l.GetConfiguration(); }},
        AbortCase{"SetConfiguration", [](CZelkManager& l) { return l.SetConfiguration(false); }},
        AbortCase{"GetStatus", [](CZelkManager& l) { return l.GetStatus(); }},
        AbortCase{"Restart", [](CZelkManager& l) { return l.Restart(true); }},
        AbortCase{"FactoryDefaults", [](CZelkManager& l) { return l.SetFactoryDefaults(true); }},
        AbortCase{"BootLoader", [](CZelkManager& l) { return l.BootLoader(); }},
        AbortCase{"Erase", [](CZelkManager& l) { return l.EraseFlash(0, 0x3FF); }},
        AbortCase{"BlockWrite",
                  [](CZelkManager& l) {
                      std::vector<uint8_t> page(1024, 0xA5);
                      return l.WriteFlashBlock(0x10000, page.data(), 1024);
                  }},
        AbortCase{"Validate", [](CZelkManager& l) { return l.ValidateFirmware(); }},
        AbortCase{"Discover", [](CZelkManager& l) { return !l.Discover("20010", "").empty(); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AbortTest, ARenewingLoaderStopsWithinOneSlice) {
    LogIn();
    // Answers every 100 ms for ever, which alone would keep the window open.
    std::function<void()> answer = [&] {
        device.SendTo(kUtilityAddress, kFirstLinkPort, Frame(0x8006, 7));
        clock.Schedule(100, answer);
    };
    clock.Schedule(100, answer);
    clock.Schedule(kStopAt, [&] { link.AbortRequested = 1; });
    EXPECT_FALSE(link.BootLoader());
    EXPECT_LE(clock.Now(), kStopAt + CZelkManager::POLL_INTERVAL_MS);
}

// A link given longer slices (a batch unit's) still ends a wait within one
// of them, the restart wait included.
TEST_F(AbortTest, ALongerPollSliceBoundsTheStop) {
    constexpr uint32_t SLICE_MS = 300;
    LogIn();
    link.SetPollSlice(SLICE_MS);
    const uint64_t start = clock.Now();
    clock.ScheduleAt(kStopAt, [&] { link.AbortRequested = 1; });
    EXPECT_FALSE(link.WaitAndReconnect(90000));
    EXPECT_GE(clock.Now(), kStopAt);
    EXPECT_LE(clock.Now(), kStopAt + SLICE_MS);
    // The pause went by in whole slices of the chosen length.
    EXPECT_EQ((clock.Now() - start) % SLICE_MS, 0u) << "after " << clock.Now() - start << " ms";
}

TEST_F(AbortTest, OnlyTheOutermostOperationClearsAStopRequest) {
    LogIn();
    device.AlwaysAnswer(Frame(0x8004, kSession), 10);
    // A stale request from an earlier operation is forgotten by the next one.
    link.AbortRequested = 1;
    EXPECT_TRUE(link.Restart(true));

    // Inside a caller's operation it stands: the chained step fails at once.
    {
        CZelkManager::OperationScope chain(link);
        link.AbortRequested = 1;
        uint64_t before = clock.Now();
        EXPECT_FALSE(link.Restart(true));
        EXPECT_FALSE(link.WaitAndReconnect(90000));
        EXPECT_EQ(clock.Now(), before);
        EXPECT_TRUE(link.Aborted());
    }
    EXPECT_TRUE(link.Restart(true));
}

TEST_F(AbortTest, AbortedGetKeepsTheLinkConnected) {
    LogIn();
    clock.Schedule(500, [&] { link.AbortRequested = 1; });
    EXPECT_FALSE(link.GetConfiguration());
    EXPECT_TRUE(link.IsConnected());
}

}  // namespace
}  // namespace ostrel::linktest
