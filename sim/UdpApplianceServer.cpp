/*
 * Runs any number of simulated appliances on one thread over UDP. Add binds a socket for each
 * appliance, keeps it in a heap-allocated Slot together with an Environment, and registers the
 * socket with one epoll instance. Through the Environment the Appliance reads the clock, schedules
 * timers and sends datagrams. RunOnce fires due timers, waits for readable sockets no longer than
 * the next timer, passes one datagram per ready socket to its appliance, and fires timers again.
 * timers_ is keyed by due time in milliseconds since construction, and the code treats its first
 * entry as the earliest.
 */
#include "UdpApplianceServer.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/DottedDecimal.h"
#include "platform/SocketException.h"

namespace ostrel::sim {

namespace {
// Uses the steady clock, so changes to the wall clock do not shift timers.
uint64_t SteadyNs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}
// Large enough for any UDP datagram.
constexpr size_t RECEIVE_BUFFER_SIZE = 65536;
}  // namespace

// Send reports socket errors through notice_ and drops the datagram, so one failed send does not
// end the loop. MoveTo always refuses, so the appliance stays bound at its first address.
class UdpApplianceServer::Environment : public ApplianceEnvironment {
  public:
    Environment(UdpApplianceServer& server, Slot& slot) : server_(server), slot_(slot) {}

    uint64_t NowMs() override { return server_.NowMs(); }
    TimerId Schedule(uint32_t delayMs, std::function<void()> action) override {
        return server_.AddTimer(delayMs, std::move(action));
    }
    void Cancel(TimerId id) override { server_.CancelTimer(id); }
    void Send(const std::vector<uint8_t>& datagram, const std::string& address,
              uint16_t port) override {
        try {
            slot_.socket->SendTo(datagram.data(), static_cast<int>(datagram.size()), address, port);
        } catch (const SocketException& e) {
            if (server_.notice_) {
                server_.notice_(slot_.address + ": " + e.what());
            }
        }
    }
    std::string Address() const override { return slot_.address; }
    bool MoveTo(const std::string& address) override {
        if (server_.notice_) {
            server_.notice_("appliance at " + slot_.address + " would move to " + address +
                            "; it keeps listening on " + slot_.address);
        }
        return false;
    }

  private:
    UdpApplianceServer& server_;
    Slot& slot_;
};

// startNs_ is the zero point of NowMs. The receive buffer is allocated once and shared by all
// sockets.
UdpApplianceServer::UdpApplianceServer()
    : epoll_(::epoll_create1(EPOLL_CLOEXEC)), startNs_(SteadyNs()), buffer_(RECEIVE_BUFFER_SIZE) {
    if (epoll_ < 0) {
        throw SocketException(std::string("epoll_create1 failed: ") + std::strerror(errno));
    }
}

// The epoll entry carries the index this pair will have in sources_, and RunOnce finds it by that
// index. The pair is appended only after epoll_ctl succeeds, so the two stay in step. The slot
// pointer stays valid because each Slot lives on the heap.
void UdpApplianceServer::Watch(Slot& slot, DatagramSocket& socket) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = sources_.size();
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, socket.Descriptor(), &event) != 0) {
        throw SocketException(std::string("epoll_ctl failed: ") + std::strerror(errno));
    }
    sources_.emplace_back(&slot, &socket);
}

// Each appliance is destroyed before its sockets are closed.
UdpApplianceServer::~UdpApplianceServer() {
    ::close(epoll_);
    for (auto& slot : slots_) {
        slot->appliance.reset();
        slot->socket->Close();
        for (auto& listener : slot->listeners) {
            listener->Close();
        }
    }
}

// A failure to bind or to register closes the socket before rethrowing. slots_ is left unchanged.
Appliance& UdpApplianceServer::Add(const std::string& address, uint16_t port,
                                   ApplianceSettings settings) {
    auto slot = std::make_unique<Slot>();
    slot->socket = std::make_unique<DatagramSocket>();
    try {
        slot->socket->Bind(address, port);
        slot->socket->SetNonBlocking(1);
    } catch (...) {
        slot->socket->Close();
        throw;
    }
    slot->address = address;
    // Taken from the bound socket, so a port of 0 records the port the system chose.
    slot->port = slot->socket->LocalPort();
    slot->environment = std::make_unique<Environment>(*this, *slot);
    slot->appliance = std::make_unique<Appliance>(*slot->environment, std::move(settings));
    try {
        Watch(*slot, *slot->socket);
    } catch (...) {
        slot->socket->Close();
        throw;
    }
    slots_.push_back(std::move(slot));
    return *slots_.back()->appliance;
}

void UdpApplianceServer::HearBroadcasts(size_t index) {
    Slot& slot = *slots_.at(index);
    uint32_t ip = 0;
    if (!ParseIpv4(slot.address, ip)) {
        throw SocketException("Bind failed (bind()): invalid address " + slot.address);
    }
    for (const std::string& broadcast :
         {FormatDottedAddress(ip | 0xFFu), std::string("255.255.255.255")}) {
        auto listener = std::make_unique<DatagramSocket>();
        try {
            // Every appliance of the network binds the same broadcast
            // address and port; each one receives every broadcast.
            int on = 1;
            ::setsockopt(listener->Descriptor(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            listener->Bind(broadcast, slot.port);
            listener->SetNonBlocking(1);
            Watch(slot, *listener);
        } catch (...) {
            listener->Close();
            throw;
        }
        slot.listeners.push_back(std::move(listener));
    }
}

uint64_t UdpApplianceServer::NowMs() const {
    return (SteadyNs() - startNs_) / 1000000;
}

// Ids come from a counter and are never reused. The due time is NowMs plus the delay.
uint64_t UdpApplianceServer::AddTimer(uint32_t delayMs, std::function<void()> action) {
    uint64_t id = nextTimerId_++;
    timers_.emplace(NowMs() + delayMs, Timer{id, std::move(action)});
    return id;
}

// Searches by id. An unknown id, or one whose timer has already run, is ignored.
void UdpApplianceServer::CancelTimer(uint64_t id) {
    auto it = std::find_if(timers_.begin(), timers_.end(),
                           [id](const auto& entry) { return entry.second.id == id; });
    if (it != timers_.end()) {
        timers_.erase(it);
    }
}

// The action is moved out and its entry erased before the call, so the action may add or cancel
// timers freely. NowMs is read again on each pass, so an action that schedules a zero delay runs
// in the same call.
void UdpApplianceServer::RunDueTimers() {
    while (!timers_.empty() && timers_.begin()->first <= NowMs()) {
        std::function<void()> action = std::move(timers_.begin()->second.action);
        timers_.erase(timers_.begin());
        action();
    }
}

// One datagram per readiness: the epoll entry is level-triggered, so a socket
// that holds more is reported again by the next wait, and no receive is spent
// on finding a socket empty.
void UdpApplianceServer::ReceiveOne(Slot& slot, DatagramSocket& from) {
    std::string source;
    uint16_t sourcePort = 0;
    int received =
        from.ReceiveFrom(buffer_.data(), static_cast<int>(buffer_.size()), source, sourcePort);
    if (received > 0) {
        slot.appliance->Receive(buffer_.data(), static_cast<size_t>(received), source, sourcePort);
    }
}

// Example: with waitMs 100 and the next timer due in 30 ms, the wait is 30. An overdue timer or a
// negative waitMs gives 0, so the wait is always bounded.
void UdpApplianceServer::RunOnce(int waitMs) {
    RunDueTimers();
    int wait = waitMs;
    if (!timers_.empty()) {
        uint64_t now = NowMs();
        uint64_t due = timers_.begin()->first;
        wait = std::min<int64_t>(wait, due > now ? static_cast<int64_t>(due - now) : 0);
    }
    epoll_event events[256];
    // Reads at most 256 events per wait. Sockets still readable are reported again next time. When
    // epoll_wait fails it returns -1 and no socket is read.
    int ready = ::epoll_wait(epoll_, events, 256, std::max(wait, 0));
    for (int i = 0; i < ready; ++i) {
        const auto& [slot, socket] = sources_[events[i].data.u64];
        ReceiveOne(*slot, *socket);
    }
    // Runs the timers that fell due during the wait.
    RunDueTimers();
}

// stop is checked between rounds. checkMs bounds how long an idle server takes to notice it.
void UdpApplianceServer::Run(const std::function<bool()>& stop, int checkMs) {
    while (!stop()) {
        RunOnce(checkMs);
    }
}

}  // namespace ostrel::sim
