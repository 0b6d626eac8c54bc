#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "platform/Clock.h"

namespace ostrel {

// Virtual time for tests. Nothing happens until someone sleeps: Sleep(ms)
// advances the time at once, running every scheduled event that falls due on
// the way, in time order (events due at the same moment run in the order they
// were scheduled). Events may schedule further events. Scheduling and reading
// the time are safe from any thread.
//
// Several threads may wait on it at once (units of a batch side by side, each
// with its own link and worker), and virtual time then moves as it would for
// all of them together:
// - events run one at a time, in time order, whichever waiting thread runs
//   them;
// - time moves on only as far as the earliest end of any thread's wait, so
//   no wait is carried past its end by a longer one;
// - a thread that has sent something (MarkBusy) is busy until it waits
//   again, leaves (Leave, or the thread ends), or has held the time for
//   SENT_LIMIT_MS of real time; one that has just come back from a wait is
//   busy in the same way for WOKEN_LIMIT_MS (it looks at what it found and
//   waits again, or it has gone on to other things). While another thread
//   is busy, time does not move. A thread between its request and the wait
//   for the answer therefore never finds its time-out spent by the others.
// A thread alone on the clock never waits for anybody.
class VirtualClock : public Clock {
  public:
    using Event = std::function<void()>;
    using EventId = uint64_t;
    // How long (real time) a busy thread may hold the time before it counts
    // as gone (it waits on something other than this clock): after a send,
    // and after a wait.
    static constexpr uint32_t SENT_LIMIT_MS = 200;
    static constexpr uint32_t WOKEN_LIMIT_MS = 10;

    explicit VirtualClock(uint64_t startMs = 0);
    ~VirtualClock() override;

    uint32_t Tick() override;
    void Sleep(uint32_t ms) override;

    // Full 64-bit virtual time in ms (does not wrap, handy in assertions).
    uint64_t Now() const;

    // Runs `event` when virtual time reaches `Now() + delayMs`.
    EventId Schedule(uint32_t delayMs, Event event);
    EventId ScheduleAt(uint64_t atMs, Event event);
    void Cancel(EventId id);

    // Advances time until `ready()` is true or `timeoutMs` have passed,
    // stopping at the moment the event that made it true has run. Returns
    // ready(). The time does not move at all when ready() is true at once.
    bool AdvanceUntil(const std::function<bool()>& ready, uint32_t timeoutMs);

    // Runs every event that is due now (without moving time).
    void RunDue();

    size_t PendingEvents() const;

    // The calling thread has sent something whose answer it is about to
    // wait for: time holds until it waits (the network calls this for every
    // datagram sent outside an event).
    void MarkBusy();
    // The calling thread no longer works on virtual time (it waits for real
    // time or for other threads): time need not hold for it.
    void Leave();

    struct State;

  private:
    // Runs the earliest event due by `limit`, moving time to it when the
    // other threads let it; false once the time has reached `limit` with
    // nothing left to run by then.
    bool Step(uint64_t limit);
    // The calling thread's wait until `target` begins and ends.
    class WaitScope;
    void BeginWait(uint64_t target);
    void EndWait(uint64_t target);

    std::shared_ptr<State> state_;
};

}  // namespace ostrel
