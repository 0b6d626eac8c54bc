#pragma once

// The whole utility on virtual time: the main sheet, its device link on a
// virtual network with simulated appliances, and a scripted prompter that
// answers and records every message box. Device waits cost no real time.

#include <QTemporaryDir>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/NetworkInterfaces.h"
#include "platform/ScriptedPrompter.h"
#include "platform/VirtualClock.h"
#include "platform/VirtualNetwork.h"
#include "sim/ApplianceSettings.h"
#include "sim/VirtualAppliance.h"
#include "ui/ZelkCfgSheet.h"

namespace ostrel::guitest {

class GuiWorld {
  public:
    static constexpr const char* UTILITY_ADDRESS = "192.168.1.10";

    // Remembered settings go to a folder of this world's own, never to the
    // operator's configuration.
    GuiWorld();

    QTemporaryDir settingsFolder;
    // The history the window writes (inside settingsFolder).
    std::filesystem::path HistoryPath() const;

    VirtualClock clock;
    VirtualNetwork network{clock};
    VirtualHost host{network, UTILITY_ADDRESS};
    ScriptedPrompter prompter;
    // The utility's network interfaces, whose networks a search probes: none
    // unless a test adds some.
    FixedInterfaceList interfaces{{}};

    // An appliance with the standard settings (no password) at `address`.
    sim::VirtualAppliance& AddAppliance(const std::string& address);
    sim::VirtualAppliance& AddAppliance(const std::string& address,
                                        sim::ApplianceSettings settings);
    std::unique_ptr<CZelkCfgSheet> MakeSheet();

  private:
    std::vector<std::unique_ptr<sim::VirtualAppliance>> appliances_;
};

}  // namespace ostrel::guitest
