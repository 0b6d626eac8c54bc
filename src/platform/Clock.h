#pragma once

#include <cstdint>

namespace ostrel {

// Millisecond tick counter and sleep. Ticks are 32-bit and wrap; compare them
// only by unsigned difference: `clock.Tick() - start >= timeout`.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual uint32_t Tick() = 0;
    virtual void Sleep(uint32_t ms) = 0;
};

// Milliseconds elapsed since `start`, correct across the 32-bit wrap.
inline uint32_t TicksSince(Clock& clock, uint32_t start) {
    return static_cast<uint32_t>(clock.Tick() - start);
}

// The real clock: std::chrono::steady_clock and std::this_thread::sleep_for.
class SteadyClock : public Clock {
  public:
    uint32_t Tick() override;
    void Sleep(uint32_t ms) override;
};

}  // namespace ostrel
