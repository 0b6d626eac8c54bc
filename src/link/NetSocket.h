#pragma once

#include <cstdint>
#include <string>

#include "platform/DatagramTransport.h"
#include "platform/SocketException.h"

namespace ostrel {

// Base of the socket objects: a POSIX descriptor (-1 once closed) and the
// last value given to SetNonBlocking. Owners call Close() when they are done;
// the destructor closes a descriptor that is still open, so an object dropped
// by an exception never leaks it.
class NetSocket {
  public:
    NetSocket() = default;
    ~NetSocket() { Close(); }
    NetSocket(const NetSocket&) = delete;
    NetSocket& operator=(const NetSocket&) = delete;

    int Descriptor() const { return descriptor_; }
    int NonBlocking() const { return nonBlocking_; }

    // Sets the descriptor's non-blocking mode; stores `on` whatever the
    // outcome and returns 0 on success, -1 on failure.
    int SetNonBlocking(int on);
    void Close();

  protected:
    int descriptor_ = -1;
    int nonBlocking_ = 0;
};

// An IPv4 UDP socket that may send to broadcast addresses.
class DatagramSocket : public NetSocket, public DatagramTransport {
  public:
    // Creates the socket and enables broadcast sending. Throws
    // "Socket creation failed (socket())" with the system text.
    DatagramSocket();

    int SetNonBlocking(int on) override { return NetSocket::SetNonBlocking(on); }
    // Resolves host (first IPv4 answer) and sends one datagram. Throws
    // "Failed to resolve name (gethostbyname())" when the name does not
    // resolve. A send the system refuses is not raised; its reason is kept
    // for LastSendFailure ("Send failed (sendto())" with the system text).
    void SendTo(const uint8_t* data, int length, const std::string& host, uint16_t port) override;
    std::string LastSendFailure() const override { return lastSendFailure_; }
    // One recvfrom. On failure returns 0 in non-blocking mode, otherwise throws
    // "Receive failed (recvfrom())" with the system text.
    int ReceiveFrom(uint8_t* buffer, int capacity, std::string& sourceAddress,
                    uint16_t& sourcePort) override;
    // As ReceiveFrom; the arrival interface and local address come from the
    // datagram's IP_PKTINFO.
    int ReceiveFromVia(uint8_t* buffer, int capacity, std::string& sourceAddress,
                       uint16_t& sourcePort, DatagramArrival& arrival) override;
    bool WaitReadable(uint32_t timeoutMs) override;
    int ReadinessHandle() const override { return descriptor_; }
    void Close() override { NetSocket::Close(); }

    // Binds to a local IPv4 address and port (0 = any port); used by the
    // simulator and tests. Throws "Bind failed (bind())" with the system text.
    void Bind(const std::string& address, uint16_t port);
    // The local port after Bind or the first send.
    uint16_t LocalPort() const;

  private:
    // One recvmsg; fills `arrival` when it is given.
    int Receive(uint8_t* buffer, int capacity, std::string& sourceAddress, uint16_t& sourcePort,
                DatagramArrival* arrival);

    std::string lastSendFailure_;
};

// The real transport factory: DatagramSocket over POSIX UDP.
class SocketTransportFactory : public TransportFactory {
  public:
    std::unique_ptr<DatagramTransport> CreateDatagramSocket() override;
    // Bound to 0.0.0.0:localPort.
    std::unique_ptr<DatagramTransport> CreateBoundDatagramSocket(uint16_t localPort) override;
};

// Looks `service` up in the system's service database for `protocol`; when it
// is not there, the decimal value of its leading digits (0 when there are none).
uint16_t ResolveServicePort(const std::string& service, const std::string& protocol);

}  // namespace ostrel
