#pragma once

#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace ostrel {

// One thread that drives many exchanges, each on a socket of its own, by
// readiness (epoll) instead of one sleeping thread per exchange. A thousand
// links writing flash side by side would otherwise wake a thousand threads
// once per block each; here one thread takes whichever answers are in and
// sends what follows them.
//
// An exchange is handed over with Drive, which blocks its caller until the
// exchange is done. The exchange's Step then runs on the pump's thread: the
// caller must not touch what Step uses meanwhile.
class SocketPump {
  public:
    class Work {
      public:
        virtual ~Work() = default;
        // The descriptor whose readability Step waits for; it stays open
        // while the work is driven.
        virtual int Handle() const = 0;
        // Does what is due now; `readable` when a datagram is waiting on
        // Handle (take at most one: the pump asks again while more wait).
        // Returns the milliseconds after which Step wants to be called even
        // without a datagram, or nothing once the work is done.
        virtual std::optional<uint32_t> Step(bool readable) = 0;
    };

    SocketPump() = default;
    // Every Drive must have returned.
    ~SocketPump();
    SocketPump(const SocketPump&) = delete;
    SocketPump& operator=(const SocketPump&) = delete;

    // Runs `work` on the pump's thread (started on first use) until its Step
    // returns nothing; what Step throws is thrown here. Throws
    // std::system_error when the pump cannot be started or cannot watch the
    // handle.
    void Drive(Work& work);

  private:
    struct Entry {
        Work* work = nullptr;
        std::promise<void> done;
        std::multimap<uint64_t, Entry*>::iterator due;
        bool scheduled = false;
    };
    void StartLocked();
    void Loop();
    void Take(std::unique_ptr<Entry> entry);
    void Advance(Entry& entry, bool readable);
    void Finish(Entry& entry, std::exception_ptr failure);

    std::mutex lock_;
    std::vector<std::unique_ptr<Entry>> arriving_;
    bool stopping_ = false;
    int epoll_ = -1;
    int wake_ = -1;
    std::thread thread_;
    // The pump thread's own: the work in hand and when each wants a look.
    std::map<Entry*, std::unique_ptr<Entry>> active_;
    std::multimap<uint64_t, Entry*> due_;
};

}  // namespace ostrel
