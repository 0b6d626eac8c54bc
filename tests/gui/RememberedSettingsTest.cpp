// What the window remembers between runs: recent addresses, the port and its
// own geometry; never the password. A restart is a new sheet made from the
// same world (and so the same settings folder).
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "link/Sha.h"
#include "sim/VirtualAppliance.h"
#include "support/GuiFixture.h"
#include "support/QtTestRegistry.h"
#include "ui/ConnectPage.h"
#include "ui/OperatorSettings.h"

using ostrel::CZelkConnectPage;
using ostrel::guitest::GuiWorld;

namespace {

constexpr uint16_t OTHER_PORT = 20011;
constexpr const char* PASSWORD = "topsecret";

// The world, and one run of the window at a time.
struct Runs {
    GuiWorld world;
    ostrel::sim::VirtualAppliance first{world.network, "192.168.1.30",
                                        ostrel::sim::StandardSettings("192.168.1.30"), OTHER_PORT};
    ostrel::sim::VirtualAppliance second{world.network, "192.168.1.20",
                                         ostrel::sim::StandardSettings("192.168.1.20"), OTHER_PORT};
    std::unique_ptr<ostrel::CZelkCfgSheet> sheet;

    Runs() {
        first->SetPassword(PASSWORD);
        second->SetPassword(PASSWORD);
    }
    // Closes the window if one is open and starts the next run.
    void Restart() {
        sheet.reset();
        sheet = world.MakeSheet();
        sheet->show();
        if (!QTest::qWaitForWindowExposed(sheet.get())) {
            qFatal("sheet not shown");
        }
    }
    template <typename T>
    T* Control(const char* name) {
        return sheet->FindPage<CZelkConnectPage>()->findChild<T*>(name);
    }
    QComboBox* Address() { return Control<QComboBox>("boardAddressCombo"); }
    void ConnectTo(const QString& address, const QString& port, const QString& password) {
        Address()->setCurrentText(address);
        Control<QLineEdit>("managementPortEdit")->setText(port);
        Control<QLineEdit>("passwordEdit")->setText(password);
        Control<QPushButton>("connectButton")->click();
    }
    QStringList ListedAddresses() {
        QStringList items;
        for (int i = 0; i < Address()->count(); ++i) {
            items << Address()->itemText(i);
        }
        return items;
    }
    // Everything the settings folder holds, as text.
    QByteArray StoredText() const {
        QByteArray all;
        QDirIterator files(world.settingsFolder.path(), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.open(QIODevice::ReadOnly)) {
                all += file.readAll();
            }
        }
        return all;
    }
};

}  // namespace

class RememberedSettingsTest : public QObject {
    Q_OBJECT
  private slots:
    void aFirstRunStartsEmpty() {
        Runs runs;
        runs.Restart();
        QCOMPARE(runs.Address()->count(), 0);
        QCOMPARE(runs.Address()->currentText(), QString());
        QCOMPARE(runs.Control<QLineEdit>("managementPortEdit")->text(), QString("20010"));
    }

    void settingsSurviveARestartOfTheWindow() {
        Runs runs;
        runs.Restart();
        runs.sheet->resize(880, 700);
        const QString port = QString::number(OTHER_PORT);
        runs.ConnectTo("192.168.1.30", port, PASSWORD);
        runs.ConnectTo("192.168.1.99", port, PASSWORD);  // nobody there
        runs.ConnectTo("192.168.1.20", port, PASSWORD);
        runs.ConnectTo("192.168.1.30", port, "wrong");  // refused
        QCOMPARE(runs.world.prompter.Messages().size(), size_t{2});

        runs.Restart();
        // The addresses that answered, in text order; the latest one named.
        QCOMPARE(runs.ListedAddresses(), (QStringList{"192.168.1.20", "192.168.1.30"}));
        QCOMPARE(runs.Address()->currentText(), QString("192.168.1.20"));
        QCOMPARE(runs.Control<QLineEdit>("managementPortEdit")->text(), port);
        QCOMPARE(runs.Control<QLineEdit>("passwordEdit")->text(), QString());
        QCOMPARE(runs.sheet->size(), QSize(880, 700));
        QVERIFY(!runs.StoredText().contains(PASSWORD));
        QVERIFY(!runs.StoredText().contains(
            QByteArray::fromStdString(ostrel::PasswordDigest(PASSWORD))));

        // The remembered address and port reach an appliance as they stand.
        runs.Control<QLineEdit>("passwordEdit")->setText(PASSWORD);
        runs.Control<QPushButton>("connectButton")->click();
        QCOMPARE(runs.sheet->Manager().DeviceAddress(), std::string("192.168.1.20"));
        QVERIFY(runs.Control<QLabel>("statusLabel")->text().startsWith("Connected to "));
    }

    // An appliance reached from another page (its tab selected with the
    // typed address) is remembered when the window closes.
    void anApplianceLoadedByAnotherPageIsRemembered() {
        Runs runs;
        runs.Restart();
        runs.Address()->setCurrentText("192.168.1.30");
        runs.Control<QLineEdit>("managementPortEdit")->setText(QString::number(OTHER_PORT));
        runs.Control<QLineEdit>("passwordEdit")->setText(PASSWORD);
        runs.sheet->ShowPage(4);
        QCOMPARE(runs.sheet->Pages()->currentIndex(), 4);

        runs.Restart();
        QCOMPARE(runs.Address()->currentText(), QString("192.168.1.30"));
        QCOMPARE(runs.Control<QLineEdit>("managementPortEdit")->text(),
                 QString::number(OTHER_PORT));
    }

    // The list keeps the most recent addresses only.
    void theHistoryIsBounded() {
        Runs runs;
        QStringList many;
        for (int i = 0; i < CZelkConnectPage::RECENT_ADDRESS_LIMIT + 5; ++i) {
            many << QString("10.0.0.%1").arg(i);
        }
        many.prepend("not an address!");
        ostrel::OpenOperatorSettings()->setValue(ostrel::settings_key::RECENT_ADDRESSES, many);
        runs.Restart();
        QCOMPARE(runs.Address()->currentText(), QString("10.0.0.0"));
        QVERIFY(!runs.ListedAddresses().contains("not an address!"));
        runs.ConnectTo("192.168.1.20", QString::number(OTHER_PORT), PASSWORD);
        runs.Restart();
        QCOMPARE(runs.Address()->count(), CZelkConnectPage::RECENT_ADDRESS_LIMIT);
        QVERIFY(runs.ListedAddresses().contains("192.168.1.20"));
        QVERIFY(runs.ListedAddresses().contains("10.0.0.0"));
        QVERIFY(!runs.ListedAddresses().contains(
            QString("10.0.0.%1").arg(CZelkConnectPage::RECENT_ADDRESS_LIMIT - 1)));
    }
};

OSTREL_QT_TEST(RememberedSettingsTest)
#include "RememberedSettingsTest.moc"
