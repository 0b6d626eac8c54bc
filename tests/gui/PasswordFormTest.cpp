// The Connect page reads a typed password as the command line does: both run
// the same table of typed and stored passwords.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "support/GuiFixture.h"
#include "support/PasswordFormCases.h"
#include "support/QtTestRegistry.h"
#include "ui/ConnectPage.h"

using ostrel::CZelkConnectPage;
using ostrel::guitest::GuiWorld;

// Runs each shared password case through the Connect page, with a fresh GuiWorld per row so no
// appliance or message carries over from one row to the next.
class PasswordFormTest : public QObject {
    Q_OBJECT
  private slots:
    void typedPasswordLogsInWhereTheCommandLineLogsIn_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("onDevice");
        QTest::addColumn<bool>("logsIn");
        // Each case becomes a row named by its Name, holding the typed text, the password set on
        // the simulated appliance, and whether login should succeed.
        for (const auto& form : ostrel::testsupport::PasswordFormCases()) {
            QTest::newRow(form.Name)
                << QString(form.Typed) << QString(form.OnDevice) << form.LogsIn;
        }
    }

    void typedPasswordLogsInWhereTheCommandLineLogsIn() {
        QFETCH(QString, typed);
        QFETCH(QString, onDevice);
        QFETCH(bool, logsIn);
        GuiWorld world;
        auto sheet = world.MakeSheet();
        auto* page = sheet->FindPage<CZelkConnectPage>();
        world.AddAppliance("192.168.1.50")->SetPassword(onDevice.toStdString());
        page->findChild<QComboBox*>("boardAddressCombo")->setCurrentText("192.168.1.50");
        page->findChild<QLineEdit*>("passwordEdit")->setText(typed);
        page->findChild<QPushButton*>("connectButton")->click();
        // The outcome is read as soon as click() returns, so the connect attempt must have
        // finished inside that call.
        const auto shown = world.prompter.MessageTexts();
        if (logsIn) {
            QVERIFY(shown.empty());
            QVERIFY(page->findChild<QLabel*>("statusLabel")->text().startsWith("Connected to"));
        } else {
            // A refused login must show exactly one message, with this text and no other.
            QCOMPARE(shown, std::vector<std::string>{"Invalid password"});
        }
    }
};

OSTREL_QT_TEST(PasswordFormTest)
#include "PasswordFormTest.moc"
