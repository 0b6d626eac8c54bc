/*
 * Simulated UDP over virtual time: VirtualNetwork keeps a table of bound endpoints by id, and
 * VirtualEndpoint is the socket a test or the device link uses. A send resolves the host, logs the
 * datagram, finds every binding it reaches, applies loss, duplication, jitter and reordering from
 * the seeded generator, and schedules one clock event per copy. When the clock runs that event,
 * Deliver looks the endpoint up by id again and hands the datagram to its handler or its queue.
 * Blocking receives and WaitReadable advance the clock until something is queued.
 */
#include "platform/VirtualNetwork.h"

#include <algorithm>
#include <cstring>

#include "platform/SocketException.h"

namespace ostrel {

// The same seed and the same sends give the same drops, copies and delays.
VirtualNetwork::VirtualNetwork(VirtualClock& clock, uint64_t seed) : clock_(clock), random_(seed) {}

VirtualNetwork::~VirtualNetwork() = default;

void VirtualNetwork::SetConditions(const NetworkConditions& conditions) {
    std::lock_guard lock(mutex_);
    conditions_ = conditions;
}

NetworkConditions VirtualNetwork::Conditions() const {
    std::lock_guard lock(mutex_);
    return conditions_;
}

// The caller holds mutex_; addresses are compared as text, as they were given.
bool VirtualNetwork::Taken(const std::string& address, uint16_t port) const {
    return std::any_of(bindings_.begin(), bindings_.end(), [&](const auto& entry) {
        return entry.second.port == port && entry.second.address == address;
    });
}

std::unique_ptr<VirtualEndpoint> VirtualNetwork::Open(const std::string& address, uint16_t port) {
    uint32_t parsed = 0;
    if (!ParseIpv4(address, parsed)) {
        throw SocketException("Bind failed (bind()): invalid address " + address);
    }
    std::lock_guard lock(mutex_);
    // After 65535 the counter wraps to 0 and restarts at 49152; ports already taken at this
    // address are skipped.
    if (port == 0) {
        do {
            port = nextEphemeralPort_++;
            if (nextEphemeralPort_ == 0) {
                nextEphemeralPort_ = 49152;
            }
        } while (Taken(address, port));
    } else if (Taken(address, port)) {
        throw SocketException("Bind failed (bind()): Address already in use");
    }
    uint64_t id = nextEndpointId_++;
    // The constructor is private and this class is its friend, so the endpoint is made here with
    // new.
    std::unique_ptr<VirtualEndpoint> endpoint(new VirtualEndpoint(*this, id, address, port));
    // The table holds a raw pointer; the endpoint removes its own entry through Unregister when it
    // closes or is destroyed.
    bindings_[id] = Binding{endpoint.get(), address, port};
    return endpoint;
}

void VirtualNetwork::AddHostName(const std::string& name, const std::string& address) {
    std::lock_guard lock(mutex_);
    hostNames_[name] = address;
}

std::vector<VirtualNetwork::Sent> VirtualNetwork::SentLog() const {
    std::lock_guard lock(mutex_);
    return sentLog_;
}

void VirtualNetwork::ClearSentLog() {
    std::lock_guard lock(mutex_);
    sentLog_.clear();
}

void VirtualNetwork::Send(VirtualEndpoint& from, const uint8_t* data, int length,
                          const std::string& host, uint16_t port) {
    // The sender waits for an answer next: time holds for it until then.
    clock_.MarkBusy();
    std::string destination = host;
    uint32_t target = 0;
    {
        std::lock_guard lock(mutex_);
        auto named = hostNames_.find(host);
        if (named != hostNames_.end()) {
            destination = named->second;
        }
    }
    if (!ParseIpv4(destination, target)) {
        throw SocketException("Failed to resolve name (gethostbyname())");
    }

    VirtualDatagram datagram;
    datagram.sourceAddress = from.Address();
    datagram.sourcePort = from.Port();
    datagram.destinationAddress = destination;
    datagram.destinationPort = port;
    // A negative length gives an empty payload.
    datagram.data.assign(data, data + std::max(0, length));

    struct Delivery {
        uint64_t endpointId;
        uint32_t delay;
    };
    std::vector<Delivery> deliveries;
    {
        std::lock_guard lock(mutex_);
        // Every send is logged, including one that reaches nobody.
        sentLog_.push_back({clock_.Now(), datagram});
        bool limitedBroadcast = target == 0xFFFFFFFFu;
        // Subnet broadcast compares all but the low byte, the /24 network, with each binding's
        // address.
        bool subnetBroadcast = !limitedBroadcast && (target & 0xFF) == 0xFF;
        std::uniform_real_distribution<double> chance(0.0, 1.0);
        for (const auto& [id, binding] : bindings_) {
            // The sender never receives its own datagram, not even one sent to its own address and
            // port.
            if (binding.endpoint == &from || binding.port != port) {
                continue;
            }
            uint32_t bound = 0;
            ParseIpv4(binding.address, bound);
            bool reaches = limitedBroadcast || (subnetBroadcast && (bound >> 8) == (target >> 8)) ||
                           bound == target;
            if (!reaches) {
                continue;
            }
            int copies = 1;
            // Random numbers are drawn only for conditions above zero, so turning one on shifts
            // every later draw.
            if (conditions_.loss > 0 && chance(random_) < conditions_.loss) {
                copies = 0;
            }
            if (copies > 0 && conditions_.duplication > 0 &&
                chance(random_) < conditions_.duplication) {
                copies = 2;
            }
            for (int c = 0; c < copies; ++c) {
                uint32_t delay = conditions_.latencyMs;
                if (conditions_.jitterMs > 0) {
                    // The modulo gives 0..jitterMs inclusive: jitter 3 yields 0, 1, 2 or 3 ms
                    // more; each copy gets its own delay, so duplicates may arrive apart.
                    delay += static_cast<uint32_t>(random_() % (conditions_.jitterMs + 1));
                }
                if (conditions_.reordering > 0 && chance(random_) < conditions_.reordering) {
                    delay += conditions_.reorderDelayMs;
                }
                deliveries.push_back({id, delay});
            }
        }
    }
    // Events are scheduled after mutex_ is released, so the network's lock and the clock's lock
    // are never held together here.
    for (const auto& delivery : deliveries) {
        uint64_t id = delivery.endpointId;
        // The event keeps its own copy of the datagram and refers to the network, which must
        // outlive every pending delivery.
        clock_.Schedule(delivery.delay, [this, id, datagram] { Deliver(id, datagram); });
    }
}

void VirtualNetwork::Deliver(uint64_t endpointId, const VirtualDatagram& datagram) {
    VirtualEndpoint* endpoint = nullptr;
    {
        std::lock_guard lock(mutex_);
        auto it = bindings_.find(endpointId);
        if (it == bindings_.end()) {
            // An endpoint closed before the event ran receives nothing.
            return;
        }
        endpoint = it->second.endpoint;
    }
    // Receive runs without the network's lock, so a handler may send in turn.
    endpoint->Receive(datagram);
}

void VirtualNetwork::Unregister(uint64_t endpointId) {
    std::lock_guard lock(mutex_);
    bindings_.erase(endpointId);
}

void VirtualNetwork::Rebind(uint64_t endpointId, const std::string& address) {
    std::lock_guard lock(mutex_);
    auto it = bindings_.find(endpointId);
    if (it != bindings_.end()) {
        it->second.address = address;
    }
}

VirtualEndpoint::VirtualEndpoint(VirtualNetwork& network, uint64_t id, std::string address,
                                 uint16_t port)
    : network_(network), id_(id), address_(std::move(address)), port_(port) {}

VirtualEndpoint::~VirtualEndpoint() {
    Close();
}

// The flag is only stored; ReceiveFromVia and the wait read it.
int VirtualEndpoint::SetNonBlocking(int on) {
    nonBlocking_ = on;
    return 0;
}

void VirtualEndpoint::SendTo(const uint8_t* data, int length, const std::string& host,
                             uint16_t port) {
    // Sending on a closed endpoint is silently dropped.
    if (closed_) {
        return;
    }
    network_.Send(*this, data, length, host, port);
}

int VirtualEndpoint::ReceiveFrom(uint8_t* buffer, int capacity, std::string& sourceAddress,
                                 uint16_t& sourcePort) {
    DatagramArrival arrival;
    return ReceiveFromVia(buffer, capacity, sourceAddress, sourcePort, arrival);
}

int VirtualEndpoint::ReceiveFromVia(uint8_t* buffer, int capacity, std::string& sourceAddress,
                                    uint16_t& sourcePort, DatagramArrival& arrival) {
    arrival = {};
    // A blocking receive with an empty queue runs virtual time forward, up to an hour of it.
    if (!closed_ && nonBlocking_ == 0 && !HasQueued()) {
        constexpr uint32_t kBlockingLimitMs = 3600 * 1000;
        network_.Clock().AdvanceUntil([this] { return HasQueued(); }, kBlockingLimitMs);
    }
    std::lock_guard lock(mutex_);
    // Still empty after the wait: non-blocking returns 0, blocking throws EBADF when closed and
    // EAGAIN otherwise.
    if (closed_ || queue_.empty()) {
        if (nonBlocking_ != 0) {
            return 0;
        }
        throw SocketException::WithSystemText("Receive failed (recvfrom())",
                                              closed_ ? EBADF : EAGAIN);
    }
    VirtualDatagram datagram = std::move(queue_.front());
    queue_.pop_front();
    // A datagram longer than the buffer is cut and the rest is lost: capacity 4 and 10 bytes
    // returns 4.
    int count = std::min<int>(std::max(0, capacity), static_cast<int>(datagram.data.size()));
    if (count > 0) {
        std::memcpy(buffer, datagram.data.data(), static_cast<size_t>(count));
    }
    sourceAddress = datagram.sourceAddress;
    sourcePort = datagram.sourcePort;
    uint32_t source = 0;
    ParseIpv4(datagram.sourceAddress, source);
    const VirtualInterface* via = nullptr;
    // First choice is the interface on the sender's /24 network.
    for (const auto& network : interfaces_) {
        uint32_t local = 0;
        if (ParseIpv4(network.Address, local) && (local >> 8) == (source >> 8)) {
            via = &network;
            break;
        }
    }
    // Only when none matched, the interface at the endpoint's own address.
    for (const auto& network : interfaces_) {
        if (via == nullptr && network.Address == address_) {
            via = &network;
        }
    }
    if (via != nullptr) {
        arrival.InterfaceName = via->Name;
        arrival.LocalAddress = via->Address;
    }
    return count;
}

bool VirtualEndpoint::WaitReadable(uint32_t timeoutMs) {
    // A closed endpoint reports false without moving time.
    if (closed_) {
        return false;
    }
    return network_.Clock().AdvanceUntil([this] { return HasQueued(); }, timeoutMs);
}

void VirtualEndpoint::Close() {
    // The flag makes Close idempotent, so the destructor's call after an explicit Close does
    // nothing.
    if (!closed_) {
        closed_ = true;
        network_.Unregister(id_);
    }
}

void VirtualEndpoint::Rebind(const std::string& address) {
    address_ = address;
    // The local address and the network's binding both change, so sends and deliveries follow the
    // new address.
    network_.Rebind(id_, address);
}

void VirtualEndpoint::SetInterfaces(std::vector<VirtualInterface> interfaces) {
    std::lock_guard lock(mutex_);
    interfaces_ = std::move(interfaces);
}

void VirtualEndpoint::SetReceiveHandler(std::function<void(const VirtualDatagram&)> handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

size_t VirtualEndpoint::QueuedDatagrams() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

bool VirtualEndpoint::HasQueued() const {
    return QueuedDatagrams() > 0;
}

// The handler is copied under the lock and called after it is released, since it may call back
// into this endpoint, whose mutex is not recursive.
void VirtualEndpoint::Receive(const VirtualDatagram& datagram) {
    std::function<void(const VirtualDatagram&)> handler;
    {
        std::lock_guard lock(mutex_);
        if (closed_) {
            return;
        }
        if (!handler_) {
            queue_.push_back(datagram);
            return;
        }
        handler = handler_;
    }
    handler(datagram);
}

std::unique_ptr<DatagramTransport> VirtualHost::CreateDatagramSocket() {
    // Open with no port picks a free ephemeral port at the host's address.
    auto endpoint = network_.Open(address_);
    endpoint->SetInterfaces(interfaces_);
    return endpoint;
}

std::unique_ptr<DatagramTransport> VirtualHost::CreateBoundDatagramSocket(uint16_t localPort) {
    auto endpoint = network_.Open(address_, localPort);
    endpoint->SetInterfaces(interfaces_);
    return endpoint;
}

}  // namespace ostrel
