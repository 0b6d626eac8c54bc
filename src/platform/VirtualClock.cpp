#include "platform/VirtualClock.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace ostrel {

namespace {

using RealClock = std::chrono::steady_clock;

// How long a look at the others waits before it looks again (a guard only:
// every change notifies).
constexpr auto LOOK_AGAIN = std::chrono::milliseconds(2);

}  // namespace

struct VirtualClock::State {
    struct Key {
        uint64_t at;
        uint64_t seq;
        bool operator<(const Key& o) const { return at != o.at ? at < o.at : seq < o.seq; }
    };
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t now = 0;
    uint64_t nextSeq = 1;
    std::map<Key, Event> events;
    // The ends of the waits in progress, one for each waiting thread.
    std::multiset<uint64_t> waits;
    // The threads that hold the time, and until when at most (real time).
    std::map<std::thread::id, RealClock::time_point> busy;
    // An event is running (events run one at a time), on this thread.
    int running = 0;
    std::thread::id runner;
};

namespace {

// The clocks on which this thread is marked busy: a thread that ends holds
// the time no more.
struct BusyMarks {
    std::vector<std::weak_ptr<VirtualClock::State>> clocks;
    ~BusyMarks() {
        const auto self = std::this_thread::get_id();
        for (auto& weak : clocks) {
            if (auto state = weak.lock()) {
                std::lock_guard lock(state->mutex);
                state->busy.erase(self);
                state->changed.notify_all();
            }
        }
    }
    void Add(const std::shared_ptr<VirtualClock::State>& state) {
        for (auto it = clocks.begin(); it != clocks.end();) {
            auto known = it->lock();
            if (known == state) {
                return;
            }
            it = known ? std::next(it) : clocks.erase(it);
        }
        clocks.push_back(state);
    }
};

thread_local BusyMarks busyMarks;
// Events that run on this thread send as the network, not as the thread.
thread_local int runningEvents = 0;

// Marks the calling thread busy for at most `limitMs`; the state's lock is
// held.
void MarkBusyLocked(const std::shared_ptr<VirtualClock::State>& state, uint32_t limitMs) {
    state->busy[std::this_thread::get_id()] = RealClock::now() + std::chrono::milliseconds(limitMs);
    busyMarks.Add(state);
}

}  // namespace

VirtualClock::VirtualClock(uint64_t startMs) : state_(std::make_shared<State>()) {
    state_->now = startMs;
}

VirtualClock::~VirtualClock() = default;

uint32_t VirtualClock::Tick() {
    std::lock_guard lock(state_->mutex);
    return static_cast<uint32_t>(state_->now);
}

uint64_t VirtualClock::Now() const {
    std::lock_guard lock(state_->mutex);
    return state_->now;
}

VirtualClock::EventId VirtualClock::Schedule(uint32_t delayMs, Event event) {
    std::lock_guard lock(state_->mutex);
    uint64_t seq = state_->nextSeq++;
    state_->events.emplace(State::Key{state_->now + delayMs, seq}, std::move(event));
    state_->changed.notify_all();
    return seq;
}

VirtualClock::EventId VirtualClock::ScheduleAt(uint64_t atMs, Event event) {
    std::lock_guard lock(state_->mutex);
    uint64_t seq = state_->nextSeq++;
    state_->events.emplace(State::Key{std::max(atMs, state_->now), seq}, std::move(event));
    state_->changed.notify_all();
    return seq;
}

void VirtualClock::Cancel(EventId id) {
    std::lock_guard lock(state_->mutex);
    for (auto it = state_->events.begin(); it != state_->events.end(); ++it) {
        if (it->first.seq == id) {
            state_->events.erase(it);
            return;
        }
    }
}

size_t VirtualClock::PendingEvents() const {
    std::lock_guard lock(state_->mutex);
    return state_->events.size();
}

void VirtualClock::MarkBusy() {
    if (runningEvents > 0) {
        return;
    }
    std::lock_guard lock(state_->mutex);
    MarkBusyLocked(state_, SENT_LIMIT_MS);
}

void VirtualClock::Leave() {
    std::lock_guard lock(state_->mutex);
    if (state_->busy.erase(std::this_thread::get_id()) > 0) {
        state_->changed.notify_all();
    }
}

void VirtualClock::BeginWait(uint64_t target) {
    std::lock_guard lock(state_->mutex);
    state_->waits.insert(target);
    state_->busy.erase(std::this_thread::get_id());
    state_->changed.notify_all();
}

void VirtualClock::EndWait(uint64_t target) {
    std::lock_guard lock(state_->mutex);
    state_->waits.erase(state_->waits.find(target));
    // Back from its wait, the thread works on what it found before it
    // waits again.
    MarkBusyLocked(state_, WOKEN_LIMIT_MS);
    state_->changed.notify_all();
}

bool VirtualClock::Step(uint64_t limit) {
    State& s = *state_;
    const auto self = std::this_thread::get_id();
    std::unique_lock lock(s.mutex);
    for (;;) {
        if (s.running > 0 && s.runner != self) {
            s.changed.wait_for(lock, LOOK_AGAIN);
            continue;
        }
        if (!s.events.empty() && s.events.begin()->first.at <= s.now) {
            auto it = s.events.begin();
            Event event = std::move(it->second);
            s.events.erase(it);
            ++s.running;
            s.runner = self;
            lock.unlock();
            ++runningEvents;
            struct Done {
                State& s;
                std::unique_lock<std::mutex>& lock;
                ~Done() {
                    --runningEvents;
                    lock.lock();
                    --s.running;
                    s.changed.notify_all();
                }
            } done{s, lock};
            event();
            return true;
        }
        if (s.now >= limit) {
            return false;
        }
        // Time moves to the next event, the end of this wait or the end of
        // the earliest other wait, whichever comes first...
        uint64_t to = limit;
        if (!s.events.empty()) {
            to = std::min(to, s.events.begin()->first.at);
        }
        if (!s.waits.empty()) {
            to = std::min(to, *s.waits.begin());
        }
        // ...once the thread whose wait has ended there has taken it up...
        bool held = to <= s.now;
        // ...and no other thread holds it.
        const auto realNow = RealClock::now();
        for (auto it = s.busy.begin(); it != s.busy.end();) {
            if (it->first == self) {
                ++it;
            } else if (realNow > it->second) {
                it = s.busy.erase(it);  // it waits on something else
            } else {
                held = true;
                ++it;
            }
        }
        if (held) {
            s.changed.wait_for(lock, LOOK_AGAIN);
            continue;
        }
        s.now = to;
        s.changed.notify_all();
    }
}

void VirtualClock::RunDue() {
    while (Step(Now())) {
    }
}

// One wait of the calling thread, ended however it ends.
class VirtualClock::WaitScope {
  public:
    WaitScope(VirtualClock& clock, uint64_t target) : clock_(clock), target_(target) {
        clock_.BeginWait(target_);
    }
    ~WaitScope() { clock_.EndWait(target_); }
    WaitScope(const WaitScope&) = delete;
    WaitScope& operator=(const WaitScope&) = delete;

  private:
    VirtualClock& clock_;
    uint64_t target_;
};

void VirtualClock::Sleep(uint32_t ms) {
    const uint64_t target = Now() + ms;
    WaitScope wait(*this, target);
    while (Step(target)) {
    }
}

bool VirtualClock::AdvanceUntil(const std::function<bool()>& ready, uint32_t timeoutMs) {
    const uint64_t target = Now() + timeoutMs;
    {
        WaitScope wait(*this, target);
        RunDue();
        while (!ready() && Step(target)) {
        }
    }
    return ready();
}

}  // namespace ostrel
