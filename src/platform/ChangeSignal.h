#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace ostrel {

// Lets one thread sleep until another has something new for it, instead of
// waking at a fixed rate to look. The worker calls Notify after each change
// worth a look; the watcher keeps the count it last saw and waits for it to
// move on. A change made before the wait starts is not missed: the count has
// already moved.
class ChangeSignal {
  public:
    void Notify() {
        {
            std::lock_guard lock(lock_);
            ++changes_;
        }
        changed_.notify_all();
    }

    // The number of changes so far; the starting point of a wait.
    uint64_t Changes() const {
        std::lock_guard lock(lock_);
        return changes_;
    }

    // Waits until the count differs from `seen` or `timeoutMs` (real time)
    // has passed; returns the count then.
    uint64_t WaitPast(uint64_t seen, uint32_t timeoutMs) {
        std::unique_lock lock(lock_);
        changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                          [&] { return changes_ != seen; });
        return changes_;
    }

  private:
    mutable std::mutex lock_;
    std::condition_variable changed_;
    uint64_t changes_ = 0;
};

}  // namespace ostrel
