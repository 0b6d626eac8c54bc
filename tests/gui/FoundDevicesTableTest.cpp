// The table of appliances a search found, and picking one from it, on the
// virtual network with interfaces of the utility's own handed in.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include <map>

#include "link/Frame.h"
#include "platform/DottedDecimal.h"
#include "support/GuiFixture.h"
#include "support/QtTestRegistry.h"
#include "ui/ConnectPage.h"
#include "ui/FoundDevicesTable.h"

using ostrel::CZelkConnectPage;
using ostrel::FixedInterfaceList;
using ostrel::NetworkInterface;
using ostrel::guitest::GuiWorld;

namespace {

NetworkInterface Interface(const char* name, const char* address, const char* mask, bool up = true,
                           bool loopback = false) {
    NetworkInterface network;
    network.Name = name;
    ostrel::ParseIpv4(address, network.Address);
    ostrel::ParseIpv4(mask, network.Netmask);
    network.Up = up;
    network.Loopback = loopback;
    return network;
}

// The utility's interfaces: its own 192.168.1.0/24, a 10.20.30.0/24 network,
// loopback and a wireless interface that is down.
FixedInterfaceList MachineInterfaces() {
    return FixedInterfaceList({Interface("lo", "127.0.0.1", "255.0.0.0", true, true),
                               Interface("eth0", GuiWorld::UTILITY_ADDRESS, "255.255.255.0"),
                               Interface("eth1", "10.20.30.5", "255.255.255.0"),
                               Interface("wlan0", "172.16.4.9", "255.255.240.0", false)});
}

ostrel::sim::ApplianceSettings Model(const std::string& address, const std::string& model,
                                     const std::string& firmware, const std::string& loader) {
    auto settings = ostrel::sim::StandardSettings(address);
    settings.identity.ModelName = model;
    settings.identity.FirmwareVersion = firmware;
    settings.identity.LoaderVersion = loader;
    return settings;
}

// A shown sheet on the Connect page, with its table.
struct TableFixture {
    GuiWorld world;
    std::unique_ptr<ostrel::CZelkCfgSheet> sheet;
    CZelkConnectPage* page = nullptr;
    QTableWidget* table = nullptr;

    explicit TableFixture(bool withInterfaces = true) {
        if (withInterfaces) {
            world.interfaces = MachineInterfaces();
            // Answers from 10.20.30.0/24 come in on eth1, all others on eth0.
            world.host.SetInterfaces({{"eth0", GuiWorld::UTILITY_ADDRESS}, {"eth1", "10.20.30.5"}});
        }
        sheet = world.MakeSheet();
        page = sheet->FindPage<CZelkConnectPage>();
        table = page->findChild<QTableWidget*>("foundDevicesTable");
        sheet->show();
        if (!QTest::qWaitForWindowExposed(sheet.get())) {
            qFatal("sheet not shown");
        }
    }
    void Click(const char* button) { page->findChild<QPushButton*>(button)->click(); }
    QString Status() const { return page->findChild<QLabel*>("statusLabel")->text(); }
    QString AddressText() const {
        return page->findChild<QComboBox*>("boardAddressCombo")->currentText();
    }
    QStringList Row(int row) const {
        QStringList cells;
        for (int column = 0; column < table->columnCount(); ++column) {
            cells << table->item(row, column)->text();
        }
        return cells;
    }
    int RowOf(const QString& address) const {
        for (int row = 0; row < table->rowCount(); ++row) {
            if (table->item(row, 0)->text() == address) {
                return row;
            }
        }
        return -1;
    }
    QPoint CellCentre(int row) const { return table->visualItemRect(table->item(row, 0)).center(); }
    // Through the window, as the operator's mouse does.
    void DoubleClick(int row) {
        const QPoint at = table->viewport()->mapTo(sheet.get(), CellCentre(row));
        QTest::mouseDClick(sheet->windowHandle(), Qt::LeftButton, {}, at);
    }
    // How often the search sent to each address.
    std::map<std::string, int> ProbesPerAddress() const {
        std::map<std::string, int> probes;
        for (const auto& sent : world.network.SentLog()) {
            if (sent.datagram.sourceAddress == GuiWorld::UTILITY_ADDRESS) {
                ++probes[sent.datagram.destinationAddress];
            }
        }
        return probes;
    }
};

}  // namespace

class FoundDevicesTableTest : public QObject {
    Q_OBJECT
  private slots:
    void headers() {
        TableFixture f;
        QStringList headers;
        for (int column = 0; column < f.table->columnCount(); ++column) {
            headers << f.table->horizontalHeaderItem(column)->text();
        }
        QCOMPARE(headers, (QStringList{"Address", "Model", "Firmware", "Running image", "Loader",
                                       "Interface"}));
        QCOMPARE(f.table->rowCount(), 0);
    }

    // Two appliances on different /24s and one on the network of an
    // interface of this machine: all three listed with what they said, in
    // address order; every address probed once; a double click connects.
    void searchFillsTheTableAndADoubleClickConnects() {
        TableFixture f;
        f.world.AddAppliance("192.168.1.20");
        f.world.AddAppliance("192.168.3.30",
                             Model("192.168.3.30", "OstrelCX2", "5.3.1.2", "1.1.0.4"));
        auto loader = Model("10.20.30.40", "OstrelCT2", "5.1.9.3", "1.0.2.0");
        loader.startInLoader = true;
        f.world.AddAppliance("10.20.30.40", loader);

        f.Click("searchButton");
        QCOMPARE(f.world.prompter.MessageTexts(), std::vector<std::string>{"3 device(s) found"});
        QCOMPARE(f.table->rowCount(), 3);
        QCOMPARE(f.Row(0), (QStringList{"10.20.30.40", "OstrelCT2", "5.1.9.3", "FlashLoader",
                                        "1.0.2.0", "eth1"}));
        QCOMPARE(f.Row(1), (QStringList{"192.168.1.20", "OstrelCT1 Appliance", "5.2.0.17",
                                        "Tavrolin", "1.0.0.9", "eth0"}));
        QCOMPARE(f.Row(2), (QStringList{"192.168.3.30", "OstrelCX2", "5.3.1.2", "Tavrolin",
                                        "1.1.0.4", "eth0"}));
        // The combo box keeps its text order and names the first of it.
        QCOMPARE(f.AddressText(), QString("10.20.30.40"));
        QCOMPARE(f.Status(), QString("Idle"));

        const auto probes = f.ProbesPerAddress();
        for (const auto& [address, count] : probes) {
            QVERIFY2(count == 1, address.c_str());
        }
        QVERIFY(probes.count("10.20.30.255") == 1);
        QVERIFY(probes.count("172.16.15.255") == 0);    // down
        QVERIFY(probes.count("127.255.255.255") == 0);  // loopback

        f.DoubleClick(f.RowOf("192.168.3.30"));
        QCOMPARE(f.Status(), QString("Connected to OstrelCX2 5.3.1.2 at 192.168.3.30"));
        QCOMPARE(f.sheet->Manager().DeviceAddress(), std::string("192.168.3.30"));
        QCOMPARE(f.AddressText(), QString("192.168.3.30"));
        QCOMPARE(f.world.prompter.Messages().size(), size_t{1});
    }

    // Both appliances on 192.168.1.0/24 answer at once, so the sweep stops
    // and skips the limited broadcast: the appliance on 10.20.30.0/24 is
    // found only through the directed broadcast of the machine's interface.
    void theMachinesOwnNetworkIsSearched_data() {
        QTest::addColumn<bool>("withInterfaces");
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("with a 10.x interface")
            << true << QStringList{"10.20.30.40", "192.168.1.20", "192.168.1.21"};
        QTest::newRow("without it") << false << QStringList{"192.168.1.20", "192.168.1.21"};
    }
    void theMachinesOwnNetworkIsSearched() {
        QFETCH(bool, withInterfaces);
        QFETCH(QStringList, listed);
        TableFixture f(withInterfaces);
        f.world.AddAppliance("192.168.1.20");
        f.world.AddAppliance("192.168.1.21");
        f.world.AddAppliance("10.20.30.40");
        f.Click("searchButton");
        QStringList addresses;
        for (int row = 0; row < f.table->rowCount(); ++row) {
            addresses << f.table->item(row, 0)->text();
        }
        QCOMPARE(addresses, listed);
        QVERIFY(f.ProbesPerAddress().count("255.255.255.255") == 0);
    }

    // A click names the appliance; Connect (or Enter) then connects to it.
    void aSelectedRowIsWhatConnectConnects() {
        TableFixture f;
        f.world.AddAppliance("192.168.1.20");
        f.world.AddAppliance("192.168.1.9");
        f.Click("searchButton");
        QCOMPARE(f.AddressText(), QString("192.168.1.20"));  // first in text order
        QCOMPARE(f.RowOf("192.168.1.9"), 0);                 // first by number

        QTest::mouseClick(f.table->viewport(), Qt::LeftButton, {}, f.CellCentre(0));
        QCOMPARE(f.AddressText(), QString("192.168.1.9"));
        f.Click("connectButton");
        QCOMPARE(f.sheet->Manager().DeviceAddress(), std::string("192.168.1.9"));

        f.table->setFocus();
        QTest::keyClick(f.table, Qt::Key_Down);
        QCOMPARE(f.AddressText(), QString("192.168.1.20"));
        QTest::keyClick(f.table, Qt::Key_Return);
        QVERIFY(f.sheet->isVisible());
        QCOMPARE(f.Status(), QString("Connected to OstrelCT1 Appliance 5.2.0.17 at 192.168.1.20"));
    }

    // With no password given, an appliance that has one is listed without an
    // identity; a new search replaces the rows.
    void aRefusingApplianceIsListedAsSuch() {
        TableFixture f;
        f.world.AddAppliance("192.168.1.20")->SetPassword("secret");
        f.Click("searchButton");
        QCOMPARE(f.table->rowCount(), 1);
        QCOMPARE(f.Row(0), (QStringList{"192.168.1.20", ostrel::FoundDevicesTable::REFUSED_TEXT, "",
                                        "", "", "eth0"}));
        f.page->findChild<QLineEdit*>("passwordEdit")->setText("wrong");
        f.Click("searchButton");
        QCOMPARE(f.table->rowCount(), 0);
    }
    // What an appliance calls itself is shown as it is: never read as
    // markup, and a long name does not widen the window.
    void anAppliancesTextsAreShownAsPlainText() {
        TableFixture f;
        const int width = f.sheet->width();
        const std::string model =
            "<b>Ostrel</b><img src=\"/etc/hostname\">" + std::string(200, 'W');
        f.world.AddAppliance("192.168.1.20", Model("192.168.1.20", model, "5.2.0.17", "1.0.0.9"));
        f.Click("searchButton");
        QCOMPARE(f.table->item(0, 1)->text(), QString::fromStdString(model));
        f.DoubleClick(0);
        auto* status = f.page->findChild<QLabel*>("statusLabel");
        const QString expected =
            QString::fromStdString("Connected to " + model + " 5.2.0.17 at 192.168.1.20");
        QCOMPARE(status->text(), expected);
        QCOMPARE(status->toolTip(), expected);
        QCOMPARE(status->textFormat(), Qt::PlainText);
        QApplication::processEvents();
        QCOMPARE(f.sheet->width(), width);
    }
};

OSTREL_QT_TEST(FoundDevicesTableTest)
#include "FoundDevicesTableTest.moc"
