#include "support/GuiFixture.h"

#include "ui/OperatorSettings.h"

namespace ostrel::guitest {

GuiWorld::GuiWorld() {
    UseSettingsFolder(settingsFolder.path());
}

sim::VirtualAppliance& GuiWorld::AddAppliance(const std::string& address) {
    return AddAppliance(address, sim::StandardSettings(address));
}

sim::VirtualAppliance& GuiWorld::AddAppliance(const std::string& address,
                                              sim::ApplianceSettings settings) {
    appliances_.push_back(
        std::make_unique<sim::VirtualAppliance>(network, address, std::move(settings)));
    return *appliances_.back();
}

std::unique_ptr<CZelkCfgSheet> GuiWorld::MakeSheet() {
    auto sheet = std::make_unique<CZelkCfgSheet>(host, clock, prompter);
    sheet->UseInterfaces(interfaces);
    return sheet;
}

}  // namespace ostrel::guitest
