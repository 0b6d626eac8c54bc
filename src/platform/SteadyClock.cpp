/*
 * The monotonic steady clock in milliseconds, and a sleep of the calling thread.
 */
#include "platform/Clock.h"

#include <chrono>
#include <thread>

namespace ostrel {

uint32_t SteadyClock::Tick() {
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    // Keeps only the low 32 bits, so Tick wraps around.
    return static_cast<uint32_t>(ms);
}

void SteadyClock::Sleep(uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace ostrel
