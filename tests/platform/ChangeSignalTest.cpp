#include "platform/ChangeSignal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace ostrel {
namespace {

// Long enough that a lost wake-up shows as a hang, never as a slow pass.
constexpr uint32_t A_DAY_MS = 24 * 3600 * 1000;

TEST(ChangeSignalTest, AChangeBeforeTheWaitEndsItAtOnce) {
    ChangeSignal signal;
    const uint64_t seen = signal.Changes();
    signal.Notify();
    EXPECT_EQ(signal.WaitPast(seen, A_DAY_MS), seen + 1);
}

TEST(ChangeSignalTest, AWaitWithNoChangeEndsWithTheSameCount) {
    ChangeSignal signal;
    signal.Notify();
    const uint64_t seen = signal.Changes();
    EXPECT_EQ(signal.WaitPast(seen, 1), seen);
    EXPECT_EQ(signal.WaitPast(seen, 0), seen);
}

// Many rounds of a worker and a watcher handing a change back and forth:
// each round the watcher must be woken, however the two threads interleave.
TEST(ChangeSignalTest, EveryChangeWakesAWaitingWatcher) {
    ChangeSignal toWatcher;
    ChangeSignal toWorker;
    constexpr uint32_t ROUNDS = 2000;
    std::thread worker([&] {
        uint64_t seen = toWorker.Changes();
        for (uint32_t round = 0; round < ROUNDS; ++round) {
            toWatcher.Notify();
            seen = toWorker.WaitPast(seen, A_DAY_MS);
        }
    });
    uint64_t seen = 0;
    for (uint32_t round = 0; round < ROUNDS; ++round) {
        const uint64_t now = toWatcher.WaitPast(seen, A_DAY_MS);
        ASSERT_NE(now, seen);
        seen = now;
        toWorker.Notify();
    }
    worker.join();
    EXPECT_EQ(toWatcher.Changes(), ROUNDS);
}

}  // namespace
}  // namespace ostrel
