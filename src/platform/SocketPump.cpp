/*
 * Drives many Work objects on one background thread with epoll. Drive queues an Entry under the
 * lock, starts the thread on first use, wakes it through the eventfd and waits on the entry's
 * future. The loop moves arriving entries into active_ and watches their handles. It calls Step
 * when a handle is readable or when the entry's time in due_ comes. Step's result either
 * reschedules the entry or finishes it; finishing removes the handle from epoll and keeps the
 * promise.
 */
#include "platform/SocketPump.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

namespace ostrel {

namespace {

// The steady clock does not jump when the wall clock is set, so deadlines stay in order.
uint64_t NowMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

std::system_error SystemError(const char* what) {
    // Reads errno when it is built, so it must be built right after the failing call, before
    // anything else can change errno.
    return std::system_error(errno, std::generic_category(), what);
}

}  // namespace

// The loop ends only once nothing is arriving or active, so join waits for work still in hand. The
// write wakes an epoll_wait that is blocked with no deadline.
SocketPump::~SocketPump() {
    {
        std::lock_guard lock(lock_);
        stopping_ = true;
    }
    if (thread_.joinable()) {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t written = ::write(wake_, &one, sizeof one);
        thread_.join();
    }
    if (epoll_ >= 0) {
        ::close(epoll_);
    }
    if (wake_ >= 0) {
        ::close(wake_);
    }
}

void SocketPump::StartLocked() {
    if (thread_.joinable()) {
        return;
    }
    if (epoll_ < 0) {
        epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
        if (epoll_ < 0) {
            throw SystemError("epoll_create1");
        }
    }
    if (wake_ < 0) {
        // Non-blocking, so the loop's draining read never waits.
        wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake_ < 0) {
            throw SystemError("eventfd");
        }
        epoll_event event{};
        event.events = EPOLLIN;
        // A null pointer marks the eventfd, which tells its events apart from those of entries.
        event.data.ptr = nullptr;
        if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &event) < 0) {
            // The error is built before close so that close cannot change the errno it reports.
            const auto failure = SystemError("epoll_ctl");
            ::close(wake_);
            wake_ = -1;
            throw failure;
        }
    }
    thread_ = std::thread([this] { Loop(); });
}

void SocketPump::Drive(Work& work) {
    auto entry = std::make_unique<Entry>();
    entry->work = &work;
    // The future is taken before the entry is handed over, because the caller never touches the
    // entry again.
    std::future<void> done = entry->done.get_future();
    {
        std::lock_guard lock(lock_);
        StartLocked();
        arriving_.push_back(std::move(entry));
    }
    uint64_t one = 1;
    // The eventfd counter adds up, so several Drives arriving at once cost the loop a single wake.
    [[maybe_unused]] ssize_t written = ::write(wake_, &one, sizeof one);
    // Rethrows what Finish stored, whether Step threw or epoll_ctl failed.
    done.get();
}

void SocketPump::Loop() {
    constexpr int BATCH = 256;
    epoll_event events[BATCH];
    for (;;) {
        std::vector<std::unique_ptr<Entry>> arrived;
        {
            std::lock_guard lock(lock_);
            if (stopping_ && arriving_.empty() && active_.empty()) {
                return;
            }
            // Swapping takes the whole batch under the lock; Take then runs without it, so callers
            // of Drive are not held up.
            arrived.swap(arriving_);
        }
        for (auto& entry : arrived) {
            Take(std::move(entry));
        }
        int timeout = -1;
        if (!due_.empty()) {
            const uint64_t now = NowMs();
            const uint64_t next = due_.begin()->first;
            // The wait lasts until the earliest deadline, capped at 60000 ms, or is 0 when that
            // deadline has passed: a deadline 1500 ms away waits 1500. With no deadlines it waits
            // for events alone.
            timeout = next > now ? static_cast<int>(std::min<uint64_t>(next - now, 60000)) : 0;
        }
        const int ready = ::epoll_wait(epoll_, events, BATCH, timeout);
        for (int i = 0; i < ready; ++i) {
            if (events[i].data.ptr == nullptr) {
                uint64_t count = 0;
                // Draining the counter stops the level-triggered EPOLLIN from reporting the
                // eventfd again.
                [[maybe_unused]] ssize_t read = ::read(wake_, &count, sizeof count);
                continue;
            }
            // EPOLLIN is level-triggered, so a handle with more datagrams waiting is reported
            // again on the next round, which matches a Step that takes one.
            Advance(*static_cast<Entry*>(events[i].data.ptr), true);
        }
        const uint64_t now = NowMs();
        // Each Advance either finishes the entry or moves its deadline past now, so the front
        // changes and the loop ends.
        while (!due_.empty() && due_.begin()->first <= now) {
            Advance(*due_.begin()->second, false);
        }
    }
}

void SocketPump::Take(std::unique_ptr<Entry> entry) {
    Entry& taken = *entry;
    // active_ owns the entry; its address serves as the epoll data and as the value in due_.
    active_.emplace(&taken, std::move(entry));
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.ptr = &taken;
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, taken.work->Handle(), &event) < 0) {
        Finish(taken, std::make_exception_ptr(SystemError("epoll_ctl")));
        return;
    }
    // The first Step runs at once, without readability.
    Advance(taken, false);
}

void SocketPump::Advance(Entry& entry, bool readable) {
    std::optional<uint32_t> next;
    try {
        next = entry.work->Step(readable);
    } catch (...) {
        Finish(entry, std::current_exception());
        return;
    }
    if (!next) {
        Finish(entry, nullptr);
        return;
    }
    // Removing the old deadline keeps at most one place per entry in due_.
    if (entry.scheduled) {
        due_.erase(entry.due);
    }
    // At least 1 ms puts the new deadline after the now the due loop compares with. A Step that
    // returns 0 is called again next round instead of keeping that loop going.
    entry.due = due_.emplace(NowMs() + std::max<uint32_t>(*next, 1), &entry);
    entry.scheduled = true;
}

void SocketPump::Finish(Entry& entry, std::exception_ptr failure) {
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, entry.work->Handle(), nullptr);
    if (entry.scheduled) {
        due_.erase(entry.due);
    }
    // The caller may go on (and end the work) as soon as the promise is
    // kept: nothing of the entry is touched after that.
    std::promise<void> done = std::move(entry.done);
    // Erasing from active_ destroys the entry, which is why the promise was moved out first.
    active_.erase(&entry);
    if (failure) {
        done.set_exception(failure);
    } else {
        done.set_value();
    }
}

}  // namespace ostrel
