/*
 * Hosts an Appliance on a VirtualNetwork. A private Environment adapts the network's VirtualClock
 * and one VirtualEndpoint to the ApplianceEnvironment interface, which the Appliance calls for
 * time, timers, sends and moves. The endpoint's receive handler feeds each arriving datagram into
 * Appliance::Receive. The environment is built before the appliance and outlives it, and the
 * destructor closes the endpoint before the appliance goes.
 */
#include "VirtualAppliance.h"

namespace ostrel::sim {

class VirtualAppliance::Environment : public ApplianceEnvironment {
  public:
    // The clock is held by reference, so the VirtualNetwork must outlive this environment; the
    // endpoint opened at address:port is owned here.
    Environment(VirtualNetwork& network, const std::string& address, uint16_t port)
        : clock_(network.Clock()), endpoint_(network.Open(address, port)) {}

    VirtualEndpoint& Endpoint() { return *endpoint_; }
    const VirtualEndpoint& Endpoint() const { return *endpoint_; }

    uint64_t NowMs() override { return clock_.Now(); }
    TimerId Schedule(uint32_t delayMs, std::function<void()> action) override {
        return clock_.Schedule(delayMs, std::move(action));
    }
    void Cancel(TimerId id) override { clock_.Cancel(id); }
    void Send(const std::vector<uint8_t>& datagram, const std::string& address,
              uint16_t port) override {
        endpoint_->SendTo(datagram.data(), static_cast<int>(datagram.size()), address, port);
    }
    std::string Address() const override { return endpoint_->Address(); }
    // Reports success after every rebind, so a restart with a new address always moves a virtual
    // appliance.
    bool MoveTo(const std::string& address) override {
        endpoint_->Rebind(address);
        return true;
    }

  private:
    VirtualClock& clock_;
    std::unique_ptr<VirtualEndpoint> endpoint_;
};

VirtualAppliance::VirtualAppliance(VirtualNetwork& network, const std::string& address,
                                   uint16_t port)
    : VirtualAppliance(network, address, StandardSettings(address), port) {}

// environment_ is declared and initialised before appliance_, so *environment_ already exists when
// the Appliance is constructed on it.
VirtualAppliance::VirtualAppliance(VirtualNetwork& network, const std::string& address,
                                   ApplianceSettings settings, uint16_t port)
    : environment_(std::make_unique<Environment>(network, address, port)),
      appliance_(std::make_unique<Appliance>(*environment_, std::move(settings))) {
    // The handler captures this; it can never run on a destroyed object because the destructor
    // closes the endpoint before anything is released.
    environment_->Endpoint().SetReceiveHandler([this](const VirtualDatagram& datagram) {
        appliance_->Receive(datagram.data.data(), datagram.data.size(), datagram.sourceAddress,
                            datagram.sourcePort);
    });
}

VirtualAppliance::~VirtualAppliance() {
    // Stop deliveries first, then the appliance cancels its timers.
    environment_->Endpoint().Close();
    appliance_.reset();
}

std::string VirtualAppliance::Address() const {
    // Taken from the endpoint, so it follows any MoveTo rebind rather than the address given at
    // construction.
    return environment_->Address();
}

uint16_t VirtualAppliance::Port() const {
    return environment_->Endpoint().Port();
}

}  // namespace ostrel::sim
