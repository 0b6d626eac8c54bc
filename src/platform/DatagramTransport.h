#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/SocketException.h"

namespace ostrel {

// Where a received datagram came in on this machine: the local interface's
// name and the local address it was sent to. Empty when the transport cannot
// tell.
struct DatagramArrival {
    std::string InterfaceName;
    std::string LocalAddress;
};

// The seam through which the device link sends and receives datagrams. The
// real transport is DatagramSocket (POSIX UDP); tests use an endpoint on a
// VirtualNetwork. Failures are raised as SocketException.
class DatagramTransport {
  public:
    virtual ~DatagramTransport() = default;

    // Sets non-blocking mode; returns 0 on success.
    virtual int SetNonBlocking(int on) = 0;
    // Sends one datagram to host (dotted IPv4 text or a host name) and port.
    virtual void SendTo(const uint8_t* data, int length, const std::string& host,
                        uint16_t port) = 0;
    // Receives one datagram of at most `capacity` bytes. Non-blocking with
    // nothing waiting: returns 0. Otherwise the byte count, with the sender's
    // dotted address and port.
    virtual int ReceiveFrom(uint8_t* buffer, int capacity, std::string& sourceAddress,
                            uint16_t& sourcePort) = 0;
    // ReceiveFrom that also tells where the datagram arrived. A transport
    // that cannot tell leaves `arrival` empty.
    virtual int ReceiveFromVia(uint8_t* buffer, int capacity, std::string& sourceAddress,
                               uint16_t& sourcePort, DatagramArrival& arrival) {
        arrival = {};
        return ReceiveFrom(buffer, capacity, sourceAddress, sourcePort);
    }
    // Blocks until a datagram is waiting or `timeoutMs` have passed (on the
    // transport's own clock); true when one is waiting.
    virtual bool WaitReadable(uint32_t timeoutMs) = 0;
    // The descriptor that becomes readable when a datagram is waiting, for a
    // SocketPump to watch; -1 when the transport has none (its waits then
    // stay with WaitReadable).
    virtual int ReadinessHandle() const { return -1; }
    // Closes the transport; later calls fail.
    virtual void Close() = 0;
    // Why the last SendTo sent nothing (the system's reason, such as an
    // unreachable network); empty when it went out. A transport that raises
    // its send failures instead leaves this empty.
    virtual std::string LastSendFailure() const { return {}; }
};

// Makes the transports the device link opens: one per login or sweep.
class TransportFactory {
  public:
    virtual ~TransportFactory() = default;
    // A new IPv4 UDP transport, broadcast enabled, not bound to a local port.
    virtual std::unique_ptr<DatagramTransport> CreateDatagramSocket() = 0;
    // The same, bound to `localPort` on every local address, so that a
    // firewall rule can let the answers to it in. Throws SocketException
    // when the port is taken or cannot be bound.
    virtual std::unique_ptr<DatagramTransport> CreateBoundDatagramSocket(uint16_t localPort) {
        throw SocketException("Bind failed (bind()): cannot bind local port " +
                              std::to_string(localPort) + " here");
    }
};

}  // namespace ostrel
