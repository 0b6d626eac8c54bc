#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Appliance.h"
#include "platform/VirtualNetwork.h"

namespace ostrel::sim {

// An appliance on a VirtualNetwork, living on the network's VirtualClock: it
// answers at `address`:`port` (and to broadcasts reaching it), its restarts and
// reply delays cost no real time, and a restart with a new address or a DHCP
// lease moves its endpoint. Create as many as a test needs, at any addresses.
class VirtualAppliance {
  public:
    static constexpr uint16_t MANAGEMENT_PORT_NUMBER = 20010;

    // With StandardSettings(address).
    VirtualAppliance(VirtualNetwork& network, const std::string& address,
                     uint16_t port = MANAGEMENT_PORT_NUMBER);
    VirtualAppliance(VirtualNetwork& network, const std::string& address,
                     ApplianceSettings settings, uint16_t port = MANAGEMENT_PORT_NUMBER);
    ~VirtualAppliance();
    VirtualAppliance(const VirtualAppliance&) = delete;
    VirtualAppliance& operator=(const VirtualAppliance&) = delete;

    Appliance& Model() { return *appliance_; }
    const Appliance& Model() const { return *appliance_; }
    Appliance* operator->() { return appliance_.get(); }
    const Appliance* operator->() const { return appliance_.get(); }

    // Where the appliance is reachable now.
    std::string Address() const;
    uint16_t Port() const;

  private:
    class Environment;
    std::unique_ptr<Environment> environment_;
    std::unique_ptr<Appliance> appliance_;
};

}  // namespace ostrel::sim
