#pragma once

// The command line run in process against simulated appliances on the
// virtual network: the links wait on a virtual clock, the output goes to
// strings, and a tap records every request the command line sends.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "cli/CliEnvironment.h"
#include "platform/Clock.h"
#include "platform/NetworkInterfaces.h"
#include "platform/VirtualClock.h"
#include "platform/VirtualNetwork.h"
#include "sim/VirtualAppliance.h"
#include "support/TapTransport.h"

namespace ostrel::clitest {

// Real time for the command line's looks at its units. A thread that waits
// on it works no more on virtual time meanwhile, so the threads that do (the
// units side by side) need not hold virtual time for it.
class WatchClock : public Clock {
  public:
    explicit WatchClock(VirtualClock& linkClock) : linkClock_(linkClock) {}
    uint32_t Tick() override { return real_.Tick(); }
    void Sleep(uint32_t ms) override {
        linkClock_.Leave();
        real_.Sleep(ms);
    }

  private:
    VirtualClock& linkClock_;
    SteadyClock real_;
};

class CliTest : public ::testing::Test {
  protected:
    static constexpr const char* APPLIANCE = "192.168.1.50";

    CliTest();
    ~CliTest() override;

    sim::VirtualAppliance& AddAppliance(const std::string& address);
    sim::VirtualAppliance& AddAppliance(const std::string& address,
                                        sim::ApplianceSettings settings);

    // Runs ostrel with the arguments; keeps what it wrote.
    int Run(const std::vector<std::string>& args);
    std::vector<std::string> OutLines() const;
    std::string LastLine() const;
    std::string Out() const { return out_.str(); }
    std::string Err() const { return err_.str(); }

    // The commands of the requests sent since the last ClearSent.
    std::vector<uint16_t> Sent() const;
    int SentCount(uint16_t command) const;
    void ClearSent();
    // Destinations of the requests sent.
    std::vector<std::string> Destinations() const;

    std::filesystem::path WriteFile(const std::string& name, const std::string& text);

    VirtualClock clock;
    VirtualNetwork network{clock};
    testsupport::TapHost host{network, "192.168.1.10"};
    WatchClock watchClock{clock};
    FixedInterfaceList interfaces{{}};
    std::map<std::string, std::string> variables;
    // The trusted-key folders the command line reads (none: no key trusted).
    app::TrustedKeyFolders keyFolders;
    bool failVariables = false;  // reading a variable throws
    std::istringstream standardInput;
    bool inputIsTerminal = false;
    std::vector<std::string> answers;  // answers typed on the "terminal"
    std::vector<std::string> asked;    // prompts shown on the "terminal"
    std::atomic<int> interrupted{0};
    std::map<std::string, std::unique_ptr<sim::VirtualAppliance>> appliances;
    std::filesystem::path folder;
    // What the doctor reads as the routing table and the firewall's rules
    // (unset: unreadable).
    std::function<std::optional<std::string>()> readRoutes;
    std::function<std::vector<FirewallRuleText>()> readFirewall;
    // Called at every request sent (on the sending thread).
    std::function<void(uint16_t command)> atSend;
    // Ctrl+C from the sending thread: sets the interrupt flag and holds the
    // sender until the command line has asked the worker to stop.
    void InterruptAndWait();
    std::atomic<int> stopsRequested{0};

  private:
    std::ostringstream out_;
    std::ostringstream err_;
    mutable std::mutex sentMutex_;
    std::vector<uint16_t> sent_;
};

}  // namespace ostrel::clitest
