// Loader boot, erase, block writes and validation.
#include <atomic>
#include <thread>

#include "LinkFixture.h"

namespace ostrel::linktest {
namespace {

// Session the loader answers with; a successful BootLoader adopts it in place of kSession.
constexpr uint32_t kLoaderSession = 0x0BADF00D;

class FlashTest : public LinkTest {
  protected:
    // Every flash test talks to one appliance at the device address on port 20010.
    ScriptedPeer device{network, kDeviceAddress};
};

TEST_F(FlashTest, BootLoaderReturnsFiveSecondsAfterTheLastAnswer) {
    LogIn();
    link.UsePassword("secret");
    device.AlwaysAnswer(Frame(0x8006, kLoaderSession), 300);
    EXPECT_TRUE(link.BootLoader());
    // The answer comes at 300 ms, then the link keeps listening for 5 s of quiet, so it returns at
    // 5300.
    EXPECT_EQ(clock.Now(), 5300u);
    EXPECT_EQ(link.SessionId(), kLoaderSession);
    EXPECT_EQ(link.DeviceAddress(), kDeviceAddress);
    ASSERT_EQ(device.received.size(), 1u);
    // The boot request carries the digest of "secret", as any request does once a password is set.
    EXPECT_EQ(device.received[0].data,
              Bytes(Frame(0x0006, kSession).Text("E5E9FA1BA31ECD1AE84F75CAAA474F3A663F05F4")));
}

TEST_F(FlashTest, BootLoaderIgnoresOtherAnswersAndEveryAcceptedOneRenewsTheWindow) {
    LogIn();
    device.onReceive = [&](const VirtualDatagram& d) {
        // The 0x8006 at 100 ms opens a five-second window to 5100; the 0x9006 and the cut frame
        // are ignored, and the 0x8006 at 4000 ms falls inside the window and pushes its end to
        // 9000.
        device.Reply(d, Frame(0x8006, 1), 100);
        device.Reply(d, Frame(0x9006, 2), 200);                                        // not 0x8006
        device.Reply(d, Wire().Raw({0x5A, 0xA9, 0x7B, 0xDE, 0x80, 0x06, 0, 0}), 300);  // cut
        device.Reply(d, Frame(0x8006, kLoaderSession), 4000);
    };
    EXPECT_TRUE(link.BootLoader());
    EXPECT_EQ(clock.Now(), 9000u);
    // The session kept is the one from the last accepted answer.
    EXPECT_EQ(link.SessionId(), kLoaderSession);
    EXPECT_EQ(link.DeviceAddress(), kDeviceAddress);
}

TEST_F(FlashTest, BootLoaderWithoutAnswerFailsAtFiveSeconds) {
    LogIn();
    EXPECT_FALSE(link.BootLoader());
    EXPECT_EQ(clock.Now(), 5000u);
    // With no answer the call fails at 5000 ms and the old session stays.
    EXPECT_EQ(link.SessionId(), kSession);
    EXPECT_EQ(device.received[0].data, Bytes(Frame(0x0006, kSession)));
}

TEST_F(FlashTest, EraseNakThenAckSucceedsWithTwoRequests) {
    LogIn();
    device.onReceive = [&](const VirtualDatagram& d) {
        // The first request is refused with 0x9007 after 500 ms; the second, sent right then, is
        // acknowledged at 1000.
        device.Reply(d, Frame(device.received.size() == 1 ? 0x9007 : 0x8007, kSession), 500);
    };
    link.AbortRequested = 1;  // forgotten: the erase clears it
    EXPECT_TRUE(link.EraseFlash(0x00010000, 0x0003FFFF));
    ASSERT_EQ(device.received.size(), 2u);
    // The refusal leads to an immediate resend rather than waiting out a time-out.
    EXPECT_EQ(SendTimes(), std::vector<uint64_t>({0, 500}));
    EXPECT_EQ(clock.Now(), 1000u);
    // The erase body is the start and end addresses, each four bytes big-endian.
    EXPECT_EQ(device.received[0].data,
              Bytes(Frame(0x0007, kSession).Raw({0x00, 0x01, 0x00, 0x00, 0x00, 0x03, 0xFF, 0xFF})));
}

TEST_F(FlashTest, EraseGivesUpAfterThreeSilentMinutes) {
    LogIn();
    EXPECT_FALSE(link.EraseFlash(0, 0x3FF));
    // Each silent attempt waits 60000 ms: three attempts, sent at 0, 60000 and 120000, give up at
    // 180000.
    EXPECT_EQ(SendTimes(), std::vector<uint64_t>({0, 60000, 120000}));
    EXPECT_EQ(clock.Now(), 180000u);
}

TEST_F(FlashTest, EraseWithoutSocketRunsIntoItsTimeOuts) {
    // Without a socket nothing is sent, yet all three 60 s waits still run.
    EXPECT_FALSE(link.EraseFlash(0, 0x3FF));
    EXPECT_EQ(clock.Now(), 180000u);
    EXPECT_TRUE(network.SentLog().empty());
}

TEST_F(FlashTest, AbortSeenAfterAStrayReplyEndsTheEraseWithoutAnotherAttempt) {
    LogIn();
    device.onReceive = [&](const VirtualDatagram& d) {
        // The 0x8004 at 900 ms is a valid reply but not the erase's, so the wait goes on, sees the
        // abort set at 1000 ms and returns false without a second request.
        device.Reply(d, Frame(0x8004, kSession), 900);  // a valid reply, not for the erase
        clock.Schedule(1000, [&] { link.AbortRequested = 1; });
    };
    EXPECT_FALSE(link.EraseFlash(0, 0x3FF));
    EXPECT_EQ(clock.Now(), 1000u);
    EXPECT_EQ(device.received.size(), 1u);
}

TEST_F(FlashTest, AbortFromAnotherThreadEndsTheSilentWaitWithinOneSlice) {
    LogIn();
    std::atomic<bool> started{false};
    std::atomic<bool> stopped{false};
    // The appliance takes the request and stays silent; it holds on until
    // the other thread has asked to stop, so the stop falls inside the wait.
    device.onReceive = [&](const VirtualDatagram&) {
        // started tells the stopper the request has arrived; stopped holds the peer's handler
        // until AbortRequested has been set.
        started = true;
        while (!stopped) {
            std::this_thread::yield();
        }
    };
    // The stopper spins with yield instead of sleeping on the clock, so it moves no virtual time.
    std::thread stopper([&] {
        while (!started) {
            std::this_thread::yield();
        }
        link.AbortRequested = 1;
        stopped = true;
    });
    bool erased = link.EraseFlash(0, 0x3FF);
    stopper.join();
    EXPECT_FALSE(erased);
    EXPECT_EQ(device.received.size(), 1u);
    // The abort is noticed within one POLL_INTERVAL_MS of virtual time.
    EXPECT_LE(clock.Now(), CZelkManager::POLL_INTERVAL_MS);
}

TEST_F(FlashTest, BlockWriteSendsAddressCountAndData) {
    LogIn();
    device.AlwaysAnswer(Frame(0x8008, kSession), 2);
    Bytes data(1024);
    for (size_t i = 0; i < data.size(); ++i) {
        // A byte pattern from i * 7, cut to eight bits, so each offset differs from its
        // neighbours.
        data[i] = static_cast<uint8_t>(i * 7);
    }
    EXPECT_TRUE(link.WriteFlashBlock(0x00020400, data.data(), 1024));
    EXPECT_EQ(clock.Now(), 2u);
    ASSERT_EQ(device.received.size(), 1u);
    // 1042 bytes: a 10-byte header, a 4-byte address, a 4-byte count and 1024 data bytes.
    EXPECT_EQ(device.received[0].data.size(), 1042u);
    EXPECT_EQ(device.received[0].data,
              Bytes(Frame(0x0008, kSession)
                        .Raw({0x00, 0x02, 0x04, 0x00, 0x00, 0x00, 0x04, 0x00})
                        .Raw(data)));
}

TEST_F(FlashTest, TenRefusedBlockSendsFail) {
    LogIn();
    device.AlwaysAnswer(Frame(0x9008, kSession), 20);
    uint8_t data[4] = {1, 2, 3, 4};
    EXPECT_FALSE(link.WriteFlashBlock(0x1000, data, 4));
    EXPECT_EQ(device.received.size(), 10u);
    // Each of the ten 0x9008 refusals comes after 20 ms and the next send follows at once, so ten
    // sends end at 200 ms.
    EXPECT_EQ(clock.Now(), 200u);
}

// Before anything was measured a send waits one second, and each resend
// twice as long as the one before (BlockAckTimeoutTest has the rule).
TEST_F(FlashTest, BlockSentAgainAfterEachDoubledWait) {
    LogIn();
    device.onReceive = [&](const VirtualDatagram& d) {
        if (device.received.size() == 3) {
            device.Reply(d, Frame(0x8008, kSession), 10);
        }
    };
    uint8_t data[1] = {0xAA};
    EXPECT_TRUE(link.WriteFlashBlock(0, data, 1));
    // The peer answers only the third send, 10 ms after it: sends at 0, 1000 and 3000, reply at
    // 3010.
    EXPECT_EQ(SendTimes(), std::vector<uint64_t>({0, 1000, 3000}));
    EXPECT_EQ(clock.Now(), 3010u);
}

// A duplicated acknowledgement of one block must not pass for the answer of
// the next: here the appliance never gets the second block's first request.
TEST_F(FlashTest, AStaleAcknowledgementDoesNotAnswerTheNextBlock) {
    LogIn();
    // Request 1 is acknowledged twice, request 2 is dropped, request 3 is acknowledged.
    device.onReceive = [&](const VirtualDatagram& d) {
        size_t n = device.received.size();
        if (n == 2) {
            return;  // lost
        }
        device.Reply(d, Frame(0x8008, kSession));
        if (n == 1) {
            device.Reply(d, Frame(0x8008, kSession));  // duplicate
        }
    };
    uint8_t data[1] = {0x11};
    EXPECT_TRUE(link.WriteFlashBlock(0, data, 1));
    // Had the duplicate been taken as block two's answer, there would be only two sends; the link
    // instead resends at 50 ms.
    EXPECT_TRUE(link.WriteFlashBlock(1, data, 1));
    // The first block measured an instant answer: the wait is the floor.
    EXPECT_EQ(SendTimes(), std::vector<uint64_t>({0, 0, 50}));
}

TEST_F(FlashTest, BlockWriteWithoutSocketTakesTenTimeOuts) {
    uint8_t data[1] = {0};
    EXPECT_FALSE(link.WriteFlashBlock(0, data, 1));
    // Ten failed attempts with no socket end at 50000 ms of virtual time.
    EXPECT_EQ(clock.Now(), 50000u);
}

TEST_F(FlashTest, ValidationAckSucceeds) {
    LogIn();
    // The acknowledgement comes only after 7000 ms, and validation waits for it without resending.
    device.AlwaysAnswer(Frame(0x8009, kSession), 7000);
    EXPECT_TRUE(link.ValidateFirmware());
    EXPECT_EQ(clock.Now(), 7000u);
    EXPECT_EQ(device.received[0].data, Bytes(Frame(0x0009, kSession)));
}

TEST_F(FlashTest, ValidationNakFailsOnlyAfterFifteenSeconds) {
    LogIn();
    device.AlwaysAnswer(Frame(0x9009, kSession));
    // A 0x9009 refusal does not end the wait early: the call fails only at 15000 ms, with one
    // request sent.
    EXPECT_FALSE(link.ValidateFirmware());
    EXPECT_EQ(clock.Now(), 15000u);
    EXPECT_EQ(device.received.size(), 1u);
}

}  // namespace
}  // namespace ostrel::linktest
