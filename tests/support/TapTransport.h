#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/DatagramTransport.h"
#include "platform/VirtualNetwork.h"

namespace ostrel::testsupport {

// A machine on the virtual network whose sockets show every datagram they
// send to `onSend` first; returning false drops it. Tests use it to watch the
// link's requests, drop chosen ones, or hold the sending thread at a chosen
// request.
class TapHost : public TransportFactory {
  public:
    using SendHook = std::function<bool(const uint8_t* data, int length)>;

    TapHost(VirtualNetwork& network, std::string address) : inner_(network, std::move(address)) {}
    // Names the machine's interfaces (see VirtualHost).
    void SetInterfaces(std::vector<VirtualInterface> interfaces) {
        inner_.SetInterfaces(std::move(interfaces));
    }
    std::unique_ptr<DatagramTransport> CreateDatagramSocket() override;
    std::unique_ptr<DatagramTransport> CreateBoundDatagramSocket(uint16_t localPort) override;

    SendHook onSend;
    // When set, the system refuses every send as a real socket reports it:
    // nothing goes out, no exception, and LastSendFailure says this.
    std::string sendRefusal;

  private:
    VirtualHost inner_;
};

// The command code of a request frame (0 when it is too short).
uint16_t CommandOf(const uint8_t* data, int length);

}  // namespace ostrel::testsupport
