#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "platform/DatagramTransport.h"
#include "platform/DottedDecimal.h"
#include "platform/VirtualClock.h"

namespace ostrel {

// Delivery conditions of a VirtualNetwork. Probabilities are per delivery
// (a broadcast reaching three peers is three deliveries).
struct NetworkConditions {
    uint32_t latencyMs = 0;       // every delivery takes this long
    uint32_t jitterMs = 0;        // plus a random 0..jitterMs
    double loss = 0.0;            // chance that a delivery is dropped
    double duplication = 0.0;     // chance that a delivery arrives twice
    double reordering = 0.0;      // chance that a delivery is held back...
    uint32_t reorderDelayMs = 5;  // ...by this much more, so later ones overtake it
};

struct VirtualDatagram {
    std::string sourceAddress;
    uint16_t sourcePort = 0;
    std::string destinationAddress;  // as sent: may be a broadcast address
    uint16_t destinationPort = 0;
    std::vector<uint8_t> data;
};

class VirtualEndpoint;

// A named network interface of a virtual machine, at one IPv4 address of a
// /24 network.
struct VirtualInterface {
    std::string Name;
    std::string Address;
};

// An in-process IPv4 network on virtual time. Endpoints live at any address
// and port. A datagram to a.b.c.255 reaches every endpoint in a.b.c.0/24 bound
// to the destination port, one to 255.255.255.255 reaches every endpoint bound
// to that port, a unicast reaches the one endpoint at that address and port.
// The sender never receives its own broadcast. Deliveries follow the clock:
// they happen while someone sleeps on it (or waits on an endpoint).
class VirtualNetwork {
  public:
    explicit VirtualNetwork(VirtualClock& clock, uint64_t seed = 1);
    ~VirtualNetwork();
    VirtualNetwork(const VirtualNetwork&) = delete;
    VirtualNetwork& operator=(const VirtualNetwork&) = delete;

    VirtualClock& Clock() { return clock_; }

    void SetConditions(const NetworkConditions& conditions);
    NetworkConditions Conditions() const;

    // A new endpoint at `address` and `port` (0 picks a free port from 49152
    // up). Throws SocketException when the address and port are taken.
    std::unique_ptr<VirtualEndpoint> Open(const std::string& address, uint16_t port = 0);

    // Host names that SendTo resolves; anything else must be dotted IPv4 text.
    void AddHostName(const std::string& name, const std::string& address);

    // Every datagram sent on the network, with the virtual time of sending.
    struct Sent {
        uint64_t time;
        VirtualDatagram datagram;
    };
    std::vector<Sent> SentLog() const;
    void ClearSentLog();

  private:
    friend class VirtualEndpoint;
    struct Binding {
        VirtualEndpoint* endpoint;
        std::string address;
        uint16_t port;
    };

    void Send(VirtualEndpoint& from, const uint8_t* data, int length, const std::string& host,
              uint16_t port);
    void Deliver(uint64_t endpointId, const VirtualDatagram& datagram);
    void Unregister(uint64_t endpointId);
    void Rebind(uint64_t endpointId, const std::string& address);
    bool Taken(const std::string& address, uint16_t port) const;

    VirtualClock& clock_;
    mutable std::mutex mutex_;
    std::mt19937_64 random_;
    NetworkConditions conditions_;
    std::map<uint64_t, Binding> bindings_;
    std::map<std::string, std::string> hostNames_;
    std::vector<Sent> sentLog_;
    uint64_t nextEndpointId_ = 1;
    uint16_t nextEphemeralPort_ = 49152;
};

// One socket on a VirtualNetwork. By default received datagrams queue up for
// ReceiveFrom (what the device link uses). With a receive handler set (what
// simulated appliances use), each datagram is handed to the handler at the
// moment of delivery instead.
class VirtualEndpoint : public DatagramTransport {
  public:
    ~VirtualEndpoint() override;

    int SetNonBlocking(int on) override;
    void SendTo(const uint8_t* data, int length, const std::string& host, uint16_t port) override;
    // Non-blocking with nothing queued: 0. Blocking: advances virtual time
    // until a datagram arrives (or an hour passes, then throws).
    int ReceiveFrom(uint8_t* buffer, int capacity, std::string& sourceAddress,
                    uint16_t& sourcePort) override;
    // The arrival is the machine's interface on the sender's /24 network,
    // else the one at the endpoint's own address (empty when the endpoint
    // has no interfaces).
    int ReceiveFromVia(uint8_t* buffer, int capacity, std::string& sourceAddress,
                       uint16_t& sourcePort, DatagramArrival& arrival) override;
    bool WaitReadable(uint32_t timeoutMs) override;
    void Close() override;

    // The interfaces of the machine the endpoint belongs to.
    void SetInterfaces(std::vector<VirtualInterface> interfaces);

    const std::string& Address() const { return address_; }
    uint16_t Port() const { return port_; }
    // Moves the endpoint to another address (an appliance taking a new IP).
    void Rebind(const std::string& address);
    void SetReceiveHandler(std::function<void(const VirtualDatagram&)> handler);
    size_t QueuedDatagrams() const;

  private:
    friend class VirtualNetwork;
    VirtualEndpoint(VirtualNetwork& network, uint64_t id, std::string address, uint16_t port);
    void Receive(const VirtualDatagram& datagram);
    bool HasQueued() const;

    VirtualNetwork& network_;
    uint64_t id_;
    std::string address_;
    uint16_t port_;
    bool closed_ = false;
    int nonBlocking_ = 0;
    mutable std::mutex mutex_;
    std::deque<VirtualDatagram> queue_;
    std::vector<VirtualInterface> interfaces_;
    std::function<void(const VirtualDatagram&)> handler_;
};

// A machine on the virtual network: the device link's TransportFactory in
// tests. Every socket it creates sits at `address` on a free port. A host
// with interfaces tells on which one each datagram arrived (the first
// interface is the one at `address`); it still sends from `address`.
class VirtualHost : public TransportFactory {
  public:
    VirtualHost(VirtualNetwork& network, std::string address)
        : network_(network), address_(std::move(address)) {}
    VirtualHost(VirtualNetwork& network, std::vector<VirtualInterface> interfaces)
        : network_(network),
          address_(interfaces.empty() ? std::string() : interfaces.front().Address),
          interfaces_(std::move(interfaces)) {}
    std::unique_ptr<DatagramTransport> CreateDatagramSocket() override;
    // At `address` and `localPort`.
    std::unique_ptr<DatagramTransport> CreateBoundDatagramSocket(uint16_t localPort) override;
    const std::string& Address() const { return address_; }
    const std::vector<VirtualInterface>& Interfaces() const { return interfaces_; }
    // Names the machine's interfaces; sockets created afterwards tell them.
    void SetInterfaces(std::vector<VirtualInterface> interfaces) {
        interfaces_ = std::move(interfaces);
    }

  private:
    VirtualNetwork& network_;
    std::string address_;
    std::vector<VirtualInterface> interfaces_;
};

}  // namespace ostrel
