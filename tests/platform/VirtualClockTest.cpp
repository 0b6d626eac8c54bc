/*
 * Tests the virtual clock. Schedule queues callbacks at a delay from Now, and cancelled callbacks
 * never run. Sleep, AdvanceUntil and the 32-bit Tick move time only when asked, running due
 * callbacks in order with no real waiting.
 */
#include "platform/VirtualClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace ostrel {
namespace {

TEST(VirtualClock, SleepRunsDueEventsInTimeOrderAndAdvancesTime) {
    // Starts at 1000, so each delay below lands at 1000 plus that delay.
    VirtualClock clock(1000);
    std::vector<std::pair<int, uint64_t>> ran;
    clock.Schedule(30, [&] { ran.push_back({3, clock.Now()}); });
    clock.Schedule(10, [&] { ran.push_back({1, clock.Now()}); });
    // Same due time as the event above, so it runs second, in scheduling order.
    clock.Schedule(10, [&] { ran.push_back({2, clock.Now()}); });
    clock.Schedule(100, [&] { ran.push_back({4, clock.Now()}); });

    clock.Sleep(50);

    EXPECT_EQ(clock.Now(), 1050u);
    ASSERT_EQ(ran.size(), 3u);
    EXPECT_EQ(ran[0], (std::pair<int, uint64_t>{1, 1010}));
    EXPECT_EQ(ran[1], (std::pair<int, uint64_t>{2, 1010}));
    EXPECT_EQ(ran[2], (std::pair<int, uint64_t>{3, 1030}));
    // Only the event due at 1100 is still waiting.
    EXPECT_EQ(clock.PendingEvents(), 1u);
}

TEST(VirtualClock, EventsMayScheduleEventsAndCanBeCancelled) {
    VirtualClock clock;
    int chained = 0;
    // The inner event is scheduled from time 5, so it runs at 10, inside the same Sleep.
    clock.Schedule(5, [&] { clock.Schedule(5, [&] { chained = static_cast<int>(clock.Now()); }); });
    auto cancelled = clock.Schedule(7, [&] { FAIL() << "cancelled event ran"; });
    clock.Cancel(cancelled);
    clock.Sleep(20);
    EXPECT_EQ(chained, 10);
}

TEST(VirtualClock, TickWrapsAndDifferencesStayCorrect) {
    VirtualClock clock(0xFFFFFFF0ull);
    uint32_t start = clock.Tick();
    clock.Sleep(0x20);
    // 0xFFFFFFF0 plus 0x20 passes 2^32, so Tick wraps to 0x10 while TicksSince still gives 0x20.
    EXPECT_LT(clock.Tick(), start);
    EXPECT_EQ(TicksSince(clock, start), 0x20u);
}

TEST(VirtualClock, AdvanceUntilStopsWhenReadyOrAtTimeout) {
    VirtualClock clock;
    bool flag = false;
    clock.Schedule(300, [&] { flag = true; });
    EXPECT_TRUE(clock.AdvanceUntil([&] { return flag; }, 1000));
    // Stops at the event that made the predicate true, not at the timeout.
    EXPECT_EQ(clock.Now(), 300u);
    EXPECT_FALSE(clock.AdvanceUntil([] { return false; }, 1000));
    // A predicate that never holds costs the whole timeout: 300 + 1000.
    EXPECT_EQ(clock.Now(), 1300u);
    // A predicate that is already true advances nothing.
    EXPECT_TRUE(clock.AdvanceUntil([] { return true; }, 1000));
    EXPECT_EQ(clock.Now(), 1300u);
}

TEST(VirtualClock, SixtySecondWaitCostsNoRealTime) {
    VirtualClock clock;
    auto begin = std::chrono::steady_clock::now();
    // 1200 sleeps of 50 add up to 60000.
    for (int i = 0; i < 1200; ++i) {
        clock.Sleep(50);
    }
    auto spent = std::chrono::steady_clock::now() - begin;
    EXPECT_EQ(clock.Now(), 60000u);
    // Generous bound: sanitizers and a loaded machine must not make this flaky.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(spent).count(), 2000);
}

}  // namespace
}  // namespace ostrel
