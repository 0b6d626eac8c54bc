/*
 * Drives the Test Configuration page through the same PageWorld harness, checking how the
 * configuration record read from the simulated appliance fills the boxes and radio buttons, and
 * what Apply, OK, Cancel Changes and leaving the page send back. Edits go through real key events
 * so the page's filtering and change tracking see them as they would an operator's typing. Apply
 * refuses out-of-range values before sending anything; otherwise it sends the record, the
 * appliance restarts and the page reads the configuration again, so request counts and the model's
 * stored record show what reached the device. Failure tests silence commands, lengthen the restart
 * or pick an unknown address and check which page the sheet ends on.
 */
#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QtTest>

#include "PageWorld.h"
#include "link/Frame.h"
#include "support/QtTestRegistry.h"
#include "ui/HyperLink.h"
#include "ui/TestConfigPage.h"

using ostrel::APPLICATION_TITLE;
using ostrel::CMD_GET_CONFIG;
using ostrel::CMD_LOGIN;
using ostrel::CMD_SET_CONFIG;
using ostrel::CTestCfgPage;
using ostrel::CZelkCfgSheet;
using ostrel::DeviceConfigRecord;
using ostrel::MessageAnswer;
using ostrel::MessageButtons;
using ostrel::guitest::CONNECT_PAGE;
using ostrel::guitest::PAGE_TEST_APPLIANCE;
using ostrel::guitest::PageWorld;
using ostrel::guitest::STATUS_PAGE;
using ostrel::guitest::TEST_CONFIG_PAGE;

namespace {

// Shared by the tests that expect this page's own read failure and by the one that checks it is
// absent.
const std::string RETRIEVE_FAILED =
    "Failed to retrieve configuration from device. Please reconnect and try again.";

struct TestPageWorld : PageWorld<CTestCfgPage> {
    using PageWorld::PageWorld;

    QRadioButton* Radio(const char* name) { return Find<QRadioButton>(name); }
    QString Status() { return Find<QLabel>("statusLine")->text(); }
    QPushButton* CancelChanges() { return Find<QPushButton>("cancelChangesButton"); }
    // Apply and OK belong to the sheet, not the page, so they are found on the sheet by name.
    QAbstractButton* SheetButton(QDialogButtonBox::StandardButton which) {
        return sheet->findChild<QDialogButtonBox*>("sheetButtons")->button(which);
    }

    // Replaces the text of a box the way the operator does.
    void Type(const char* name, const QString& text) {
        // Select-all then Delete clears the box through key events, and keyClicks types each
        // character, so filtering and modified-state handling run as for a real operator.
        QLineEdit* edit = Edit(name);
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }
};

}  // namespace

class TestConfigPageTest : public QObject {
    Q_OBJECT
  private slots:
    void showsTheRecordInTheControls() {
        TestPageWorld w([](auto& settings) {
            auto& r = settings.record;
            r.TcpRxWinSize = 3000;
            r.TcpTxWinSize = 16384;
            r.TcpMTU = 1400;
            // Record values map onto the controls: ManualMSS 1 selects a fixed MTU, NoNetMon 1
            // disables network monitoring, DefDuplex 0 picks half duplex and SimTesting 1 enables
            // it.
            r.ManualMSS = 1;
            r.NoNetMon = 1;
            r.DefDuplex = 0;
            r.SimTesting = 1;
            r.DefaultDSCP = 46;
            r.WebserverPort = 8080;
        });
        // The appliance has been running for a day, an hour, a minute and a second.
        w.world.clock.Sleep(90061 * 1000);
        QVERIFY(w.Show(TEST_CONFIG_PAGE));
        QCOMPARE(w.Edit("rxWinSizeEdit")->text(), QString("3000"));
        QCOMPARE(w.Edit("txWinSizeEdit")->text(), QString("16384"));
        QCOMPARE(w.Edit("mtuEdit")->text(), QString("1400"));
        QCOMPARE(w.Edit("dscpEdit")->text(), QString("46"));
        for (const char* checked : {"fixedMtuRadio", "netMonDisabledRadio",
                                    "simTestingEnabledRadio", "halfDuplexRadio"}) {
            QVERIFY2(w.Radio(checked)->isChecked(), checked);
        }
        for (const char* unchecked : {"negotiateMtuRadio", "netMonEnabledRadio",
                                      "simTestingDisabledRadio", "fullDuplexRadio"}) {
            QVERIFY2(!w.Radio(unchecked)->isChecked(), unchecked);
        }
        for (const char* enabled : {"mtuEdit", "dscpEdit"}) {
            QVERIFY2(w.Edit(enabled)->isEnabled(), enabled);
        }
        QVERIFY(w.Find<QLabel>("dscpLabel")->isEnabled());
        QCOMPARE(w.Edit("versionEdit")->text(), QString("5.2.0.17"));
        QVERIFY(w.Edit("versionEdit")->isReadOnly());
        QCOMPARE(w.Edit("runTimeEdit")->text(), QString("1 days, 1 hours, 1 mins"));
        auto* link = w.Find<ostrel::CConnToLink>("connectionLink");
        QCOMPARE(link->LinkText(), QString("Connected to 192.168.1.50:8080"));
        // Freshly loaded values count as unchanged, so Cancel Changes and Apply start disabled.
        QVERIFY(!w.CancelChanges()->isEnabled());
        QVERIFY(!w.SheetButton(QDialogButtonBox::Apply)->isEnabled());
        QVERIFY(!w.page->ChangesPending());
        QVERIFY(w.Texts().empty());
        QCOMPARE(w.world.prompter.WaitCursorDepth(), 0);
    }

    void unreportedSettingsAreShownDisabledAndWrittenAsDefaults() {
        TestPageWorld w([](auto& settings) {
            auto& r = settings.record;
            // 0 for the MTU, -1 for the three switches and 0xFFFF for DSCP are the values this
            // test treats as not reported by the appliance.
            r.TcpMTU = 0;
            r.NoNetMon = -1;
            r.DefDuplex = -1;
            r.SimTesting = -1;
            r.DefaultDSCP = 0xFFFF;
        });
        QVERIFY(w.Show(TEST_CONFIG_PAGE));
        // An unreported MTU shows 1492 in a disabled box, while the negotiate button stays usable.
        QCOMPARE(w.Edit("mtuEdit")->text(), QString("1492"));
        QVERIFY(!w.Edit("mtuEdit")->isEnabled());
        QVERIFY(w.Radio("negotiateMtuRadio")->isEnabled());
        QCOMPARE(w.Edit("dscpEdit")->text(), QString("0"));
        QVERIFY(!w.Edit("dscpEdit")->isEnabled());
        QVERIFY(!w.Find<QLabel>("dscpLabel")->isEnabled());
        QVERIFY(!w.Find<QLabel>("dscpNote")->isEnabled());
        QVERIFY(!w.Find<QLabel>("simTestingNote")->isEnabled());
        // Each unreported switch shows its first choice checked, and both of its buttons are
        // disabled.
        for (const char* first :
             {"netMonEnabledRadio", "halfDuplexRadio", "simTestingDisabledRadio"}) {
            QVERIFY2(w.Radio(first)->isChecked(), first);
            QVERIFY2(!w.Radio(first)->isEnabled(), first);
        }
        for (const char* second :
             {"netMonDisabledRadio", "fullDuplexRadio", "simTestingEnabledRadio"}) {
            QVERIFY2(!w.Radio(second)->isEnabled(), second);
        }

        // Changing one other box is enough to make Apply send the whole record.
        w.Type("rxWinSizeEdit", "9000");
        w.SheetButton(QDialogButtonBox::Apply)->click();
        DeviceConfigRecord stored = w.appliance->Model().Record();
        QCOMPARE(stored.TcpRxWinSize, uint16_t{9000});
        QCOMPARE(stored.TcpMTU, uint16_t{0});  // never sent: 1492 is only shown
        // The switches and DSCP go out as 0, not as the -1 and 0xFFFF that were read.
        QCOMPARE(stored.NoNetMon, int16_t{0});
        QCOMPARE(stored.DefDuplex, int16_t{0});
        QCOMPARE(stored.SimTesting, int16_t{0});
        QCOMPARE(stored.DefaultDSCP, uint16_t{0});
        QVERIFY(w.Texts().empty());
    }

    // The reload after Apply is the read-back: a value the appliance
    // acknowledged but did not take is named.
    void aValueTheApplianceIgnoresIsNamedAfterTheReload() {
        TestPageWorld w;
        QVERIFY(w.Show(TEST_CONFIG_PAGE));
        const uint16_t kept = w.appliance->Model().Record().TcpRxWinSize;
        // From here the model acknowledges a set-config request but keeps its old value for the
        // field with this tag; the tx window is still taken.
        w.appliance->Model().SetIgnoredConfigTags({18});
        w.Type("rxWinSizeEdit", "9000");
        w.Type("txWinSizeEdit", "9001");
        const int reads = w.appliance->Model().RequestCount(CMD_GET_CONFIG);
        w.SheetButton(QDialogButtonBox::Apply)->click();
        // Exactly one extra read: the reload after Apply, which is what exposes the dropped value.
        QCOMPARE(w.appliance->Model().RequestCount(CMD_GET_CONFIG), reads + 1);
        QCOMPARE(w.appliance->Model().Record().TcpTxWinSize, uint16_t{9001});
        QCOMPARE(w.Texts(), std::vector<std::string>{
                                "The Ostrel device acknowledged the configuration but did not "
                                "take this value: Receive Window Size"});
        QCOMPARE(w.Status(), QString("Some changes were not taken by the Ostrel device"));
        // The reload puts the appliance's kept value back in the box.
        QCOMPARE(w.Edit("rxWinSizeEdit")->text(), QString::number(kept));
    }

    void applySendsTheRecordRestartsAndReloads() {
        TestPageWorld w;
        QVERIFY(w.Show(TEST_CONFIG_PAGE));
        const DeviceConfigRecord before = w.appliance->Model().Record();
        w.Type("rxWinSizeEdit", "3000");  // below the 4000 the note names, still accepted
        // One edit is enough to enable both Cancel Changes and Apply.
        QVERIFY(w.CancelChanges()->isEnabled());
        QVERIFY(w.SheetButton(QDialogButtonBox::Apply)->isEnabled());
        w.Type("txWinSizeEdit", "65535");
        w.Type("mtuEdit", "500");
        w.Type("dscpEdit", "63");
        for (const char* radio : {"fixedMtuRadio", "netMonDisabledRadio", "halfDuplexRadio",
                                  "simTestingEnabledRadio"}) {
            w.Radio(radio)->click();
        }
        w.SheetButton(QDialogButtonBox::Apply)->click();

        // Starts from the record as first read, so every field the page does not show must come
        // back unchanged.
        DeviceConfigRecord expected = before;
        expected.TcpRxWinSize = 3000;
        expected.TcpTxWinSize = 65535;
        expected.TcpMTU = 500;
        expected.DefaultDSCP = 63;
        expected.ManualMSS = 1;
        expected.NoNetMon = 1;
        expected.DefDuplex = 0;
        expected.SimTesting = 1;
        // A record read with an empty server name carries the server address
        // in its place, and is sent back so.
        expected.TargetDNSName = "0.0.0.0";
        QVERIFY(w.appliance->Model().Record() == expected);
        QCOMPARE(w.appliance->Model().RequestCount(CMD_SET_CONFIG), 1);
        // Apply restarts the appliance once and reconnects to the same address, staying on this
        // page with the change flags cleared.
        QCOMPARE(w.appliance->Model().RestartCount(), 1);
        QCOMPARE(w.Status(), QString("Changes have been applied"));
        QCOMPARE(w.sheet->Manager().DeviceAddress(), std::string(PAGE_TEST_APPLIANCE));
        QCOMPARE(w.Edit("rxWinSizeEdit")->text(), QString("3000"));
        QVERIFY(!w.CancelChanges()->isEnabled());
        QVERIFY(!w.page->ChangesPending());
        QVERIFY(!w.SheetButton(QDialogButtonBox::Apply)->isEnabled());
        QCOMPARE(w.sheet->Pages()->currentIndex(), TEST_CONFIG_PAGE);
        QVERIFY(w.Texts().empty());
    }

    void outOfRangeValuesAreRefusedAndNothingIsSent_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        // Both window sizes share one range, 2000 to 65535.
        const QString windows = "Enter an integer between 2000 and 65535.";
        QTest::newRow("rx 1999") << "rxWinSizeEdit"
                                 << "1999" << windows;
        QTest::newRow("rx 65536") << "rxWinSizeEdit"
                                  << "65536" << windows;
        QTest::newRow("tx 0") << "txWinSizeEdit"
                              << "0" << windows;
        // A value too large for any integer type gets the same range message as one just past the
        // limit.
        QTest::newRow("rx huge") << "rxWinSizeEdit"
                                 << "99999999999999999999999" << windows;
        QTest::newRow("mtu 1527") << "mtuEdit"
                                  << "1527"
                                  << "Enter an integer between 500 and 1526.";
        QTest::newRow("mtu 499") << "mtuEdit"
                                 << "499"
                                 << "Enter an integer between 500 and 1526.";
        QTest::newRow("dscp 64") << "dscpEdit"
                                 << "64"
                                 << "Enter an integer between 0 and 63.";
        // An empty box gets the plain integer message, without a range.
        QTest::newRow("rx empty") << "rxWinSizeEdit"
                                  << ""
                                  << "Enter an integer.";
        QTest::newRow("mtu empty") << "mtuEdit"
                                   << ""
                                   << "Enter an integer.";
    }
    void outOfRangeValuesAreRefusedAndNothingIsSent() {
        QFETCH(QString, box);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        TestPageWorld w;
        w.sheet->show();
        // The sheet must be shown and active for the focus check below to mean anything.
        QVERIFY(QTest::qWaitForWindowActive(w.sheet.get()));
        QVERIFY(w.Show(TEST_CONFIG_PAGE));
        const QByteArray name = box.toLatin1();
        w.Type(name.constData(), typed);
        // Focus is moved away first so the later check proves that the refusal puts focus back on
        // the offending box.
        w.Find<QPushButton>("cancelChangesButton")->setFocus();
        w.SheetButton(QDialogButtonBox::Apply)->click();
        const auto shown = w.world.prompter.Messages();
        QCOMPARE(shown.size(), size_t{1});
        QCOMPARE(QString::fromStdString(shown[0].text), message);
        QCOMPARE(shown[0].caption, std::string(APPLICATION_TITLE));
        QCOMPARE(shown[0].buttons, MessageButtons::Ok);
        QCOMPARE(QApplication::focusWidget(), w.Edit(name.constData()));
        QCOMPARE(w.appliance->Model().RequestCount(CMD_SET_CONFIG), 0);
        // The typed value stays pending after the refusal, with nothing sent.
        QVERIFY(w.page->ChangesPending());
    }

    void okWithARefusedValueKeepsTheSheetOpen() {
        TestPageWorld w;
        w.sheet->show();
        QVERIFY(w.Show(TEST_CONFIG_PAGE));
        w.Type("dscpEdit", "99");
        // OK runs the same checks as Apply and, on refusal, leaves the sheet visible.
        w.SheetButton(QDialogButtonBox::Ok)->click();
        QVERIFY(w.sheet->isVisible());
        QCOMPARE(w.Texts(), std::vector<std::string>{"Enter an integer between 0 and 63."});
        QCOMPARE(w.appliance->Model().RequestCount(CMD_SET_CONFIG), 0);
    }

    void aValueWithoutAButtonIsSentBackAsReported() {
        // 5 matches neither MTU button, so neither is checked, and Apply must send the reported 5
        // back rather than a button's value.
        TestPageWorld w([](auto& settings) { settings.record.ManualMSS = 5; });
        QVERIFY(w.Show(TEST_CONFIG_PAGE));
        QVERIFY(!w.Radio("negotiateMtuRadio")->isChecked());
        QVERIFY(!w.Radio("fixedMtuRadio")->isChecked());
        w.Type("rxWinSizeEdit", "10000");
        w.SheetButton(QDialogButtonBox::Apply)->click();
        QCOMPARE(w.appliance->Model().Record().TcpRxWinSize, uint16_t{10000});
        QCOMPARE(w.appliance->Model().Record().ManualMSS, uint16_t{5});
    }

    void digitsOnlyBoxes() {
        TestPageWorld w;
        QVERIFY(w.Show(TEST_CONFIG_PAGE));
        // Non-digits are dropped as they are typed: 1-4x0.0 keeps 1, 4, 0 and 0.
        w.Type("mtuEdit", "1-4x0.0");
        QCOMPARE(w.Edit("mtuEdit")->text(), QString("1400"));
    }

    // With No the leave prompt is followed by one range message, with Yes by two; either way the
    // page stays.
    void leavingWithARefusedValueKeepsThePage_data() {
        QTest::addColumn<MessageAnswer>("answer");
        QTest::addColumn<int>("rangeMessages");
        QTest::newRow("no") << MessageAnswer::No << 1;
        QTest::newRow("yes") << MessageAnswer::Yes << 2;
    }
    void leavingWithARefusedValueKeepsThePage() {
        QFETCH(MessageAnswer, answer);
        QFETCH(int, rangeMessages);
        TestPageWorld w;
        QVERIFY(w.Show(TEST_CONFIG_PAGE));
        w.Type("mtuEdit", "100");
        w.world.prompter.QueueAnswer(answer);
        // Show fails because leaving is refused while a value is out of range.
        QVERIFY(!w.Show(STATUS_PAGE));
        QCOMPARE(w.sheet->Pages()->currentIndex(), TEST_CONFIG_PAGE);
        const auto shown = w.world.prompter.Messages();
        QCOMPARE(shown.size(), size_t(1 + rangeMessages));
        QCOMPARE(shown[0].text, std::string("Apply changes before leaving?"));
        QCOMPARE(shown[0].caption, std::string("The configuration has been changed"));
        QCOMPARE(shown[0].buttons, MessageButtons::YesNo);
        for (size_t i = 1; i < shown.size(); ++i) {
            QCOMPARE(shown[i].text, std::string("Enter an integer between 500 and 1526."));
        }
        // Neither a send nor the Status page's status read happens.
        QCOMPARE(w.appliance->Model().RequestCount(CMD_SET_CONFIG), 0);
        QCOMPARE(w.appliance->Model().RequestCount(ostrel::CMD_GET_STATUS), 0);
    }

    void changesKeptAfterNoAreAppliedByOk() {
        TestPageWorld w;
        QVERIFY(w.Show(TEST_CONFIG_PAGE));
        w.Type("txWinSizeEdit", "12000");
        w.world.prompter.QueueAnswer(MessageAnswer::No);
        // No lets the sheet leave but keeps the edit: the page still has changes pending though
        // its modified mark is cleared.
        QVERIFY(w.Show(CONNECT_PAGE));
        QVERIFY(w.page->ChangesPending());
        QVERIFY(!w.page->IsModified());
        QCOMPARE(w.appliance->Model().RequestCount(CMD_SET_CONFIG), 0);
        // OK on the sheet applies the kept change and restarts the appliance.
        w.SheetButton(QDialogButtonBox::Ok)->click();
        QCOMPARE(w.appliance->Model().Record().TcpTxWinSize, uint16_t{12000});
        QCOMPARE(w.appliance->Model().RestartCount(), 1);
    }

    void leavingWithYesAppliesFirst() {
        TestPageWorld w;
        QVERIFY(w.Show(TEST_CONFIG_PAGE));
        w.Type("rxWinSizeEdit", "4000");
        w.world.prompter.QueueAnswer(MessageAnswer::Yes);
        // Yes applies before the page changes, and the prompt is the only message shown.
        QVERIFY(w.Show(CONNECT_PAGE));
        QCOMPARE(w.appliance->Model().Record().TcpRxWinSize, uint16_t{4000});
        QCOMPARE(w.Texts(), std::vector<std::string>{"Apply changes before leaving?"});
    }

    void cancelChangesReloads() {
        TestPageWorld w;
        QVERIFY(w.Show(TEST_CONFIG_PAGE));
        // Typing clears this status line, as the next check shows.
        w.page->SetStatus("Changes have been applied");
        w.Type("rxWinSizeEdit", "5000");
        QCOMPARE(w.Status(), QString());
        QVERIFY(w.CancelChanges()->isEnabled());
        w.CancelChanges()->click();
        // 8192 is the value the model reported at activation, read back by the reload.
        QCOMPARE(w.Edit("rxWinSizeEdit")->text(), QString("8192"));
        QVERIFY(!w.CancelChanges()->isEnabled());
        QVERIFY(!w.page->ChangesPending());
        QVERIFY(!w.SheetButton(QDialogButtonBox::Apply)->isEnabled());
        // Two reads: activation and the reload done by Cancel Changes.
        QCOMPARE(w.appliance->Model().RequestCount(CMD_GET_CONFIG), 2);
    }

    void unreadableConfigurationBlocksActivation() {
        TestPageWorld w;
        w.Silence(CMD_GET_CONFIG);
        // With the configuration read silenced, activation fails and the sheet stays on Connect
        // with one OK message.
        QVERIFY(!w.Show(TEST_CONFIG_PAGE));
        QCOMPARE(w.sheet->Pages()->currentIndex(), CONNECT_PAGE);
        const auto shown = w.world.prompter.Messages();
        QCOMPARE(shown.size(), size_t{1});
        QCOMPARE(shown[0].text, RETRIEVE_FAILED);
        QCOMPARE(shown[0].caption, std::string(APPLICATION_TITLE));
        QCOMPARE(shown[0].buttons, MessageButtons::Ok);
        QCOMPARE(w.sheet->ActivationBlocked(), false);  // lifted by the Connect page
        QCOMPARE(w.world.prompter.WaitCursorDepth(), 0);

        // Tried again from the Connect page: a new login and the message again.
        const int logins = w.appliance->Model().RequestCount(CMD_LOGIN);
        QVERIFY(!w.Show(TEST_CONFIG_PAGE));
        QVERIFY(w.appliance->Model().RequestCount(CMD_LOGIN) > logins);
        // The retry shows the same message again, making two.
        QCOMPARE(w.world.prompter.Messages().size(), size_t{2});
    }

    void unreachableApplianceBlocksActivationWithoutThisPagesMessage() {
        TestPageWorld w;
        w.SelectAppliance("192.168.1.77");
        // The refusal comes before this page reads anything, so its own failure message never
        // appears.
        QVERIFY(!w.Show(TEST_CONFIG_PAGE));
        QCOMPARE(w.sheet->Pages()->currentIndex(), CONNECT_PAGE);
        QCOMPARE(w.sheet->ActivationBlocked(), false);
        for (const auto& text : w.Texts()) {
            QVERIFY(text != RETRIEVE_FAILED);
        }
        QCOMPARE(w.world.prompter.WaitCursorDepth(), 0);
    }

    void applyWithTheApplianceSwitchedOff() {
        TestPageWorld w;
        QVERIFY(w.Show(TEST_CONFIG_PAGE));
        // Set-config goes unanswered, while reads still work.
        w.Silence(CMD_SET_CONFIG);
        w.Type("rxWinSizeEdit", "7000");
        w.SheetButton(QDialogButtonBox::Apply)->click();
        const auto shown = w.world.prompter.Messages();
        QCOMPARE(shown.size(), size_t{1});
        QCOMPARE(shown[0].text, std::string("No response from Ostrel device"));
        // The status line keeps its in-progress text and the change stays pending; no restart
        // happened and the stored value is still the model's 8192.
        QCOMPARE(w.Status(), QString("Applying changes..."));
        QVERIFY(w.CancelChanges()->isEnabled());
        QVERIFY(w.page->ChangesPending());
        QCOMPARE(w.appliance->Model().RestartCount(), 0);
        QCOMPARE(w.appliance->Model().Record().TcpRxWinSize, uint16_t{8192});
        // Nothing reached the appliance: OK tries again and keeps the sheet
        // open (it used to close the program over the lost changes).
        const int sends = w.appliance->Model().RequestCount(CMD_SET_CONFIG);
        w.sheet->show();
        w.SheetButton(QDialogButtonBox::Ok)->click();
        QVERIFY(w.sheet->isVisible());
        QVERIFY(w.appliance->Model().RequestCount(CMD_SET_CONFIG) > sends);
        QVERIFY(w.page->ChangesPending());
    }

    void applianceNotBackWithinTenSecondsShowsTheConnectPage() {
        TestPageWorld w;
        // 20000 ms is longer than the ten seconds the page waits for the appliance to come back.
        w.appliance->Model().SetRestartMs(20000);
        QVERIFY(w.Show(TEST_CONFIG_PAGE));
        w.Type("rxWinSizeEdit", "6000");
        w.SheetButton(QDialogButtonBox::Apply)->click();
        QCOMPARE(w.appliance->Model().Record().TcpRxWinSize, uint16_t{6000});
        // The record was stored before the restart, but the page stops waiting and the sheet moves
        // to Connect.
        QCOMPARE(w.sheet->Pages()->currentIndex(), CONNECT_PAGE);
        // The changes went out before the restart: leaving does not offer to
        // apply them again.
        for (const auto& text : w.Texts()) {
            QVERIFY(text != "Apply changes before leaving?");
        }
        QCOMPARE(w.Status(), QString("Changes have been applied"));
        // Sent exactly once; leaving did not send it again.
        QCOMPARE(w.appliance->Model().RequestCount(CMD_SET_CONFIG), 1);
    }

    void leavingWithYesWhenTheApplianceDoesNotComeBackEndsOnTheConnectPage() {
        TestPageWorld w;
        w.appliance->Model().SetRestartMs(20000);
        QVERIFY(w.Show(TEST_CONFIG_PAGE));
        w.Type("rxWinSizeEdit", "6000");
        w.world.prompter.QueueAnswer(MessageAnswer::Yes);
        // Changing the index directly still runs the leave prompt; the queued Yes applies, the
        // appliance stays away and the sheet ends on Connect without reading status.
        w.sheet->Pages()->setCurrentIndex(STATUS_PAGE);
        QCOMPARE(w.sheet->Pages()->currentIndex(), CONNECT_PAGE);
        QCOMPARE(w.appliance->Model().RequestCount(ostrel::CMD_GET_STATUS), 0);
        QCOMPARE(w.appliance->Model().RequestCount(CMD_SET_CONFIG), 1);
    }

    void enterMovesToTheNextControl() {
        TestPageWorld w;
        w.sheet->show();
        QVERIFY(QTest::qWaitForWindowActive(w.sheet.get()));
        QVERIFY(w.Show(TEST_CONFIG_PAGE));
        w.Edit("rxWinSizeEdit")->setFocus();
        // Return on a box moves focus on instead of pressing the sheet's default button: the sheet
        // stays open and nothing is sent.
        QTest::keyClick(w.Edit("rxWinSizeEdit"), Qt::Key_Return);
        QVERIFY(w.sheet->isVisible());
        QVERIFY(QApplication::focusWidget() != w.Edit("rxWinSizeEdit"));
        QCOMPARE(w.appliance->Model().RequestCount(CMD_SET_CONFIG), 0);
    }
};

OSTREL_QT_TEST(TestConfigPageTest)
#include "TestConfigPageTest.moc"
