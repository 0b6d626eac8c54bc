/*
 * Points the world's settings at its own temporary folder, trusts no firmware key, and owns the
 * simulated appliances on the world's virtual network.
 */
#include "support/GuiFixture.h"

#include "ui/OperatorSettings.h"
#include "ui/WindowTrust.h"

namespace ostrel::guitest {

GuiWorld::GuiWorld() {
    UseSettingsFolder(settingsFolder.path());
    // No firmware key is trusted unless a test installs one.
    UseTrustedKeyFolders({});
    // The history of changes too.
    qputenv("XDG_STATE_HOME", settingsFolder.path().toLocal8Bit());
}

sim::VirtualAppliance& GuiWorld::AddAppliance(const std::string& address) {
    return AddAppliance(address, sim::StandardSettings(address));
}

sim::VirtualAppliance& GuiWorld::AddAppliance(const std::string& address,
                                              sim::ApplianceSettings settings) {
    // Each appliance is held by unique_ptr, so a returned reference stays valid as the vector
    // grows.
    appliances_.push_back(
        std::make_unique<sim::VirtualAppliance>(network, address, std::move(settings)));
    return *appliances_.back();
}

std::unique_ptr<CZelkCfgSheet> GuiWorld::MakeSheet() {
    // Each call builds a new sheet on the world's host, clock and prompter, limited to the world's
    // interface list.
    auto sheet = std::make_unique<CZelkCfgSheet>(host, clock, prompter);
    sheet->UseInterfaces(interfaces);
    return sheet;
}

}  // namespace ostrel::guitest
