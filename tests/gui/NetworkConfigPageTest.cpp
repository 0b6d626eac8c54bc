// The "Network Configuration" page against simulated appliances on the
// virtual network: loading, applying with a restart, passwords, validation,
// factory defaults, restart, the result server link and configuring from a
// file.
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "PageWorld.h"
#include "app/AddressInput.h"
#include "link/DeviceText.h"
#include "link/Frame.h"
#include "link/Sha.h"
#include "link/ZelkManager.h"
#include "platform/DottedDecimal.h"
#include "platform/MacAddressText.h"
#include "support/FieldLimitCases.h"
#include "support/QtTestRegistry.h"
#include "ui/ConnectPage.h"
#include "ui/HyperLink.h"
#include "ui/NetworkConfigPage.h"

using namespace ostrel;

namespace {

// Address every world's appliance starts at; the revert test expects the appliance, the message
// and the board address box to come back to exactly this text.
constexpr const char* kAddress = guitest::PAGE_TEST_APPLIANCE;
using guitest::NETWORK_PAGE;
// Exact wording of the box shown when the configuration cannot be read. The load-failure test
// compares against it, and the unreachable test checks that no box carries it, so it must match
// the page's text character for character.
constexpr const char* kLoadFailure =
    "Failed to retrieve configuration from device. Please reconnect and try again.";

// One appliance, the sheet, and the page under test, with the controls and
// buttons the tests use.
struct NetworkWorld : guitest::PageWorld<CZelkCfgPage> {
    // The lambda captures the parameter by reference, so it can only be relied on while this
    // constructor call is running. It replaces the whole starting settings rather than merging
    // into them, so a test passes a complete ApplianceSettings, usually StandardSettings(kAddress)
    // with a few fields changed.
    explicit NetworkWorld(sim::ApplianceSettings settings = sim::StandardSettings(kAddress))
        : PageWorld([&settings](sim::ApplianceSettings& start) { start = settings; }) {}

    // Selects the page the way a tab click does; true when it became active.
    bool Activate() { return Show(NETWORK_PAGE); }

    // The simulated appliance behind the connection: tests read its record, request counts and
    // restart count through it and switch on its refusals, ignored tags and slow restarts.
    sim::Appliance& Device() { return appliance->Model(); }
    // Lookups go by object name through PageWorld's Find, so every name used in these tests must
    // match an objectName set by the page.
    QCheckBox* Check(const char* name) { return Find<QCheckBox>(name); }
    QPushButton* Button(const char* name) { return Find<QPushButton>(name); }
    // Status line text; tests compare it exactly after apply, restart, factory defaults and Go To,
    // where it must stay empty.
    QString Status() { return Find<QLabel>("statusLine")->text(); }
    // Apply and OK belong to the sheet's own button box, not to the page, so they are fetched from
    // the sheet by the box's object name.
    QPushButton* SheetButton(QDialogButtonBox::StandardButton which) {
        return sheet->findChild<QDialogButtonBox*>("sheetButtons")->button(which);
    }

    // Replaces an edit's text by typing, as the operator does.
    static void Type(QLineEdit* edit, const QString& text) {
        // Selecting everything first makes the typed keys replace the old text instead of adding
        // to it. For an empty target, one Backspace deletes the selection and nothing more is
        // typed.
        edit->selectAll();
        if (text.isEmpty()) {
            QTest::keyClick(edit, Qt::Key_Backspace);
            return;
        }
        // Each character goes in as its own key event, so the edit's validator and maximum length
        // act as they do for a person typing. That is what lets tests see "8a0" become "80" and
        // long texts stop at a field's limit.
        for (QChar c : text) {
            // Characters below 0x80 have a key of their own. Anything above, such as é or the CJK
            // test characters, is sent as event text with Key_unknown.
            if (c.unicode() < 0x80) {
                QTest::keyClick(edit, c.toLatin1());
            } else {
                // A character with no key of its own, as an input method types it.
                QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), {});
            }
        }
    }
    // Overload for a box named by its object name, used by most tests.
    void Type(const char* name, const QString& text) { Type(Edit(name), text); }

    // Unlocks the address settings ("Make changes").
    void MakeChanges() { Check("makeChangesCheck")->click(); }
    // Tests check the appliance and the page right after this click, so they rely on the apply,
    // restart and reload all being finished when the click returns.
    void PressApply() { SheetButton(QDialogButtonBox::Apply)->click(); }

    // Counts requests of one command received by the simulated appliance. Activation already sends
    // logins and reads, so tests take a count before an action and compare against it afterwards.
    int Requests(uint16_t command) { return Device().RequestCount(command); }
    // Boxes accumulate over the whole world, so a test checks sizes such as 1 then 2 as more boxes
    // appear.
    std::vector<ScriptedPrompter::Shown> Boxes() { return world.prompter.Messages(); }
};

// Writes a fixture file for the configure-from-file test. Truncate makes the file hold only the
// new text.
void WriteText(const QString& path, const QByteArray& text) {
    QFile file(path);
    // QVERIFY in a void helper returns only from this helper when it fails; the test is still
    // marked as failed.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

}  // namespace

// Each private slot is one Qt test and builds its own NetworkWorld, so no appliance or page state
// carries from one test to the next. A slot ending in _data supplies the rows for the slot of the
// same name.
class NetworkConfigPageTest : public QObject {
    Q_OBJECT
  private slots:
    // The expected values are those of StandardSettings(kAddress); a change there changes every
    // literal below.
    void activationShowsTheAppliancesValues() {
        NetworkWorld w;
        QVERIFY(w.Activate());
        QCOMPARE(w.Edit("boardAddressEdit")->text(), QString("192.168.1.50"));
        QCOMPARE(w.Edit("subnetMaskEdit")->text(), QString("255.255.255.0"));
        QCOMPARE(w.Edit("defaultGatewayEdit")->text(), QString("192.168.1.1"));
        QCOMPARE(w.Edit("dnsServerEdit")->text(), QString("192.168.1.1"));
        QCOMPARE(w.Edit("macAddressEdit")->text(), QString("00-1B-7A-A8-01-32"));
        QCOMPARE(w.Edit("webserverPortEdit")->text(), QString("80"));
        QCOMPARE(w.Edit("targetPortEdit")->text(), QString("80"));
        QCOMPARE(w.Edit("uniqueNameEdit")->text(), QString("Ostrel-50"));
        QCOMPARE(w.Edit("serialNumberEdit")->text(), QString("OSC0A80132"));
        QCOMPARE(w.Edit("firmwareVersionEdit")->text(), QString("5.2.0.17"));
        QCOMPARE(w.Edit("proxyPortEdit")->text(), QString("8080"));
        QVERIFY(w.Edit("proxyHostEdit")->isEnabled());
        QVERIFY(!w.Check("useDhcpCheck")->isChecked());
        QVERIFY(w.Check("disableWebConfigCheck")->isEnabled());
        // The link joins the connected address with the web server port shown above, here 80.
        QCOMPARE(w.Find<CConnToLink>("connectionLink")->LinkText(),
                 QString("Connected to 192.168.1.50:80"));
        QCOMPARE(w.Find<CMyHyperLink>("onlineHelpLink")->Url(),
                 QString(CZelkConnectPage::QUICK_START_URL));

        // A fresh page is clean and its address settings are read-only.
        QVERIFY(!w.page->Modified());
        QVERIFY(!w.Button("cancelChangesButton")->isEnabled());
        QVERIFY(!w.SheetButton(QDialogButtonBox::Apply)->isEnabled());
        QVERIFY(!w.Edit("boardAddressEdit")->isEnabled());
        QVERIFY(!w.Check("useDhcpCheck")->isEnabled());
        QVERIFY(w.Boxes().empty());

        // Make changes unlocks the address and port boxes. Turning on DHCP then disables the fixed
        // address and gateway but leaves the MAC editable. Toggling DHCP alone is enough to mark
        // the page modified.
        w.MakeChanges();
        QVERIFY(w.Edit("boardAddressEdit")->isEnabled());
        QVERIFY(w.Edit("webserverPortEdit")->isEnabled());
        w.Check("useDhcpCheck")->click();
        QVERIFY(!w.Edit("boardAddressEdit")->isEnabled());
        QVERIFY(!w.Edit("defaultGatewayEdit")->isEnabled());
        QVERIFY(w.Edit("macAddressEdit")->isEnabled());
        QVERIFY(w.page->Modified());
    }

    // An appliance that reports DisWebConfig as -1 and lists some config tags as unsupported.
    void unreportedSettingsAreShownDisabled() {
        sim::ApplianceSettings settings = sim::StandardSettings(kAddress);
        settings.record.DisWebConfig = -1;
        settings.unsupportedConfigTags = {27, 28, 29, 30};
        NetworkWorld w(settings);
        QVERIFY(w.Activate());
        // The check box is disabled and unticked for the -1 value rather than showing a guess.
        QVERIFY(!w.Check("disableWebConfigCheck")->isEnabled());
        QVERIFY(!w.Check("disableWebConfigCheck")->isChecked());
        // The proxy controls are expected disabled and blank for this appliance, their label
        // included.
        for (const char* proxy :
             {"proxyHostEdit", "proxyPortEdit", "proxyUserEdit", "proxyPasswordEdit"}) {
            QVERIFY(!w.Edit(proxy)->isEnabled());
            QVERIFY(w.Edit(proxy)->text().isEmpty());
        }
        QVERIFY(!w.Find<QLabel>("proxyPortLabel")->isEnabled());

        // Applying writes 0 for the unreported setting.
        w.Type("uniqueNameEdit", "unit");
        // Apply is disabled on a clean page, so the unique name is typed first to give Apply
        // something to send.
        w.PressApply();
        QCOMPARE(w.Device().Record().DisWebConfig, int16_t{0});
        QCOMPARE(w.Device().Record().UniqueName, std::string("unit"));
    }

    void failedLoadBlocksActivation() {
        NetworkWorld w;
        // The appliance is silenced for CMD_GET_CONFIG only, so login succeeds but the read gets
        // no answer.
        w.Silence(CMD_GET_CONFIG);
        // Activation reports failure and the sheet stays on index 0, the Connect page.
        QVERIFY(!w.Activate());
        QCOMPARE(w.sheet->Pages()->currentIndex(), 0);
        // Sent back to the Connect page, which lifted the block.
        QCOMPARE(w.sheet->ActivationBlocked(), false);
        QCOMPARE(w.Boxes().size(), size_t{1});
        QCOMPARE(w.Boxes()[0].text, std::string(kLoadFailure));
        QCOMPARE(w.Boxes()[0].caption, std::string(APPLICATION_TITLE));
        QCOMPARE(w.Boxes()[0].buttons, MessageButtons::Ok);
        // A depth of 0 shows that every wait cursor set during the failed load was released again.
        QCOMPARE(w.world.prompter.WaitCursorDepth(), 0);

        // Tried again from the Connect page: a new login and the message again.
        const int logins = w.Requests(CMD_LOGIN);
        QVERIFY(!w.Activate());
        // Compared with ">" because the number of logins per attempt is not fixed by this test; it
        // only shows that a retry logs in afresh.
        QVERIFY(w.Requests(CMD_LOGIN) > logins);
        QCOMPARE(w.Boxes().size(), size_t{2});
    }

    // With login silenced no read is ever requested, and the load-failure text must not appear.
    // Other boxes, such as connection errors, are allowed, so the loop only rules out that one
    // text.
    void unreachableApplianceBlocksActivation() {
        NetworkWorld w;
        w.Silence(CMD_LOGIN);
        QVERIFY(!w.Activate());
        QCOMPARE(w.sheet->Pages()->currentIndex(), 0);
        QCOMPARE(w.sheet->ActivationBlocked(), false);
        for (const auto& box : w.Boxes()) {
            QVERIFY(box.text != kLoadFailure);
        }
        QCOMPARE(w.Requests(CMD_GET_CONFIG), 0);
    }

    // One Apply: the record is sent once, the appliance restarts once, and exactly one extra read
    // brings the page back in line with the appliance.
    void applySendsTheRecordRestartsAndReloads() {
        NetworkWorld w;
        QVERIFY(w.Activate());
        const DeviceConfigRecord before = w.Device().Record();
        w.Type("uniqueNameEdit", "lab unit 3");
        QVERIFY(w.page->Modified());
        QVERIFY(w.Button("cancelChangesButton")->isEnabled());
        QVERIFY(w.SheetButton(QDialogButtonBox::Apply)->isEnabled());
        const int reads = w.Requests(CMD_GET_CONFIG);

        w.PressApply();
        DeviceConfigRecord expected = before;
        // The page turns spaces in the unique name into underscores before sending: "lab unit 3"
        // is stored as "lab_unit_3".
        expected.UniqueName = "lab_unit_3";
        // An empty server name is read as the server's address in dotted form.
        expected.TargetDNSName = "0.0.0.0";
        // Comparing whole records proves every field not typed into went back unchanged.
        QCOMPARE(w.Device().Record(), expected);
        QCOMPARE(w.Requests(CMD_SET_CONFIG), 1);
        QCOMPARE(w.Device().RestartCount(), 1);
        // Only the reload after the restart adds a read: reads + 1.
        QCOMPARE(w.Requests(CMD_GET_CONFIG), reads + 1);
        QCOMPARE(w.Edit("uniqueNameEdit")->text(), QString("lab_unit_3"));
        QCOMPARE(w.Status(), QString("Changes have been applied"));
        QVERIFY(!w.page->Modified());
        QVERIFY(!w.Button("cancelChangesButton")->isEnabled());
        QVERIFY(!w.SheetButton(QDialogButtonBox::Apply)->isEnabled());
        QCOMPARE(w.sheet->Pages()->currentIndex(), NETWORK_PAGE);
        QVERIFY(w.Boxes().empty());
    }

    // The reload after Apply is the read-back: a field the appliance
    // acknowledged but did not take is named, with no request of its own.
    void aChangeTheApplianceIgnoresIsNamedAfterTheReload() {
        NetworkWorld w;
        QVERIFY(w.Activate());
        const std::string kept = w.Device().Record().UniqueName;
        // The appliance acknowledges the tag listed but keeps its old value for it; the agent name
        // typed next is a field it does take.
        w.Device().SetIgnoredConfigTags({9});
        w.Type("uniqueNameEdit", "ignored");
        w.Type("agentNameEdit", "taken");
        // The count taken here shows the read-back is the only read after Apply.
        const int reads = w.Requests(CMD_GET_CONFIG);

        w.PressApply();
        QCOMPARE(w.Requests(CMD_SET_CONFIG), 1);
        // A single SET_CONFIG and a single extra GET_CONFIG, so the ignored field is found by
        // comparing the reload with what was sent.
        QCOMPARE(w.Requests(CMD_GET_CONFIG), reads + 1);
        QCOMPARE(w.Device().Record().GroupName, std::string("taken"));
        QCOMPARE(w.Boxes().size(), size_t{1});
        QCOMPARE(w.Boxes()[0].text,
                 std::string("The Ostrel device acknowledged the configuration but did not take "
                             "this value: Unique Name"));
        QCOMPARE(w.Boxes()[0].caption, std::string("Configuration update"));
        QCOMPARE(w.Boxes()[0].icon, MessageIcon::Warning);
        QCOMPARE(w.Status(), QString("Some changes were not taken by the Ostrel device"));
        // The page shows what the appliance holds.
        QCOMPARE(w.Edit("uniqueNameEdit")->text(), QString::fromStdString(kept));
    }

    void aRefusedRecordIsNotFollowedByARestart() {
        NetworkWorld w;
        QVERIFY(w.Activate());
        // The appliance now refuses any record sent to it.
        w.Device().SetRejectConfig(true);
        w.Type("uniqueNameEdit", "refused");
        // OK keeps the sheet open: the changes did not reach the appliance.
        w.SheetButton(QDialogButtonBox::Ok)->click();
        // A sheet that stays open has not been accepted, so result() still holds Rejected.
        QCOMPARE(w.sheet->result(), int(QDialog::Rejected));
        QCOMPARE(w.Boxes().size(), size_t{1});
        QCOMPARE(
            w.Boxes()[0].text,
            std::string("Configuration rejected by Ostrel device - contact technical support"));
        QCOMPARE(w.Boxes()[0].caption, std::string("Configuration update"));
        // No restart of either kind follows a refused record: neither the restart counter nor
        // CMD_RESTART moves.
        QCOMPARE(w.Device().RestartCount(), 0);
        QCOMPARE(w.Requests(CMD_RESTART), 0);
        // The status is left at the in-progress text, because no success or read-back replaced it.
        QCOMPARE(w.Status(), QString("Applying changes..."));
        QCOMPARE(w.Edit("uniqueNameEdit")->text(), QString("refused"));
        // The changes are still pending: OK tries again, and still keeps the
        // sheet open.
        QVERIFY(w.page->Modified());
        QVERIFY(w.Button("cancelChangesButton")->isEnabled());
        w.SheetButton(QDialogButtonBox::Ok)->click();
        QCOMPARE(w.sheet->result(), int(QDialog::Rejected));
        // The second OK sends the same pending record again, so two SET_CONFIG requests and two
        // boxes.
        QCOMPARE(w.Requests(CMD_SET_CONFIG), 2);
        QCOMPARE(w.Boxes().size(), size_t{2});
    }

    // Yes to "Apply changes before leaving?" with an appliance that does not
    // take the record keeps the page shown, changes and all.
    void leavingWithYesWhenTheSendFailsStaysOnThePage() {
        NetworkWorld w;
        QVERIFY(w.Activate());
        // The record is refused, so the Yes answer below cannot succeed.
        w.Device().SetRejectConfig(true);
        w.Type("agentNameEdit", "east");
        w.world.prompter.QueueAnswer(MessageAnswer::Yes);
        // Choosing tab 4 with pending changes asks the queued question. Yes applies, the send
        // fails, and the switch is undone.
        w.sheet->Pages()->setCurrentIndex(4);
        QCOMPARE(w.sheet->Pages()->currentIndex(), NETWORK_PAGE);
        QCOMPARE(w.Requests(CMD_SET_CONFIG), 1);
        // No status request is made, consistent with never leaving the page.
        QCOMPARE(w.Requests(ostrel::CMD_GET_STATUS), 0);
        QVERIFY(w.page->Modified());
        QCOMPARE(w.Edit("agentNameEdit")->text(), QString("east"));
    }

    void cancelChangesRestoresTheLoadedValues() {
        NetworkWorld w;
        QVERIFY(w.Activate());
        w.Type("agentNameEdit", "someone");
        // Cancel changes puts back the values from the last load; the standard agent name is
        // empty, and nothing is sent.
        w.Button("cancelChangesButton")->click();
        QCOMPARE(w.Edit("agentNameEdit")->text(), QString());
        QVERIFY(!w.page->Modified());
        QCOMPARE(w.Requests(CMD_SET_CONFIG), 0);
    }

    // An address box that does not hold a complete dotted IPv4 address is
    // refused before anything is sent (it used to go out as 0.0.0.0, or
    // modulo 256); the changes stay, and so does the sheet on OK.
    void incompleteAddressesAreRefusedBeforeSending_data() {
        // Columns: the box's object name, the label named in the message, the text typed, and the
        // appliance's value expected back in the box.
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("lastGood");
        QTest::newRow("three numbers") << "boardAddressEdit"
                                       << "Board Address"
                                       << "127.0.0"
                                       << "192.168.1.50";
        QTest::newRow("number too big") << "boardAddressEdit"
                                        << "Board Address"
                                        << "256.1.2.3"
                                        << "192.168.1.50";
        QTest::newRow("text after the fourth number") << "subnetMaskEdit"
                                                      << "Subnet Mask"
                                                      << "255.255.255.0 x"
                                                      << "255.255.255.0";
        QTest::newRow("empty") << "defaultGatewayEdit"
                               << "Default Gateway"
                               << ""
                               << "192.168.1.1";
        QTest::newRow("host name") << "dnsServerEdit"
                                   << "DNS Server"
                                   << "dns.example"
                                   << "192.168.1.1";
    }
    void incompleteAddressesAreRefusedBeforeSending() {
        QFETCH(QString, box);
        QFETCH(QString, label);
        QFETCH(QString, typed);
        QFETCH(QString, lastGood);
        NetworkWorld w;
        QVERIFY(w.Activate());
        // The sheet is shown so that isVisible and the focus check below mean something.
        w.sheet->show();
        w.MakeChanges();
        w.Type(box.toUtf8().constData(), typed);
        // OK runs the same checks as Apply. The expected text comes from BadIpv4AddressMessage,
        // built from the label and the typed text, so the wording is kept in one place.
        w.SheetButton(QDialogButtonBox::Ok)->click();
        QCOMPARE(w.world.prompter.MessageTexts(), std::vector<std::string>{BadIpv4AddressMessage(
                                                      label.toStdString(), typed.toStdString())});
        QCOMPARE(w.Requests(CMD_SET_CONFIG), 0);
        QVERIFY(w.sheet->isVisible());
        QVERIFY(w.page->Modified());
        // The box holds the appliance's address again, ready to be retyped.
        QLineEdit* edit = w.Edit(box.toUtf8().constData());
        QCOMPARE(edit->text(), lastGood);
        // Focus goes to the refused box so the operator can retype it at once.
        QCOMPARE(w.sheet->focusWidget(), static_cast<QWidget*>(edit));
    }

    void blanksAroundAnAddressAreDropped() {
        NetworkWorld w;
        QVERIFY(w.Activate());
        w.MakeChanges();
        // Blanks at both ends of the address are trimmed before it is parsed.
        w.Type("boardAddressEdit", " 192.168.1.77 ");
        // Colons are not accepted as MAC separators here, so this MAC stops the send.
        w.Type("macAddressEdit", "00:11:22:33:44:55");
        w.PressApply();
        // The manager's working record already holds the trimmed address, although nothing reached
        // the appliance.
        QCOMPARE(w.sheet->Manager().DeviceConfig.BoardIP, uint32_t{0xC0A8014D});
        QCOMPARE(w.world.prompter.MessageTexts(), std::vector<std::string>{"Bad MAC Address"});
        QCOMPARE(w.Requests(CMD_SET_CONFIG), 0);
    }

    void aRefusedMacAddressIsPutBackAndTheOtherChangesWait() {
        NetworkWorld w;
        QVERIFY(w.Activate());
        w.MakeChanges();
        w.Type("agentNameEdit", "east");
        w.Type("macAddressEdit", "00:11:22:33:44:55");
        w.PressApply();
        // The refused MAC is the only message, and it stops the whole send, the agent name
        // included.
        QCOMPARE(w.Texts(), std::vector<std::string>{"Bad MAC Address"});
        QCOMPARE(w.Requests(CMD_SET_CONFIG), 0);
        // The box holds the appliance's address again, and the agent name is
        // still waiting to be applied.
        QCOMPARE(w.Edit("macAddressEdit")->text(), QString("00-1B-7A-A8-01-32"));
        QVERIFY(w.page->Modified());
        QVERIFY(w.Button("cancelChangesButton")->isEnabled());
        QVERIFY(w.SheetButton(QDialogButtonBox::Apply)->isEnabled());

        // With the MAC restored, the second Apply sends the waiting agent name. The size stays at
        // 1, so no new message appeared, and the MAC stored is the appliance's own.
        w.PressApply();
        QCOMPARE(w.Texts().size(), size_t{1});
        QCOMPARE(w.Device().Record().GroupName, std::string("east"));
        QCOMPARE(w.Device().Record().MACAddress, (MacAddress{0x00, 0x1B, 0x7A, 0xA8, 0x01, 0x32}));
    }

    // Each text box holds at most what its record field carries, counted in
    // the appliance's bytes, and refuses characters the appliance cannot
    // store, naming the field and putting back the last good text.
    void textBoxesHoldWhatTheirFieldCarries_data() {
        // Columns: the box, its field's limit in the appliance's bytes, with 0 meaning no length
        // check, and the field name used in the refusal.
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("field");
        QTest::newRow("URL") << "targetUrlEdit" << 255 << "URL";
        QTest::newRow("unique name") << "uniqueNameEdit" << 63 << "Unique Name";
        QTest::newRow("agent name") << "agentNameEdit" << 63 << "Agent Name";
        QTest::newRow("proxy host") << "proxyHostEdit" << 240 << "Proxy Server";
        QTest::newRow("proxy user") << "proxyUserEdit" << 31 << "Proxy Username";
        QTest::newRow("proxy password") << "proxyPasswordEdit" << 31 << "Proxy Password";
        QTest::newRow("password") << "passwordEdit" << 0 << "Password";
        QTest::newRow("agent password") << "agentPasswordEdit" << 0 << "KTA Password";
    }

    void textBoxesHoldWhatTheirFieldCarries() {
        QFETCH(QString, box);
        QFETCH(int, limit);
        QFETCH(QString, field);
        NetworkWorld w;
        QVERIFY(w.Activate());
        // The object names are plain ASCII, so converting them with toLatin1 keeps them unchanged.
        QLineEdit* edit = w.Edit(box.toLatin1().constData());
        const QString before = edit->text();

        // Not one character the appliance has no byte for gets through.
        w.Type(edit, "lab \u65E5\u672C");
        w.PressApply();
        // The expected message is built with DeviceTextRefusal from the field name, shown under
        // the application title.
        QCOMPARE(w.Texts(), std::vector<std::string>{DeviceTextRefusal(field.toStdString())});
        QCOMPARE(w.Boxes()[0].caption, std::string(APPLICATION_TITLE));
        QCOMPARE(edit->text(), before);
        QCOMPARE(w.Requests(CMD_SET_CONFIG), 0);
        QVERIFY(w.page->Modified());

        if (limit == 0) {
            return;  // passwords travel as digests of any length
        }
        // Western European letters are one byte each: the box takes exactly
        // as many as the field holds.
        w.Type(edit, QString(limit + 5, QChar(0x00E9)));
        QCOMPARE(edit->text().size(), limit);
        w.PressApply();
        // Still one box in total, so text at the limit is accepted and sent once.
        QCOMPARE(w.Texts().size(), size_t{1});
        QCOMPARE(w.Requests(CMD_SET_CONFIG), 1);
        QCOMPARE(edit->text(), QString(limit, QChar(0x00E9)));
    }

    // The limits the command line keeps too (the same table runs there): a
    // text at its field's limit is sent; typing stops at the limit, and a
    // longer text the appliance reported is refused when it is taken back.
    void textsAreHeldToTheirFieldLimits_data() {
        // One row per case of the shared FieldLimitCases table. Each row carries only its index,
        // and the test fetches the case again with at().
        QTest::addColumn<int>("index");
        const auto cases = testsupport::FieldLimitCases();
        for (size_t i = 0; i < cases.size(); ++i) {
            QTest::newRow(cases[i].Name().c_str()) << static_cast<int>(i);
        }
    }
    void textsAreHeldToTheirFieldLimits() {
        QFETCH(int, index);
        const testsupport::FieldLimitCase c = testsupport::FieldLimitCases().at(index);
        const QString value = QString::fromStdString(c.Value());
        // Accepted cases must arrive stored exactly as given, read through the field's member
        // pointer.
        if (c.Accepted()) {
            NetworkWorld w;
            QVERIFY(w.Activate());
            w.Type(c.field.box, value);
            w.PressApply();
            QVERIFY(w.Boxes().empty());
            QCOMPARE(w.Requests(CMD_SET_CONFIG), 1);
            QCOMPARE(w.Device().Record().*c.field.member, c.Value());
            return;
        }
        {
            NetworkWorld w;
            QVERIFY(w.Activate());
            w.Type(c.field.box, value);
            QCOMPARE(w.Edit(c.field.box)->text().size(), c.field.limit);
        }
        sim::ApplianceSettings settings = sim::StandardSettings(kAddress);
        // The same over-long value, now placed in the appliance's record, is shown whole after
        // loading.
        settings.record.*c.field.member = c.Value();
        NetworkWorld w(settings);
        QVERIFY(w.Activate());
        QCOMPARE(w.Edit(c.field.box)->text(), value);
        // Apply is disabled on a clean page, so another field is changed first. The over-long
        // loaded text is then what Apply refuses.
        w.Type("targetPortEdit", "81");
        w.PressApply();
        QCOMPARE(w.Texts(), std::vector<std::string>{c.Refusal()});
        QCOMPARE(w.Requests(CMD_SET_CONFIG), 0);
        QVERIFY(w.page->Modified());
    }

    void shortMacGroupsAreAccepted() {
        NetworkWorld w;
        QVERIFY(w.Activate());
        w.MakeChanges();
        // Groups of one hex digit are accepted and shown back padded to two upper-case digits.
        w.Type("macAddressEdit", "0-1-2-3-4-a");
        w.PressApply();
        QCOMPARE(w.Device().Record().MACAddress, (MacAddress{0, 1, 2, 3, 4, 0x0A}));
        QCOMPARE(w.Edit("macAddressEdit")->text(), QString("00-01-02-03-04-0A"));
    }

    void fixedAndDhcpAddressesAfterApply() {
        // A new fixed address: the reconnect goes there.
        {
            NetworkWorld w;
            QVERIFY(w.Activate());
            w.MakeChanges();
            w.Type("boardAddressEdit", "192.168.1.51");
            w.PressApply();
            // After a new fixed address, both the simulated appliance and the manager's target
            // address follow it.
            QCOMPARE(w.appliance->Address(), std::string("192.168.1.51"));
            QCOMPARE(w.sheet->Manager().DeviceAddress(), std::string("192.168.1.51"));
            QCOMPARE(w.Edit("boardAddressEdit")->text(), QString("192.168.1.51"));
            QCOMPARE(w.Status(), QString("Changes have been applied"));
        }
        // DHCP: the new address is unknown, so the login is a broadcast.
        {
            sim::ApplianceSettings settings = sim::StandardSettings(kAddress);
            // The address the simulated appliance takes when it comes back under DHCP.
            settings.dhcpAddress = "192.168.1.60";
            NetworkWorld w(settings);
            QVERIFY(w.Activate());
            w.MakeChanges();
            w.Check("useDhcpCheck")->click();
            w.PressApply();
            QCOMPARE(w.Device().Record().UseDHCP, uint16_t{1});
            // After the broadcast login the manager and the connection link show the DHCP-given
            // address.
            QCOMPARE(w.sheet->Manager().DeviceAddress(), std::string("192.168.1.60"));
            QCOMPARE(w.Find<CConnToLink>("connectionLink")->LinkText(),
                     QString("Connected to 192.168.1.60:80"));
            QVERIFY(w.Check("useDhcpCheck")->isChecked());
        }
    }

    // Apply of an address where the appliance is not reached: it answers at
    // its old address, with its old record, and the operator is told so.
    void anUnreachableNewAddressIsUndone() {
        sim::ApplianceSettings settings = sim::StandardSettings(kAddress);
        // The appliance never answers at a new address and stays at its old one.
        settings.addressChangeReach = sim::AddressChangeReach::StaysAtOldAddress;
        NetworkWorld w(settings);
        QVERIFY(w.Activate());
        const DeviceConfigRecord before = w.Device().Record();
        // Confirm-address is ticked on a freshly loaded page, and that is what starts the wait and
        // the revert.
        QVERIFY(w.Check("confirmAddressCheck")->isChecked());
        w.MakeChanges();
        w.Type("boardAddressEdit", "10.0.0.7");
        w.PressApply();
        QCOMPARE(w.Boxes().size(), size_t{1});
        QCOMPARE(w.Boxes()[0].text,
                 std::string("reverted: no answer at 10.0.0.7 within 120 s; back at ") + kAddress);
        QCOMPARE(w.Boxes()[0].caption, std::string("Configuration update"));
        QCOMPARE(w.Boxes()[0].icon, MessageIcon::Warning);
        QCOMPARE(w.appliance->Address(), std::string(kAddress));
        // Its old record as a read shows it (an empty server name reads, and
        // is sent back, as the dotted TargetIP).
        DeviceConfigRecord expected = before;
        expected.TargetDNSName = TargetNameAsRead(before);
        DeviceConfigRecord now = w.Device().Record();
        // RunTime is copied over because it advances across the restart and is not part of what
        // the revert restores.
        now.RunTime = before.RunTime;
        QCOMPARE(now, expected);
        QCOMPARE(w.Edit("boardAddressEdit")->text(), QString(kAddress));
        QCOMPARE(w.sheet->Pages()->currentIndex(), NETWORK_PAGE);
    }

    // Without the check box the change stands, as before.
    void withoutTheCheckBoxAnAddressChangeStands() {
        sim::ApplianceSettings settings = sim::StandardSettings(kAddress);
        settings.addressChangeReach = sim::AddressChangeReach::StaysAtOldAddress;
        NetworkWorld unchecked(settings);
        QVERIFY(unchecked.Activate());
        unchecked.MakeChanges();
        // Clicking untick the confirm box, so no wait for the new address takes place.
        unchecked.Check("confirmAddressCheck")->click();
        unchecked.Type("boardAddressEdit", "10.0.0.7");
        unchecked.PressApply();
        // The appliance keeps the new address and is restarted once, and no box mentions a revert.
        QCOMPARE(FormatDottedAddress(unchecked.Device().Record().BoardIP), std::string("10.0.0.7"));
        QCOMPARE(unchecked.Device().RestartCount(), 1);
        for (const auto& box : unchecked.Boxes()) {
            QVERIFY(box.text.find("reverted") == std::string::npos);
        }
    }

    void aReachableNewAddressIsConfirmed() {
        NetworkWorld w;
        QVERIFY(w.Activate());
        w.MakeChanges();
        w.Type("boardAddressEdit", "192.168.1.52");
        w.PressApply();
        // A reachable new address gives exactly one message, confirming it at that address.
        QCOMPARE(w.world.prompter.MessageTexts(),
                 std::vector<std::string>{"confirmed at 192.168.1.52"});
        QCOMPARE(w.appliance->Address(), std::string("192.168.1.52"));
        QCOMPARE(w.Status(), QString("Changes have been applied"));
    }

    void passwordsTypedInClearArriveAsDigests() {
        NetworkWorld w;
        QVERIFY(w.Activate());
        // Spaces in a clear password become '+' before hashing: "a b" is hashed as "a+b", and "kta
        // pass" as "kta+pass".
        w.Type("passwordEdit", "a b");
        w.Type("agentPasswordEdit", "kta pass");
        w.PressApply();
        const DeviceConfigRecord record = w.Device().Record();
        QCOMPARE(record.Password, PasswordDigest("a+b"));
        QCOMPARE(record.TargetPassword, PasswordDigest("kta+pass"));
        // The manager's login password becomes the clear "a+b", so the login after the restart
        // uses the new password.
        QCOMPARE(w.sheet->Manager().LoginPassword(), std::string("a+b"));
        // The appliance came back with the new password and was read again.
        QCOMPARE(w.Status(), QString("Changes have been applied"));
        // After the reload the password box shows the digest the appliance holds, not the clear
        // text.
        QCOMPARE(w.Edit("passwordEdit")->text(), QString::fromStdString(PasswordDigest("a+b")));
        QCOMPARE(w.sheet->Pages()->currentIndex(), NETWORK_PAGE);
    }

    void digestsAndEmptyPasswordsAreSentAsTheyStand() {
        NetworkWorld w;
        QVERIFY(w.Activate());
        // A 40-character text is taken to be a digest already and leaves the
        // login password alone.
        const std::string digest = PasswordDigest("known");
        w.sheet->Manager().UsePassword("known");
        // Its length marks this text as a digest, so it is stored unchanged and the login password
        // "known" stays.
        w.Type("passwordEdit", QString::fromStdString(digest));
        w.PressApply();
        QCOMPARE(w.Device().Record().Password, digest);
        QCOMPARE(w.sheet->Manager().LoginPassword(), std::string("known"));
        QCOMPARE(w.Status(), QString("Changes have been applied"));

        // An empty password is sent empty and also clears the login password.
        w.Type("passwordEdit", "");
        w.PressApply();
        QCOMPARE(w.Device().Record().Password, std::string());
        QCOMPARE(w.sheet->Manager().LoginPassword(), std::string());
        QCOMPARE(w.Status(), QString("Changes have been applied"));
    }

    void encodeButtonsTurnPasswordsIntoDigests() {
        NetworkWorld w;
        QVERIFY(w.Activate());
        w.Type("passwordEdit", "secret");
        // Encode replaces the box's text with its digest and sets the login password to the clear
        // text.
        w.Button("encodePasswordButton")->click();
        QCOMPARE(w.Edit("passwordEdit")->text(), QString::fromStdString(PasswordDigest("secret")));
        QCOMPARE(w.sheet->Manager().LoginPassword(), std::string("secret"));
        w.Type("agentPasswordEdit", "agent");
        // The agent password button changes only its own box; the login password stays "secret"
        // and nothing is sent.
        w.Button("encodeAgentPasswordButton")->click();
        QCOMPARE(w.Edit("agentPasswordEdit")->text(),
                 QString::fromStdString(PasswordDigest("agent")));
        QCOMPARE(w.sheet->Manager().LoginPassword(), std::string("secret"));
        QVERIFY(w.page->Modified());
        QCOMPARE(w.Requests(CMD_SET_CONFIG), 0);
    }

    // A digest is 40 characters, whatever their bytes: a 40-character text
    // with a letter that takes two bytes in UTF-8 is kept as it stands and
    // leaves the login password alone.
    void fortyCharactersAreADigestWhateverTheirBytes() {
        NetworkWorld w;
        QVERIFY(w.Activate());
        w.sheet->Manager().UsePassword("known");
        // 39 letters 'a' followed by é: 40 characters but 41 UTF-8 bytes, which the next line
        // checks.
        const QString forty = QString(39, 'a') + QChar(0x00E9);
        QCOMPARE(forty.toUtf8().size(), 41);
        for (const char* box : {"passwordEdit", "agentPasswordEdit"}) {
            w.Type(box, forty);
        }
        // Both encode buttons leave the text unchanged, count by characters, and show no box.
        w.Button("encodePasswordButton")->click();
        w.Button("encodeAgentPasswordButton")->click();
        QCOMPARE(w.Edit("passwordEdit")->text(), forty);
        QCOMPARE(w.Edit("agentPasswordEdit")->text(), forty);
        QCOMPARE(w.sheet->Manager().LoginPassword(), std::string("known"));
        QVERIFY(w.Boxes().empty());
    }

    void overLongProxyTextsAreRefused() {
        sim::ApplianceSettings settings = sim::StandardSettings(kAddress);
        // 250 characters, over the proxy host's 240-character limit.
        settings.record.ProxyHost = std::string(250, 'h');
        NetworkWorld w(settings);
        QVERIFY(w.Activate());
        // Shown whole as the appliance reported it; typing is held to the limit.
        QCOMPARE(w.Edit("proxyHostEdit")->text().size(), 250);
        w.Type("proxyUserEdit", QString(40, 'u'));
        // Typing stops at 31 characters for the proxy user.
        QCOMPARE(w.Edit("proxyUserEdit")->text().size(), 31);
        // The letter is refused by the port box, so "8a0" becomes "80".
        w.Type("webserverPortEdit", "8a0");
        QCOMPARE(w.Edit("webserverPortEdit")->text(), QString("80"));

        // OK keeps the sheet open: nothing could be sent.
        w.SheetButton(QDialogButtonBox::Ok)->click();
        QCOMPARE(w.sheet->result(), int(QDialog::Rejected));
        QCOMPARE(w.Boxes().size(), size_t{1});
        // Only the host is reported. The over-long proxy user was cut short while typing and
        // causes no box.
        QCOMPARE(w.Boxes()[0].text, std::string("Enter no more than 240 characters."));
        QCOMPARE(w.Boxes()[0].caption, std::string(APPLICATION_TITLE));
        QCOMPARE(w.Boxes()[0].buttons, MessageButtons::Ok);
        QCOMPARE(w.Requests(CMD_SET_CONFIG), 0);
        QVERIFY(w.page->Modified());

        // Once the host fits, Apply sends both it and the 31-character user.
        w.Type("proxyHostEdit", "proxy.example.test");
        w.PressApply();
        QCOMPARE(w.Device().Record().ProxyHost, std::string("proxy.example.test"));
        QCOMPARE(w.Device().Record().ProxyUser, std::string(31, 'u'));
    }

    void leavingAsksAndNoKeepsTheChangesForOk() {
        NetworkWorld w;
        QVERIFY(w.Activate());
        w.Type("agentNameEdit", "east");
        // No is queued, so the tab switch goes ahead without sending.
        w.world.prompter.QueueAnswer(MessageAnswer::No);
        w.sheet->Pages()->setCurrentIndex(0);
        QCOMPARE(w.sheet->Pages()->currentIndex(), 0);
        QCOMPARE(w.Boxes().size(), size_t{1});
        QCOMPARE(w.Boxes()[0].text, std::string("Apply changes before leaving?"));
        QCOMPARE(w.Boxes()[0].caption, std::string("The configuration has been changed"));
        QCOMPARE(w.Boxes()[0].buttons, MessageButtons::YesNo);
        // Apply is disabled after the switch to Connect, yet the changes are still pending for the
        // network page.
        QVERIFY(!w.SheetButton(QDialogButtonBox::Apply)->isEnabled());
        QCOMPARE(w.Requests(CMD_SET_CONFIG), 0);

        // OK sends the kept changes and accepts the sheet.
        w.SheetButton(QDialogButtonBox::Ok)->click();
        QCOMPARE(w.Device().Record().GroupName, std::string("east"));
        QCOMPARE(w.sheet->result(), int(QDialog::Accepted));
    }

    void leavingWithYesAppliesAndAnApplianceThatStaysAwayShowsConnect() {
        NetworkWorld w;
        QVERIFY(w.Activate());
        // A restart of 200000 ms is longer than the page waits for the appliance.
        w.Device().SetRestartMs(200000);
        w.Type("agentNameEdit", "east");
        w.world.prompter.QueueAnswer(MessageAnswer::Yes);
        w.sheet->Pages()->setCurrentIndex(2);
        QCOMPARE(w.Device().Record().GroupName, std::string("east"));
        // The switch to Connect completes only once queued events are processed.
        QCoreApplication::processEvents();
        QCOMPARE(w.sheet->Pages()->currentIndex(), 0);
        // The changes were sent, so the page is clean even though the appliance did not come back.
        QCOMPARE(w.page->Modified(), false);
    }

    void restartDeviceWaitsAndReloads() {
        NetworkWorld w;
        QVERIFY(w.Activate());
        const int reads = w.Requests(CMD_GET_CONFIG);
        // Restart Device: one restart, then one reload, and the status reports the restart.
        w.Button("restartDeviceButton")->click();
        QCOMPARE(w.Device().RestartCount(), 1);
        QCOMPARE(w.Requests(CMD_GET_CONFIG), reads + 1);
        QCOMPARE(w.Status(), QString("Device has restarted"));
        QCOMPARE(w.sheet->Pages()->currentIndex(), NETWORK_PAGE);

        // An appliance that does not come back within 90 s: the Connect page.
        w.Device().SetRestartMs(100000);
        w.Button("restartDeviceButton")->click();
        QCOMPARE(w.sheet->Pages()->currentIndex(), 0);
    }

    void factoryDefaultsAskFirstAndShowTheNewValues() {
        sim::ApplianceSettings settings = sim::StandardSettings(kAddress);
        DeviceConfigRecord defaults = settings.record;
        defaults.UniqueName = "factory";
        // The defaults differ from the running record only in the unique name, so the reload shows
        // whether they were applied.
        settings.factoryDefaults = defaults;
        NetworkWorld w(settings);
        QVERIFY(w.Activate());

        // Cancel is queued first: the warning is shown with Cancel as its default answer, and
        // nothing is sent.
        w.world.prompter.QueueAnswer(MessageAnswer::Cancel);
        w.Button("factoryDefaultsButton")->click();
        QCOMPARE(w.Requests(CMD_FACTORY_DEFAULTS), 0);
        const auto question = w.Boxes().at(0);
        QCOMPARE(question.text,
                 std::string("WARNING - This will restore the device to the factory default "
                             "configuration \nafter which you may no longer be able to "
                             "communicate with the device.\n\nOstrel device: 192.168.1.50 "
                             "(OstrelCT1 Appliance)"));
        QCOMPARE(question.defaultAnswer, MessageAnswer::Cancel);
        QCOMPARE(question.caption,
                 std::string("Restore Device to Factory Defaults - Are you sure?"));
        QCOMPARE(question.buttons, MessageButtons::OkCancel);
        QCOMPARE(question.icon, MessageIcon::Warning);

        const int logins = w.Requests(CMD_LOGIN);
        w.world.prompter.QueueAnswer(MessageAnswer::Ok);
        w.Button("factoryDefaultsButton")->click();
        // With Ok, one factory-defaults request, a fresh login and a reload follow, and the page
        // shows the defaults as clean.
        QCOMPARE(w.Requests(CMD_FACTORY_DEFAULTS), 1);
        QCOMPARE(w.Device().Record().UniqueName, std::string("factory"));
        QVERIFY(w.Requests(CMD_LOGIN) > logins);
        QCOMPARE(w.Status(), QString("Default configuration has been set"));
        // The page shows what the appliance holds now, and is clean.
        QCOMPARE(w.Edit("uniqueNameEdit")->text(), QString("factory"));
        QVERIFY(!w.page->Modified());
        QVERIFY(!w.Button("cancelChangesButton")->isEnabled());
        QCOMPARE(w.sheet->Pages()->currentIndex(), NETWORK_PAGE);
        QCOMPARE(w.world.prompter.WaitCursorDepth(), 0);
    }

    void factoryDefaultsAtAnotherAddressShowConnect() {
        sim::ApplianceSettings settings = sim::StandardSettings(kAddress);
        DeviceConfigRecord defaults = settings.record;
        // Defaults with a different board address, where the connection cannot follow, end on the
        // Connect page.
        defaults.BoardIP = DottedAddressValue("192.168.1.99");
        settings.factoryDefaults = defaults;
        NetworkWorld w(settings);
        QVERIFY(w.Activate());
        w.world.prompter.QueueAnswer(MessageAnswer::Ok);
        w.Button("factoryDefaultsButton")->click();
        QCOMPARE(w.sheet->Pages()->currentIndex(), 0);
    }

    void goToOpensTheServersAdminPage_data() {
        // Columns: the URL box text, the port box text, and the address expected to open, where
        // empty means nothing opens.
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("opened");
        // Rows: the path after the host is dropped and the host is lower-cased; a port that is not
        // a number, or is 0, falls back to 80; an empty URL, or one that is not a web address,
        // opens nothing.
        QTest::newRow("path dropped") << "Results7/anything"
                                      << "8080"
                                      << "http://results7:8080/lumetra/admin";
        QTest::newRow("no port number") << "results7"
                                        << "x"
                                        << "http://results7:80/lumetra/admin";
        QTest::newRow("port 0") << "results7"
                                << "0"
                                << "http://results7:80/lumetra/admin";
        QTest::newRow("empty URL") << ""
                                   << "8080"
                                   << "";
        QTest::newRow("not a web address") << "file:///etc/http://x"
                                           << "80"
                                           << "";
    }
    void goToOpensTheServersAdminPage() {
        QFETCH(QString, url);
        QFETCH(QString, port);
        QFETCH(QString, opened);
        NetworkWorld w;
        QVERIFY(w.Activate());
        w.Type("targetUrlEdit", url);
        w.Type("targetPortEdit", port);
        w.Button("goToButton")->click();
        const auto addresses = w.world.prompter.OpenedAddresses();
        if (opened.isEmpty()) {
            QVERIFY(addresses.empty());
        } else {
            QCOMPARE(addresses, std::vector<std::string>{opened.toStdString()});
        }
        // Go To leaves the status line empty in every row.
        QCOMPARE(w.Status(), QString());
    }

    void goToWithoutABrowserSaysSo() {
        NetworkWorld w;
        QVERIFY(w.Activate());
        // The prompter now reports that no browser could open the address.
        w.world.prompter.SetBrowserMissing(true);
        w.Type("targetUrlEdit", "results7");
        w.Type("targetPortEdit", "8080");
        w.Button("goToButton")->click();
        // The message names the full admin address that was tried.
        QCOMPARE(w.world.prompter.MessageTexts(),
                 std::vector<std::string>{"The web page http://results7:8080/lumetra/admin could "
                                          "not be opened.\n\nNo web browser may be set up on "
                                          "this computer."});
    }

    void enterMovesToTheNextControl() {
        NetworkWorld w;
        QVERIFY(w.Activate());
        w.MakeChanges();
        w.sheet->show();
        // The window has to be active for real keyboard focus, or the Return key would not move
        // focus.
        w.sheet->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.sheet.get()));
        QLineEdit* board = w.Edit("boardAddressEdit");
        board->setFocus();
        // Return moves focus to the next box instead of pressing the sheet's default button, so
        // nothing is sent and the sheet stays open.
        QTest::keyClick(board, Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), w.Edit("subnetMaskEdit"));
        QVERIFY(w.sheet->isVisible());
        QCOMPARE(w.Requests(CMD_SET_CONFIG), 0);
    }

    void configureFromFileAppliesTheFileAndShowsTheNote() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString list = folder.filePath("names.txt");
        // The name list has surrounding blanks and a blank line; names are taken trimmed, and the
        // blank line is skipped.
        WriteText(list, "  alpha \n\nbeta\n");
        const QString ini = folder.filePath("lab.ini");
        // "UniqueName=File@path" takes the unique name from the list file rather than using the
        // text itself.
        WriteText(ini, ("[OstrelCtCommission]\n"
                        "BoardIP=192.168.1.50\nSubnetMask=255.255.255.0\n"
                        "DefGateway=192.168.1.1\nDNSServer=192.168.1.2\n"
                        "WebserverPort=80\nGroupName=east\n"
                        "UniqueName=File@" +
                        list +
                        "\nTargetDNSName=results.example.test\nTargetPort=8080\n"
                        "Password=filepw\nUseDHCP=0\n")
                           .toUtf8());
        NetworkWorld w;
        QVERIFY(w.Activate());
        // The typed agent name is replaced by the file's GroupName.
        w.Type("agentNameEdit", "typed");
        // The queued path answers the file dialog opened by the button.
        w.world.prompter.QueueFile(ini.toStdString());
        w.Button("configureFromFileButton")->click();

        QCOMPARE(w.Boxes().size(), size_t{1});
        QCOMPARE(w.Boxes()[0].text,
                 std::string("\nNOTE: You may not be able to communicate with the device after "
                             "restart\nif the IP settings have changed"));
        QCOMPARE(w.Boxes()[0].caption, std::string("Configuration sent to device OSC0A80132"));
        QCOMPARE(w.Boxes()[0].buttons, MessageButtons::Ok);
        QCOMPARE(w.Boxes()[0].icon, MessageIcon::Warning);
        const auto requests = w.world.prompter.FileRequests();
        QCOMPARE(requests.size(), size_t{1});
        // The dialog is asked for .ini files with "ini" as the default extension.
        QCOMPARE(requests[0].filter, std::string("ZELK Configuration Files (*.ini)|*.ini|"));
        QCOMPARE(requests[0].defaultExtension, std::string("ini"));

        const DeviceConfigRecord record = w.Device().Record();
        QCOMPARE(record.UniqueName, std::string("alpha"));
        QCOMPARE(record.TargetDNSName, std::string("results.example.test"));
        QCOMPARE(record.DNSServer, DottedAddressValue("192.168.1.2"));
        QCOMPARE(record.Password, PasswordDigest("filepw"));
        // Configuring from a file sends without a restart; the note in the box warns about losing
        // contact after one.
        QCOMPARE(w.Device().RestartCount(), 0);
        // The page shows what the appliance now holds, and is clean.
        QCOMPARE(w.Edit("uniqueNameEdit")->text(), QString("alpha"));
        QCOMPARE(w.Edit("agentNameEdit")->text(), QString("east"));
        QCOMPARE(w.Edit("targetUrlEdit")->text(), QString("results.example.test"));
        QVERIFY(!w.page->Modified());

        // The same file again gives the next name of the list.
        w.world.prompter.QueueFile(ini.toStdString());
        w.Button("configureFromFileButton")->click();
        QCOMPARE(w.Edit("uniqueNameEdit")->text(), QString("beta"));
    }

    void configureFromFileCancelledStillReloads() {
        NetworkWorld w;
        QVERIFY(w.Activate());
        w.Type("agentNameEdit", "typed");
        const int reads = w.Requests(CMD_GET_CONFIG);
        // An empty path is a cancelled dialog. The page still reloads, which drops the typed agent
        // name and sends nothing.
        w.world.prompter.QueueFile("");
        w.Button("configureFromFileButton")->click();
        QVERIFY(w.Boxes().empty());
        QCOMPARE(w.Requests(CMD_SET_CONFIG), 0);
        QCOMPARE(w.Requests(CMD_GET_CONFIG), reads + 1);
        QCOMPARE(w.Edit("agentNameEdit")->text(), QString());
        QVERIFY(!w.page->Modified());
    }
};

// OSTREL_QT_TEST registers the class, and the .moc include supplies the Q_OBJECT code for a class
// declared in this .cpp file.
OSTREL_QT_TEST(NetworkConfigPageTest)
#include "NetworkConfigPageTest.moc"
