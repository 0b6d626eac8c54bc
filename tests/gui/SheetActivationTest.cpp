// Changing pages as the operator does it, with tab clicks on the shown sheet:
// a page that fails to load sends the operator back to the Connect page, and
// once the link works again every tab opens.

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QtTest>

#include "support/GuiFixture.h"
#include "support/QtTestRegistry.h"
#include "ui/SheetPage.h"

using ostrel::guitest::GuiWorld;

namespace {

constexpr const char* APPLIANCE = "192.168.1.50";
constexpr const char* RIGHT_PASSWORD = "right";

struct ShownSheet {
    GuiWorld world;
    std::unique_ptr<ostrel::CZelkCfgSheet> sheet;
    QWidget* connectPage = nullptr;
    ostrel::sim::VirtualAppliance* appliance = nullptr;

    ShownSheet() {
        appliance = &world.AddAppliance(APPLIANCE);
        (*appliance)->SetPassword(RIGHT_PASSWORD);
        sheet = world.MakeSheet();
        connectPage = sheet->PageAt(0);
        sheet->show();
        if (!QTest::qWaitForWindowExposed(sheet.get())) {
            qFatal("sheet not shown");
        }
    }

    template <typename T>
    T* Control(const char* name) {
        return connectPage->findChild<T*>(name);
    }

    void Retype(const char* objectName, const QString& text) {
        QLineEdit* edit = objectName == QString("boardAddressCombo")
                              ? Control<QComboBox>(objectName)->lineEdit()
                              : Control<QLineEdit>(objectName);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }

    // Clicks the tab; returns the page the sheet shows afterwards.
    int ClickTab(int index) {
        QTabBar* bar = sheet->Pages()->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
        return sheet->Pages()->currentIndex();
    }

    QString Status() { return Control<QLabel>("statusLabel")->text(); }
};

}  // namespace

class SheetActivationTest : public QObject {
    Q_OBJECT
  private slots:
    // A failed login on entering a page, answered with OK; then the right
    // values and Connect: every page opens again, and the Connect page
    // entered between them as well.
    void aFailedLoadNeverLocksTheTabs_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        QTest::newRow("wrong password") << APPLIANCE << "wrong"
                                        << "Invalid password";
        QTest::newRow("no appliance at the address")
            << "192.168.1.99" << RIGHT_PASSWORD << "No Ostrel device was found at 192.168.1.99\n";
    }
    void aFailedLoadNeverLocksTheTabs() {
        QFETCH(QString, address);
        QFETCH(QString, password);
        QFETCH(QString, message);
        ShownSheet s;
        s.Retype("boardAddressCombo", address);
        s.Retype("passwordEdit", password);

        QCOMPARE(s.ClickTab(1), 0);
        const auto shown = s.world.prompter.MessageTexts();
        QCOMPARE(shown.size(), size_t{1});
        QVERIFY(shown[0].starts_with(message.toStdString()));

        s.Retype("boardAddressCombo", APPLIANCE);
        s.Retype("passwordEdit", RIGHT_PASSWORD);
        s.Control<QPushButton>("connectButton")->click();
        QCOMPARE(s.Status(), "Connected to OstrelCT1 Appliance 5.2.0.17 at " + QString(APPLIANCE));

        for (int page : {1, 2, 3, 4, 0, 4, 1}) {
            QCOMPARE(s.ClickTab(page), page);
        }
        QCOMPARE(s.world.prompter.MessageTexts().size(), size_t{1});
    }

    // A page that fails while another data page is shown sends the operator
    // to the Connect page (not back to the page left, which would refuse).
    void aFailureOnTheWayBetweenPagesEndsOnTheConnectPage() {
        ShownSheet s;
        s.Retype("boardAddressCombo", APPLIANCE);
        s.Retype("passwordEdit", RIGHT_PASSWORD);
        QCOMPARE(s.ClickTab(2), 2);
        // Someone else changes the appliance's password.
        (*s.appliance)->SetPassword("changed");
        s.world.prompter.Clear();

        QCOMPARE(s.ClickTab(4), 0);
        QCOMPARE(s.world.prompter.MessageTexts(), std::vector<std::string>{"Invalid password"});
        QCOMPARE(s.Control<QComboBox>("boardAddressCombo")->currentText(), QString(APPLIANCE));
        s.Retype("passwordEdit", "changed");
        QCOMPARE(s.ClickTab(4), 4);
    }
};

OSTREL_QT_TEST(SheetActivationTest)
#include "SheetActivationTest.moc"
