#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Appliance.h"
#include "link/NetSocket.h"

namespace ostrel::sim {

// Runs appliances on real UDP sockets: one socket per appliance, one thread,
// an epoll loop that also fires the appliances' timers on the steady clock.
// Appliances never move here (a restart with a new address keeps the socket
// where it is; the notice callback says so).
class UdpApplianceServer {
  public:
    UdpApplianceServer();
    ~UdpApplianceServer();
    UdpApplianceServer(const UdpApplianceServer&) = delete;
    UdpApplianceServer& operator=(const UdpApplianceServer&) = delete;

    // Binds a socket to `address`:`port` (0 = any free port) and starts an
    // appliance on it. Throws SocketException when the bind fails.
    Appliance& Add(const std::string& address, uint16_t port, ApplianceSettings settings);

    // Lets appliance `index` also hear datagrams sent to the broadcast
    // address of its /24 network and to 255.255.255.255, through sockets
    // that other appliances on the same port share. Throws SocketException
    // when a bind fails.
    void HearBroadcasts(size_t index);

    size_t Count() const { return slots_.size(); }
    Appliance& At(size_t index) { return *slots_[index]->appliance; }
    std::string Address(size_t index) const { return slots_[index]->address; }
    // The bound port (the real one when 0 was asked).
    uint16_t Port(size_t index) const { return slots_[index]->port; }

    // Lines for the operator (an appliance that could not move, ...).
    void SetNotice(std::function<void(const std::string&)> notice) { notice_ = std::move(notice); }

    // Serves until `stop()` is true; `stop` is asked at least every
    // `checkMs` and whenever a signal interrupts the wait.
    void Run(const std::function<bool()>& stop, int checkMs = 100);
    // Handles what is ready now and waits at most `waitMs` for more.
    void RunOnce(int waitMs);

  private:
    class Environment;
    struct Slot {
        std::string address;
        uint16_t port = 0;
        std::unique_ptr<DatagramSocket> socket;
        // Receive-only sockets on broadcast addresses; replies leave through
        // `socket`.
        std::vector<std::unique_ptr<DatagramSocket>> listeners;
        std::unique_ptr<Environment> environment;
        std::unique_ptr<Appliance> appliance;
    };
    struct Timer {
        uint64_t id;
        std::function<void()> action;
    };

    uint64_t NowMs() const;
    uint64_t AddTimer(uint32_t delayMs, std::function<void()> action);
    void CancelTimer(uint64_t id);
    void RunDueTimers();
    void ReceiveOne(Slot& slot, DatagramSocket& from);

    // Watches `socket` for datagrams (epoll: one wait costs the same for a
    // thousand sockets as for one).
    void Watch(Slot& slot, DatagramSocket& socket);

    std::vector<std::unique_ptr<Slot>> slots_;
    // What each watched socket's epoll entry stands for, by its index.
    std::vector<std::pair<Slot*, DatagramSocket*>> sources_;
    int epoll_ = -1;
    std::multimap<uint64_t, Timer> timers_;
    uint64_t nextTimerId_ = 1;
    uint64_t startNs_ = 0;
    std::function<void(const std::string&)> notice_;
    std::vector<uint8_t> buffer_;
};

}  // namespace ostrel::sim
