// Simulated appliances on real UDP sockets, served by a thread of their own
// (for tests that talk to them over loopback from the test's threads). The
// target linking this needs ostrel_sim.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "sim/UdpApplianceServer.h"

namespace ostrel::testsupport {

class ServedAppliances {
  public:
    ServedAppliances() = default;
    ~ServedAppliances() { Stop(); }
    ServedAppliances(const ServedAppliances&) = delete;
    ServedAppliances& operator=(const ServedAppliances&) = delete;

    // An appliance on `address` at a free port; only before Start.
    sim::Appliance& Add(const std::string& address, const sim::ApplianceSettings& settings) {
        return server_.Add(address, 0, settings);
    }
    void Start() {
        thread_ = std::thread([this] { server_.Run([this] { return stop_.load(); }, 10); });
    }
    uint16_t Port(size_t index) const { return server_.Port(index); }
    // Stops serving: the appliances can be looked at after this.
    sim::Appliance& Stopped(size_t index) {
        Stop();
        return server_.At(index);
    }

  private:
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    sim::UdpApplianceServer server_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace ostrel::testsupport
