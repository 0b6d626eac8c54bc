/*
 * Tests the pump that drives socket-waiting works. Each Drive call blocks its caller while the
 * work's Step runs on the pump's own thread. Step is called when the work's Handle becomes
 * readable or when the wait it returned runs out, and this repeats until it returns no wait.
 * Twenty callers share one pump to show that every step runs on that single thread. Other cases
 * cover waits that run out, exceptions carried back to the caller and a handle that cannot be
 * watched.
 */
#include "platform/SocketPump.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace ostrel {
namespace {

// A connected pair of datagram sockets: the work watches `mine` and makes it
// readable by sending from `other`.
struct SocketPair {
    // Datagram sockets keep each one-byte send a separate message, so one send makes `mine`
    // readable for exactly one recv.
    SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, ends), 0); }
    ~SocketPair() {
        ::close(ends[0]);
        ::close(ends[1]);
    }
    int ends[2] = {-1, -1};
};

// Plays `rounds` ping-pongs with itself: each step that finds its datagram
// takes it and sends the next. Notes the threads its steps ran on.
class PingPong : public SocketPump::Work {
  public:
    explicit PingPong(int rounds) : rounds_(rounds) {}
    int Handle() const override { return pair_.ends[0]; }
    std::optional<uint32_t> Step(bool readable) override {
        threads.push_back(std::this_thread::get_id());
        if (readable) {
            char byte = 0;
            // MSG_DONTWAIT matters because a step can be called with no data, and blocking here
            // would stall the pump thread that all twenty works share.
            if (::recv(pair_.ends[0], &byte, 1, MSG_DONTWAIT) == 1) {
                ++received;
            }
        }
        if (received == rounds_) {
            return std::nullopt;
        }
        // Sends only once the previous datagram has arrived, so at most one is in flight and each
        // round needs one readable step.
        if (received == sent) {
            char byte = 1;
            EXPECT_EQ(::send(pair_.ends[1], &byte, 1, 0), 1);
            ++sent;
        }
        return 60000;  // only a datagram brings the next step
    }
    int received = 0;
    int sent = 0;
    std::vector<std::thread::id> threads;

  private:
    SocketPair pair_;
    int rounds_;
};

TEST(SocketPumpTest, DrivesManyWorksAtOnceOnOneThreadOfItsOwn) {
    SocketPump pump;
    constexpr int WORKS = 20;
    constexpr int ROUNDS = 200;
    std::vector<std::unique_ptr<PingPong>> works;
    for (int i = 0; i < WORKS; ++i) {
        works.push_back(std::make_unique<PingPong>(ROUNDS));
    }
    std::vector<std::thread> callers;
    for (auto& work : works) {
        // Each caller thread blocks in Drive until its work finishes, so all twenty works are in
        // the pump at the same time.
        callers.emplace_back([&pump, &work] { pump.Drive(*work); });
    }
    for (auto& caller : callers) {
        caller.join();
    }
    // at(0) throws if the first work never stepped, which fails the test instead of reading past
    // the end.
    const std::thread::id pumpThread = works[0]->threads.at(0);
    EXPECT_NE(pumpThread, std::this_thread::get_id());
    for (const auto& work : works) {
        EXPECT_EQ(work->received, ROUNDS);
        for (std::thread::id id : work->threads) {
            ASSERT_EQ(id, pumpThread);
        }
    }
}

// Steps after the wait each asked for, with no datagram ever coming.
class Countdown : public SocketPump::Work {
  public:
    int Handle() const override { return pair_.ends[0]; }
    std::optional<uint32_t> Step(bool readable) override {
        readableSteps += readable ? 1 : 0;
        // The fourth step ends the work. The first three each ask for a wait of 1, which must run
        // out with no datagram, so readable stays false.
        if (++steps == 4) {
            return std::nullopt;
        }
        return 1;
    }
    int steps = 0;
    int readableSteps = 0;

  private:
    SocketPair pair_;
};

class Throwing : public Countdown {
  public:
    std::optional<uint32_t> Step(bool readable) override {
        // Steps once, counting it, and then fails from inside the pump.
        Countdown::Step(readable);
        throw std::runtime_error("step failed");
    }
};

TEST(SocketPumpTest, AWaitThatRunsOutStepsTheWorkWithoutADatagram) {
    SocketPump pump;
    Countdown work;
    pump.Drive(work);
    EXPECT_EQ(work.steps, 4);
    EXPECT_EQ(work.readableSteps, 0);
}

TEST(SocketPumpTest, WhatAStepThrowsReachesTheCallerAndThePumpGoesOn) {
    SocketPump pump;
    Throwing failing;
    try {
        pump.Drive(failing);
        ADD_FAILURE() << "Drive returned";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "step failed");
    }
    // The same pump must still drive a new work after a step threw.
    Countdown next;
    pump.Drive(next);
    EXPECT_EQ(next.steps, 4);
}

class Unwatchable : public Countdown {
  public:
    // -1 is no descriptor, so Drive must throw std::system_error without ever calling Step.
    int Handle() const override { return -1; }
};

TEST(SocketPumpTest, AHandleThatCannotBeWatchedIsRefusedBeforeAnyStep) {
    SocketPump pump;
    Unwatchable work;
    EXPECT_THROW(pump.Drive(work), std::system_error);
    EXPECT_EQ(work.steps, 0);
    Countdown next;
    pump.Drive(next);
    EXPECT_EQ(next.steps, 4);
}

// Destroying a pump that never drove a work must return and throw nothing.
TEST(SocketPumpTest, APumpNeverUsedEndsQuietly) {
    SocketPump pump;
}

}  // namespace
}  // namespace ostrel
