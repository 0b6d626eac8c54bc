// The acknowledgement wait of block writes: measured round-trip time with a
// floor, doubled on every resend up to 5000 ms, within the ten sends and the
// 50 s that a block may take.
#include <string>
#include <vector>

#include "LinkFixture.h"
#include "link/BlockAckTimeout.h"

namespace ostrel::linktest {
namespace {

// What happens to the time-out, in order: a number >= 0 is a block
// acknowledged that many ms after its only send; -1 is an unanswered send.
struct TimeoutCase {
    const char* name;
    std::vector<int> events;
    uint32_t waitMs;
    uint32_t measuredMs;
};

class BlockAckTimeoutRule : public ::testing::TestWithParam<TimeoutCase> {};

TEST_P(BlockAckTimeoutRule, FollowsTheMeasurementsAndBacksOff) {
    BlockAckTimeout timeout;
    for (int event : GetParam().events) {
        if (event < 0) {
            timeout.BackOff();
        } else {
            timeout.Measured(static_cast<uint32_t>(event));
        }
    }
    EXPECT_EQ(timeout.WaitMs(), GetParam().waitMs);
    EXPECT_EQ(timeout.MeasuredMs(), GetParam().measuredMs);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlockAckTimeoutRule,
    ::testing::Values(TimeoutCase{"OneSecondBeforeAnyMeasurement", {}, 1000, 1000},
                      TimeoutCase{"DoubledBeforeAnyMeasurement", {-1, -1}, 4000, 1000},
                      // SRTT 200, RTTVAR 100: 200 + 4 * 100.
                      TimeoutCase{"FirstSampleGivesSrttPlusTwiceIt", {200}, 600, 600},
                      // RTTVAR 3/4 * 100 + 1/4 * 200 = 125, SRTT 7/8 * 200 + 1/8 * 400 = 225.
                      TimeoutCase{"LaterSamplesAreSmoothed", {200, 400}, 725, 725},
                      TimeoutCase{"AnInstantAnswerGivesTheFloor", {0, 0, 0}, 50, 50},
                      // SRTT 300, RTTVAR 0 after many equal samples: never less than 50 ms
                      // above the round trip.
                      TimeoutCase{"AnEvenPaceKeepsTheMargin", std::vector<int>(60, 300), 350, 350},
                      TimeoutCase{"EachResendDoubles", {0, -1, -1, -1}, 400, 50},
                      TimeoutCase{
                          "DoublingStopsAtFiveSeconds", {0, -1, -1, -1, -1, -1, -1, -1}, 5000, 50},
                      TimeoutCase{"ASlowLinkStopsAtFiveSeconds", {4000}, 5000, 5000},
                      // SRTT 1.25, RTTVAR 2.5: 1.25 + 50, rounded up.
                      TimeoutCase{"TheNextMeasurementEndsTheBackOff", {0, -1, -1, 10}, 52, 52}),
    [](const ::testing::TestParamInfo<TimeoutCase>& info) { return info.param.name; });

class BlockWriteTimingTest : public LinkTest {
  protected:
    ScriptedPeer device{network, kDeviceAddress};
    uint8_t data[4] = {1, 2, 3, 4};

    // Send times of the requests since `from` (an index into SentByLink).
    std::vector<uint64_t> SendTimesFrom(size_t from) const {
        auto all = SendTimes();
        return {all.begin() + static_cast<std::ptrdiff_t>(from), all.end()};
    }
};

TEST_F(BlockWriteTimingTest, ALostBlockIsSentAgainAfterTheMeasuredTimeNotFiveSeconds) {
    LogIn();
    int requests = 0;
    device.onReceive = [&](const VirtualDatagram& d) {
        // The tenth request is lost; every other one is answered in 2 ms.
        if (++requests != 10) {
            device.Reply(d, Frame(0x8008, kSession), 2);
        }
    };
    for (uint32_t block = 0; block < 9; ++block) {
        ASSERT_TRUE(link.WriteFlashBlock(block * 4, data, 4));
    }
    // 2 ms and the 50 ms margin.
    EXPECT_EQ(link.BlockWriteTimeout().MeasuredMs(), 52u);
    const uint64_t start = clock.Now();
    ASSERT_TRUE(link.WriteFlashBlock(36, data, 4));
    EXPECT_EQ(SendTimesFrom(9), std::vector<uint64_t>({start, start + 52}));
    EXPECT_EQ(clock.Now(), start + 54);
    // The resent block is not measured: the next one starts with the doubled wait.
    EXPECT_EQ(link.BlockWriteTimeout().WaitMs(), 104u);
}

// Ten sends and 50 s, as always: the waits double from the first
// measurement-free second up to 5 s, and the last send waits for the rest.
TEST_F(BlockWriteTimingTest, ASilentApplianceStillGetsTenSendsAndFiftySeconds) {
    LogIn();
    EXPECT_FALSE(link.WriteFlashBlock(0, data, 4));
    EXPECT_EQ(SendTimes(), std::vector<uint64_t>(
                               {0, 1000, 3000, 7000, 12000, 17000, 22000, 27000, 32000, 37000}));
    EXPECT_EQ(clock.Now(), 50000u);
}

TEST_F(BlockWriteTimingTest, AnAcknowledgementLateInTheLongLastWaitStillCounts) {
    LogIn();
    int requests = 0;
    device.onReceive = [&](const VirtualDatagram& d) {
        if (++requests == 10) {
            device.Reply(d, Frame(0x8008, kSession), 12000);
        }
    };
    EXPECT_TRUE(link.WriteFlashBlock(0, data, 4));
    EXPECT_EQ(device.received.size(), 10u);
    // Answered at 49 s; answers to the nine earlier sends may still come from
    // so slow an appliance, and are let pass for 5 s before the next block.
    EXPECT_EQ(clock.Now(), 54000u);
}

// An appliance slower than measured so far: the first slow blocks are sent
// again until the doubled wait covers them, the late answers to their
// earlier sends are let pass instead of answering the next block, and once
// measured again every block goes out once and takes the appliance's time.
TEST_F(BlockWriteTimingTest, AnApplianceThatSlowsDownIsFollowed) {
    LogIn();
    uint32_t delay = 1;
    device.onReceive = [&](const VirtualDatagram& d) {
        device.Reply(d, Frame(0x8008, kSession), delay);
    };
    for (uint32_t block = 0; block < 5; ++block) {
        ASSERT_TRUE(link.WriteFlashBlock(block * 4, data, 4));
    }
    delay = 300;
    for (uint32_t block = 5; block < 15; ++block) {
        ASSERT_TRUE(link.WriteFlashBlock(block * 4, data, 4));
    }
    const auto times = SendTimes();
    ASSERT_GE(times.size(), 15u);
    // Blocks 5 and 6 took three and two sends, the other eight one each.
    EXPECT_EQ(times.size(), 5u + 3u + 2u + 8u);
    for (size_t i = times.size() - 6; i + 1 < times.size(); ++i) {
        EXPECT_EQ(times[i + 1] - times[i], 300u) << "send " << i;
    }
    EXPECT_EQ(clock.Now(), times.back() + 300);
    EXPECT_GE(link.BlockWriteTimeout().MeasuredMs(), 300u);
}

TEST_F(BlockWriteTimingTest, ANakIsAnsweredAtOnceAndLeavesTheWaitAsItWas) {
    LogIn();
    int requests = 0;
    device.onReceive = [&](const VirtualDatagram& d) {
        device.Reply(d, Frame(++requests == 1 ? 0x9008 : 0x8008, kSession), 5);
    };
    EXPECT_TRUE(link.WriteFlashBlock(0, data, 4));
    EXPECT_EQ(SendTimes(), std::vector<uint64_t>({0, 5}));
    EXPECT_EQ(link.BlockWriteTimeout().WaitMs(), BlockAckTimeout::INITIAL_MS);
}

TEST_F(BlockWriteTimingTest, TheLoaderIsMeasuredAfresh) {
    LogIn();
    device.onReceive = [&](const VirtualDatagram& d) {
        device.Reply(d, Frame(d.data[5] == 0x06 ? 0x8006 : 0x8008, kSession), 1);
    };
    ASSERT_TRUE(link.WriteFlashBlock(0, data, 4));
    ASSERT_NE(link.BlockWriteTimeout().WaitMs(), BlockAckTimeout::INITIAL_MS);
    ASSERT_TRUE(link.BootLoader());
    EXPECT_EQ(link.BlockWriteTimeout().WaitMs(), BlockAckTimeout::INITIAL_MS);
}

}  // namespace
}  // namespace ostrel::linktest
