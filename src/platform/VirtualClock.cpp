#include "platform/VirtualClock.h"

namespace ostrel {

uint32_t VirtualClock::Tick() {
    std::lock_guard lock(mutex_);
    return static_cast<uint32_t>(now_);
}

uint64_t VirtualClock::Now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

VirtualClock::EventId VirtualClock::Schedule(uint32_t delayMs, Event event) {
    std::lock_guard lock(mutex_);
    uint64_t seq = nextSeq_++;
    events_.emplace(Key{now_ + delayMs, seq}, std::move(event));
    return seq;
}

VirtualClock::EventId VirtualClock::ScheduleAt(uint64_t atMs, Event event) {
    std::lock_guard lock(mutex_);
    uint64_t seq = nextSeq_++;
    events_.emplace(Key{atMs < now_ ? now_ : atMs, seq}, std::move(event));
    return seq;
}

void VirtualClock::Cancel(EventId id) {
    std::lock_guard lock(mutex_);
    for (auto it = events_.begin(); it != events_.end(); ++it) {
        if (it->first.seq == id) {
            events_.erase(it);
            return;
        }
    }
}

size_t VirtualClock::PendingEvents() const {
    std::lock_guard lock(mutex_);
    return events_.size();
}

bool VirtualClock::RunNextDue(uint64_t limit) {
    Event event;
    {
        std::lock_guard lock(mutex_);
        if (events_.empty() || events_.begin()->first.at > limit) {
            return false;
        }
        auto it = events_.begin();
        if (it->first.at > now_) {
            now_ = it->first.at;
        }
        event = std::move(it->second);
        events_.erase(it);
    }
    event();
    return true;
}

void VirtualClock::RunDue() {
    while (RunNextDue(Now())) {
    }
}

void VirtualClock::Sleep(uint32_t ms) {
    uint64_t target = Now() + ms;
    while (RunNextDue(target)) {
    }
    std::lock_guard lock(mutex_);
    if (now_ < target) {
        now_ = target;
    }
}

bool VirtualClock::AdvanceUntil(const std::function<bool()>& ready, uint32_t timeoutMs) {
    uint64_t target = Now() + timeoutMs;
    RunDue();
    while (!ready()) {
        if (!RunNextDue(target)) {
            std::lock_guard lock(mutex_);
            if (now_ < target) {
                now_ = target;
            }
            break;
        }
    }
    return ready();
}

}  // namespace ostrel
