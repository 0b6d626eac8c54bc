#pragma once

#include <cstdint>
#include <memory>

#include "platform/DatagramTransport.h"

namespace ostrel {

// Transports that all sit at one fixed local port: each socket the link opens
// is bound to it (the link opens one at a time, so it never collides with
// itself). A port that cannot be bound raises a SocketException naming it.
class BoundTransports : public TransportFactory {
  public:
    BoundTransports(TransportFactory& inner, uint16_t localPort)
        : inner_(inner), localPort_(localPort) {}

    std::unique_ptr<DatagramTransport> CreateDatagramSocket() override;
    std::unique_ptr<DatagramTransport> CreateBoundDatagramSocket(uint16_t localPort) override {
        return inner_.CreateBoundDatagramSocket(localPort);
    }
    uint16_t LocalPort() const { return localPort_; }

  private:
    TransportFactory& inner_;
    uint16_t localPort_;
};

// Binds `localPort` through `transports` and lets it go again; empty when
// that worked, else why not ("local UDP port 20011 cannot be used: Address
// already in use").
std::string LocalPortRefusal(TransportFactory& transports, uint16_t localPort);

}  // namespace ostrel
