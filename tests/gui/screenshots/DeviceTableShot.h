#pragma once

// The Connect page after a search that found appliances on two networks of
// this machine (one of them in its flash loader), with one of them connected.

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTableWidget>

#include "platform/DottedDecimal.h"
#include "support/GuiFixture.h"
#include "ui/ConnectPage.h"

namespace ostrel::screenshots {

inline void ShootDeviceTable(const QDir& folder) {
    guitest::GuiWorld world;
    auto network = [](const char* name, const char* address) {
        NetworkInterface up;
        up.Name = name;
        ParseIpv4(address, up.Address);
        up.Netmask = 0xFFFFFF00u;
        up.Up = true;
        return up;
    };
    world.interfaces = FixedInterfaceList(
        {network("eth0", guitest::GuiWorld::UTILITY_ADDRESS), network("eth1", "10.20.30.5")});
    // Each call copies the standard settings for the address, overrides the identity strings and
    // the loader flag, and adds the appliance to the world.
    auto appliance = [&world](const char* address, const char* model, const char* firmware,
                              const char* loader, bool inLoader) {
        auto settings = sim::StandardSettings(address);
        settings.identity.ModelName = model;
        settings.identity.FirmwareVersion = firmware;
        settings.identity.LoaderVersion = loader;
        settings.startInLoader = inLoader;
        world.AddAppliance(address, settings);
    };
    appliance("192.168.1.20", "OstrelCT1 Appliance", "5.2.0.17", "1.0.0.9", false);
    appliance("192.168.1.21", "OstrelCX2 Appliance", "5.3.1.2", "1.1.0.4", false);
    // Starts in the flash loader, so the table shows one appliance in that state.
    appliance("192.168.1.22", "OstrelCT1 Appliance", "5.1.9.3", "1.0.0.9", true);
    appliance("10.20.30.40", "OstrelCT2 Appliance", "5.2.0.17", "1.0.2.0", false);

    auto sheet = world.MakeSheet();
    sheet->show();
    auto* page = sheet->FindPage<CZelkConnectPage>();
    page->findChild<QPushButton*>("searchButton")->click();
    auto* table = page->findChild<QTableWidget*>("foundDevicesTable");
    // Matches on the first column's text; if no row matches, the current cell is left as it was
    // before connecting.
    for (int row = 0; row < table->rowCount(); ++row) {
        if (table->item(row, 0)->text() == "192.168.1.21") {
            table->setCurrentCell(row, 0);
        }
    }
    page->findChild<QPushButton*>("connectButton")->click();
    // Pending events are handled first, so the grab shows the connected state.
    QApplication::processEvents();
    sheet->grab().save(folder.filePath("device-table.png"));
}

}  // namespace ostrel::screenshots
