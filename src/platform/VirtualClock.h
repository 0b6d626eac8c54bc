#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

#include "platform/Clock.h"

namespace ostrel {

// Virtual time for tests. Nothing happens until someone sleeps: Sleep(ms)
// advances the time at once, running every scheduled event that falls due on
// the way, in time order (events due at the same moment run in the order they
// were scheduled). Events may schedule further events.
//
// Virtual time is driven by one thread at a time (the test thread, or the
// worker thread it started and then joins); scheduling and reading the time are
// safe from any thread.
class VirtualClock : public Clock {
  public:
    using Event = std::function<void()>;
    using EventId = uint64_t;

    explicit VirtualClock(uint64_t startMs = 0) : now_(startMs) {}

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

  private:
    struct Key {
        uint64_t at;
        uint64_t seq;
        bool operator<(const Key& o) const { return at != o.at ? at < o.at : seq < o.seq; }
    };
    // Runs the earliest event due at or before `limit`; false when there is none.
    bool RunNextDue(uint64_t limit);

    mutable std::mutex mutex_;
    uint64_t now_;
    uint64_t nextSeq_ = 1;
    std::map<Key, Event> events_;
};

}  // namespace ostrel
