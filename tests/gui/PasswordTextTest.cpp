// A password the appliance cannot store is refused on the Connect page before
// anything is sent, naming the field; one it can store logs in.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

#include "link/DeviceText.h"
#include "link/Frame.h"
#include "support/GuiFixture.h"
#include "support/QtTestRegistry.h"
#include "ui/ConnectPage.h"

using namespace ostrel;
using guitest::GuiWorld;

namespace {

constexpr const char* kApplianceAddress = "192.168.1.50";

// Members are initialised in declaration order and each uses those above it: the appliance is
// added to the world, the sheet is made from that world, and the page is found in the sheet.
struct ConnectWorld {
    GuiWorld world;
    sim::VirtualAppliance& appliance = world.AddAppliance(kApplianceAddress);
    std::unique_ptr<CZelkCfgSheet> sheet = world.MakeSheet();
    CZelkConnectPage* page = sheet->FindPage<CZelkConnectPage>();

    // Only fills the fields; the caller then chooses how the form is left.
    void Type(const QString& password) {
        page->findChild<QComboBox*>("boardAddressCombo")->setCurrentText(kApplianceAddress);
        page->findChild<QLineEdit*>("passwordEdit")->setText(password);
    }
    // Counts the login requests the simulated appliance has received, so 0 shows that nothing was
    // sent.
    int Logins() { return appliance.Model().RequestCount(CMD_LOGIN); }
};

}  // namespace

class PasswordTextTest : public QObject {
    Q_OBJECT
  private slots:
    // The three ways to leave the filled-in form: the Connect button, the Search button, or
    // selecting another tab, which an empty action marks.
    void anUnstorablePasswordIsRefusedBeforeSending_data() {
        QTest::addColumn<QString>("action");
        QTest::newRow("Connect") << "connectButton";
        QTest::newRow("Search") << "searchButton";
        QTest::newRow("another tab") << "";
    }

    void anUnstorablePasswordIsRefusedBeforeSending() {
        QFETCH(QString, action);
        ConnectWorld w;
        w.Type(QString::fromUtf8("lab\u65E5\u672C"));
        if (action.isEmpty()) {
            w.sheet->Pages()->setCurrentIndex(1);
        } else {
            w.page->findChild<QPushButton*>(action)->click();
        }
        QCOMPARE(w.world.prompter.MessageTexts(),
                 std::vector<std::string>{DeviceTextRefusal("Password")});
        QCOMPARE(w.Logins(), 0);
        // Switching to tab 1 must not stick: after the refusal the sheet is still on the Connect
        // page.
        QCOMPARE(w.sheet->Pages()->currentIndex(), 0);
        QCOMPARE(w.page->findChild<QLabel*>("statusLabel")->text().startsWith("Connected"), false);
    }

    void aWesternEuropeanPasswordLogsIn() {
        ConnectWorld w;
        // The appliance holds the same text that is typed, so a match logs in with no message
        // shown.
        w.appliance->SetPassword(reinterpret_cast<const char*>(u8"caf\u00E9\u20AC"));
        w.Type(QString::fromUtf8("caf\u00E9\u20AC"));
        w.page->findChild<QPushButton*>("connectButton")->click();
        QVERIFY(w.world.prompter.MessageTexts().empty());
        QVERIFY(w.page->findChild<QLabel*>("statusLabel")->text().startsWith("Connected to "));
    }
};

OSTREL_QT_TEST(PasswordTextTest)
#include "PasswordTextTest.moc"
