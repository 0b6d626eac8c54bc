#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "link/Frame.h"
#include "platform/VirtualClock.h"
#include "platform/VirtualNetwork.h"
#include "sim/VirtualAppliance.h"

namespace ostrel::sim::test {

using Bytes = std::vector<uint8_t>;

// "5A A9 7B DE" -> bytes (white space ignored).
Bytes Hex(std::string_view text);
// The characters of `text` as bytes.
Bytes Ascii(std::string_view text);
// Four bytes, most significant first (for session ids, which tests read back).
Bytes Be32(uint32_t value);
Bytes Cat(std::initializer_list<Bytes> parts);

uint16_t CodeOf(const Bytes& frame);
uint32_t SessionOf(const Bytes& frame);

// The SHA-1 digest of "abc", as the utility sends it for that password.
inline constexpr const char* ABC_DIGEST = "A9993E364706816ABA3E25717850C26C9CD0D89D";

// A socket of the utility's side on the virtual network: sends hand-built
// datagrams and collects what comes back.
class PlainClient {
  public:
    explicit PlainClient(VirtualNetwork& network, const std::string& address = "192.168.1.100");

    void Send(const Bytes& datagram, const std::string& to = "192.168.1.20", uint16_t port = 20010);
    // Lets `waitMs` of virtual time pass, then returns every datagram received.
    std::vector<VirtualDatagram> Receive(uint32_t waitMs = 1);
    // Sends and returns the single reply (empty when none; fails the test when
    // more than one came).
    Bytes Exchange(const Bytes& request, const std::string& to = "192.168.1.20",
                   uint32_t waitMs = 1);

    std::string Address() const { return endpoint_->Address(); }
    uint16_t Port() const { return endpoint_->Port(); }

  private:
    VirtualNetwork& network_;
    std::unique_ptr<VirtualEndpoint> endpoint_;
};

// Settings with short, known values, so whole replies can be written out.
ApplianceSettings KnownSettings();

// A virtual network with one appliance at 192.168.1.20 (KnownSettings) and a
// client at 192.168.1.100.
class SimTest : public ::testing::Test {
  protected:
    SimTest();

    // A request frame built by hand: magic, code, session, payload.
    static Bytes Request(uint16_t command, uint32_t session, const Bytes& payload = {});
    // Logs in without a password (the appliance has none unless a test set
    // one) and returns the session id; fails the test when refused.
    uint32_t Login(const std::string& to = "192.168.1.20");

    VirtualClock clock;
    VirtualNetwork network{clock};
    std::unique_ptr<VirtualAppliance> device;
    Appliance& appliance;  // the model of `device`
    PlainClient client{network};
};

}  // namespace ostrel::sim::test
