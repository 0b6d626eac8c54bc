#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ostrel::sim {

// What an appliance model needs from the world around it: the time, timers,
// a way to put datagrams on the wire and a way to move to another address.
// One implementation sits on the VirtualNetwork and VirtualClock (tests), one
// on real UDP sockets (the ostrel-sim program). The model never blocks and
// never sleeps: everything that happens later goes through Schedule.
class ApplianceEnvironment {
  public:
    using TimerId = uint64_t;

    virtual ~ApplianceEnvironment() = default;

    // Milliseconds on the environment's clock (virtual or steady); never wraps.
    virtual uint64_t NowMs() = 0;
    // Runs `action` once, `delayMs` from now. Never runs it before returning.
    virtual TimerId Schedule(uint32_t delayMs, std::function<void()> action) = 0;
    virtual void Cancel(TimerId id) = 0;

    // Sends one datagram from the appliance's address and port.
    virtual void Send(const std::vector<uint8_t>& datagram, const std::string& address,
                      uint16_t port) = 0;

    // The address the appliance is reachable at now.
    virtual std::string Address() const = 0;
    // Moves the appliance to `address` (a restart with a new address or a
    // DHCP lease). False when this environment cannot move it; it then stays.
    virtual bool MoveTo(const std::string& address) = 0;
};

}  // namespace ostrel::sim
