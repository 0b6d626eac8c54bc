/*
 * Tests the Connect page of the configuration sheet against a simulated network. ConnectFixture
 * builds a sheet on a GuiWorld and looks up the page's controls by object name. UnreachableFixture
 * puts the sheet on a TapHost whose sends throw a SocketException. Tests type an address and
 * password, click buttons, press keys or switch tabs. They then check the prompter's recorded
 * messages, the status label, the combo box, the link manager's values and the requests the
 * simulated appliances received. StatusDuringWait captures the status text from inside the wait a
 * click starts, which a test cannot see once the click has returned.
 */
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>

#include <climits>

#include "app/AddressInput.h"
#include "link/Frame.h"
#include "platform/SocketException.h"
#include "support/GuiFixture.h"
#include "support/QtTestRegistry.h"
#include "support/TapTransport.h"
#include "ui/ConnectPage.h"
#include "ui/HyperLink.h"
#include "ui/VersionText.h"

using ostrel::CZelkConnectPage;
using ostrel::MessageAnswer;
using ostrel::MessageButtons;
using ostrel::guitest::GuiWorld;

namespace {

constexpr const char* NO_DEVICE_TEXT =
    "No Ostrel device was found at 192.168.1.77\n\nThis may be because the IP address has "
    "changed or is not accessible on your network\nOr because the device is trying to aquire an "
    "address via DHCP.\nPlease wait for the green LED (link ready) before retrying\n";

// The sheet with its Connect page and that page's controls.
struct ConnectFixture {
    GuiWorld world;
    std::unique_ptr<ostrel::CZelkCfgSheet> sheet = world.MakeSheet();
    // Members initialise in declaration order: the page needs the sheet, and the controls need the
    // page, so this order must be kept.
    CZelkConnectPage* page = sheet->FindPage<CZelkConnectPage>();
    QComboBox* address = page->findChild<QComboBox*>("boardAddressCombo");
    QLineEdit* port = page->findChild<QLineEdit*>("managementPortEdit");
    QLineEdit* password = page->findChild<QLineEdit*>("passwordEdit");
    QLabel* status = page->findChild<QLabel*>("statusLabel");

    // The click runs the button's handler synchronously, waits included, so results can be checked
    // on the next line.
    void Click(const char* button) { page->findChild<QPushButton*>(button)->click(); }
    void Type(const QString& addressText, const QString& passwordText = {}) {
        address->setCurrentText(addressText);
        password->setText(passwordText);
    }
    // What the status line showed when the device wait that follows began.
    std::shared_ptr<QString> StatusDuringWait() {
        // The shared pointer is held both by the scheduled callback and by the test. If the
        // callback never runs, the test reads an empty string. The callback uses this, so the
        // fixture must outlive it.
        auto seen = std::make_shared<QString>();
        world.clock.Schedule(0, [this, seen] { *seen = status->text(); });
        return seen;
    }
};

// The status line while connected to a standard simulated appliance.
const QString CONNECTED_TO = "Connected to OstrelCT1 Appliance 5.2.0.17 at ";

// The text of the error that each failing send throws, and that the messages must quote.
constexpr const char* UNREACHABLE = "Send failed (sendto()): Network is unreachable";

// The Connect page of a sheet on a computer whose sends fail (no route to
// the networks probed): the first `failing` sends raise the system's error.
struct UnreachableFixture {
    GuiWorld world;
    ostrel::testsupport::TapHost host{world.network, "192.168.1.11"};
    ostrel::CZelkCfgSheet sheet{host, world.clock, world.prompter};
    CZelkConnectPage* page = sheet.FindPage<CZelkConnectPage>();
    QComboBox* address = page->findChild<QComboBox*>("boardAddressCombo");
    int sends = 0;

    // sends counts every attempt, failed or not. With failing = 10, attempts 1 to 10 throw and
    // later ones return true. The INT_MAX default makes every send fail.
    explicit UnreachableFixture(int failing = INT_MAX) {
        sheet.UseInterfaces(world.interfaces);
        host.onSend = [this, failing](const uint8_t*, int) {
            if (++sends <= failing) {
                throw ostrel::SocketException(UNREACHABLE);
            }
            return true;
        };
    }
    void Click(const char* button) { page->findChild<QPushButton*>(button)->click(); }
};

}  // namespace

class ConnectPageTest : public QObject {
    Q_OBJECT
  private slots:
    void controlsTextsAndLinks() {
        ConnectFixture f;
        QVERIFY(f.address && f.port && f.password && f.status);
        // 20010 is the management port the link later reports after a tab switch.
        QCOMPARE(f.port->text(), QString("20010"));
        QCOMPARE(f.password->echoMode(), QLineEdit::Password);
        QVERIFY(f.page->findChild<QCheckBox*>("skipInstalledCheck")->isChecked());
        QCOMPARE(f.page->findChild<QLabel*>("titleLabel")->text(), ostrel::VersionText());
        QVERIFY(!ostrel::VersionText().isEmpty());
        QCOMPARE(f.status->text(), QString("Idle"));
        auto* home = f.page->findChild<ostrel::CMyHyperLink*>("homePageLink");
        auto* help = f.page->findChild<ostrel::CMyHyperLink*>("onlineHelpLink");
        QCOMPARE(home->LinkText(), QString("Marquenton"));
        QCOMPARE(help->LinkText(), QString("On-Line Help"));
        QVERIFY(home->Url().startsWith("https://www.marquenton.com/"));
        QVERIFY(help->Url().startsWith("https://www.marquenton.com/"));
        QVERIFY(home->Url() != help->Url());
        QStringList captions;
        for (auto* button : f.page->findChildren<QPushButton*>()) {
            captions << button->text();
        }
        // Sorted, so the check holds whatever the layout order; exactly four buttons are expected.
        captions.sort();
        QCOMPARE(captions, (QStringList{"Batch Program", "Connect", "Device recovery", "Search"}));
    }

    // At start the focus is in the address field, and Tab walks the page in
    // the order of its layout: left to right, top to bottom.
    void focusStartsInTheAddressAndTabFollowsTheLayout() {
        ConnectFixture f;
        f.sheet->show();
        QVERIFY(QTest::qWaitForWindowActive(f.sheet.get()));
        // Walks up to the page's direct child, so focus inside the combo's line edit counts as
        // "boardAddressCombo".
        auto owner = [&f](QWidget* widget) {
            while (widget != nullptr && widget->parentWidget() != f.page) {
                widget = widget->parentWidget();
            }
            return widget != nullptr ? widget->objectName() : QString("(outside the page)");
        };
        QCOMPARE(owner(QApplication::focusWidget()), QString("boardAddressCombo"));
        const QStringList layoutOrder{
            "boardAddressCombo", "searchButton",      "managementPortEdit",   "passwordEdit",
            "connectButton",     "foundDevicesTable", "deviceRecoveryButton", "skipInstalledCheck",
            "canaryCountSpin",   "failureLimitEdit",  "batchProgramButton"};
        QStringList visited{owner(QApplication::focusWidget())};
        // Tabs until as many widgets are visited as the layout lists, so a missing, extra or
        // misplaced stop fails the comparison.
        while (visited.size() < layoutOrder.size()) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << owner(QApplication::focusWidget());
        }
        QCOMPARE(visited, layoutOrder);
    }

    void searchFindingOneFillsTheAddressWithoutABox() {
        ConnectFixture f;
        f.world.AddAppliance("192.168.1.50");
        auto during = f.StatusDuringWait();
        f.Click("searchButton");
        // The status text seen inside the search's wait. Afterwards it is back to "Idle".
        QCOMPARE(*during, QString("Searching...."));
        QVERIFY(f.world.prompter.Messages().empty());
        QCOMPARE(f.address->count(), 1);
        QCOMPARE(f.address->currentText(), QString("192.168.1.50"));
        QCOMPARE(f.page->Address, std::string("192.168.1.50"));
        QCOMPARE(f.status->text(), QString("Idle"));
        // The wait cursor is pushed and popped in balance, so its depth returns to 0.
        QCOMPARE(f.world.prompter.WaitCursorDepth(), 0);
    }

    // The table of found appliances shows both; the list is not opened over it.
    void searchFindingTwoSelectsTheFirstInTextOrder() {
        ConnectFixture f;
        f.sheet->show();
        f.world.AddAppliance("192.168.5.9");
        f.world.AddAppliance("192.168.5.10");
        f.Click("searchButton");
        QCOMPARE(f.world.prompter.MessageTexts(), std::vector<std::string>{"2 device(s) found"});
        QCOMPARE(f.world.prompter.Messages()[0].caption,
                 std::string("Ostrel Series Configuration Utility"));
        QCOMPARE(f.address->count(), 2);
        QCOMPARE(f.address->itemText(0), QString("192.168.5.10"));
        QCOMPARE(f.address->itemText(1), QString("192.168.5.9"));
        QCOMPARE(f.address->currentText(), QString("192.168.5.10"));
        QVERIFY(!f.address->view()->isVisible());
        QCOMPARE(f.page->findChild<QTableWidget*>("foundDevicesTable")->rowCount(), 2);
        QCOMPARE(f.status->text(), QString("Idle"));

        // Picking the other entry connects to it.
        emit f.address->activated(1);
        QCOMPARE(f.world.prompter.Messages().size(), size_t{1});
        QCOMPARE(f.status->text(), QString(CONNECTED_TO + "192.168.5.9"));
        QCOMPARE(f.sheet->Manager().DeviceAddress(), std::string("192.168.5.9"));
        QCOMPARE(f.address->currentText(), QString("192.168.5.9"));
    }

    void searchFindingNothingSaysSoAndLeavesTheAddressEmpty() {
        ConnectFixture f;
        f.Type("192.168.1.50");
        f.Click("searchButton");
        QCOMPARE(f.world.prompter.MessageTexts(), std::vector<std::string>{"0 device(s) found"});
        QCOMPARE(f.address->count(), 0);
        // A search that finds nothing also clears the address typed before it.
        QCOMPARE(f.address->currentText(), QString());
        QCOMPARE(f.page->Address, std::string());
        QCOMPARE(f.status->text(), QString("Idle"));
    }

    // A search whose every send fails says why, not "0 device(s) found",
    // and the typed address stays.
    void searchThatCannotSendSaysWhyAndKeepsTheAddress() {
        UnreachableFixture f;
        f.address->setCurrentText("192.168.1.50");
        f.Click("searchButton");
        const auto shown = f.world.prompter.Messages();
        QCOMPARE(shown.size(), size_t{1});
        QCOMPARE(shown[0].text,
                 "The search could not send anything, so no device was searched "
                 "for.\n\n" +
                     std::string(UNREACHABLE));
        QCOMPARE(shown[0].caption, std::string("Search failed"));
        QCOMPARE(f.address->currentText(), QString("192.168.1.50"));
        QCOMPARE(f.page->findChild<QLabel*>("statusLabel")->text(), QString("Idle"));
        // All 256 search sends were attempted, the count that the partial-failure message below
        // also reports.
        QCOMPARE(f.sends, 256);
    }

    void searchWithSomeFailedSendsThatFindsNothingSaysSo() {
        // Only the first 10 sends fail. Nothing answers the remaining ones, so the usual result
        // gets the failure count appended.
        UnreachableFixture f(10);
        f.Click("searchButton");
        QCOMPARE(f.world.prompter.MessageTexts(),
                 std::vector<std::string>{"0 device(s) found\n\n10 of 256 search requests could "
                                          "not be sent: " +
                                          std::string(UNREACHABLE)});
    }

    // Device recovery never says "has been broadcast" when nothing was sent.
    void recoveryThatCannotBeSentSaysSo() {
        UnreachableFixture f;
        // The queued Yes answers the recovery question. Its single send fails, and the second
        // message reports that.
        f.world.prompter.QueueAnswer(MessageAnswer::Yes);
        f.Click("deviceRecoveryButton");
        const auto shown = f.world.prompter.Messages();
        QCOMPARE(shown.size(), size_t{2});
        QCOMPARE(shown[1].text,
                 "The 'Set Factory Defaults' message could not be sent, so no "
                 "device has been reset.\n\n" +
                     std::string(UNREACHABLE));
        QCOMPARE(shown[1].caption, std::string("Device recovery failed"));
        QCOMPARE(f.sends, 1);
    }

    void connectShowsTheAnsweringAddress_data() {
        QTest::addColumn<QString>("typed");
        QTest::newRow("blanks around the address") << " 192.168.1.50 ";
        QTest::newRow("first number 0: broadcast login") << "0.0.0.0";
    }
    void connectShowsTheAnsweringAddress() {
        QFETCH(QString, typed);
        ConnectFixture f;
        auto& appliance = f.world.AddAppliance("192.168.1.50");
        f.Type(typed);
        auto during = f.StatusDuringWait();
        f.Click("connectButton");
        QCOMPARE(*during, QString("Connecting...."));
        QVERIFY(f.world.prompter.Messages().empty());
        QCOMPARE(f.status->text(), QString(CONNECTED_TO + "192.168.1.50"));
        QCOMPARE(f.address->currentText(), QString("192.168.1.50"));
        // Exactly one login, with either way of typing the address.
        QCOMPARE(appliance->RequestCount(ostrel::CMD_LOGIN), 1);
        QCOMPARE(f.world.prompter.WaitCursorDepth(), 0);
    }

    void connectWithAnEmptyAddressSearches() {
        ConnectFixture f;
        f.world.AddAppliance("192.168.1.50");
        // An empty address makes Connect search instead, filling in the one address found.
        f.Click("connectButton");
        QCOMPARE(f.address->currentText(), QString("192.168.1.50"));
        QCOMPARE(f.status->text(), QString("Idle"));
    }

    void wrongPasswordSaysInvalidPassword() {
        ConnectFixture f;
        // The appliance wants "secret", and "wrong" is typed.
        f.world.AddAppliance("192.168.1.50")->SetPassword("secret");
        f.Type("192.168.1.50", "wrong");
        f.Click("connectButton");
        QCOMPARE(f.world.prompter.MessageTexts(), std::vector<std::string>{"Invalid password"});
        QCOMPARE(f.status->text(), QString("Idle"));
    }

    // The resolver would read 0127 as octal (87): the address is refused
    // before the password's digest goes anywhere.
    void aLeadingZeroIsRefusedBeforeAnythingIsSent() {
        ConnectFixture f;
        f.world.AddAppliance("127.0.0.1");
        f.Type("0127.0.0.1", "secret");
        f.Click("connectButton");
        QCOMPARE(f.world.prompter.MessageTexts(),
                 std::vector<std::string>{
                     "0127.0.0.1: leading zeros are not allowed.\n\nNothing has been sent."});
        QCOMPARE(f.status->text(), QString("Idle"));
    }

    void noDeviceAtTheAddress() {
        ConnectFixture f;
        f.Type("192.168.1.77");
        f.Click("connectButton");
        auto shown = f.world.prompter.Messages();
        QCOMPARE(shown.size(), size_t{1});
        QCOMPARE(shown[0].text, std::string(NO_DEVICE_TEXT));
        QCOMPARE(shown[0].caption, std::string("Failed To Connect To Ostrel device"));
        QCOMPARE(shown[0].buttons, MessageButtons::Ok);
        QCOMPARE(f.status->text(), QString("Idle"));
    }

    // Spaces become '+': the manager and the password field both hold "my+secret+word", which
    // matches the appliance's password.
    void spacesInThePasswordTravelAsPlus() {
        ConnectFixture f;
        f.world.AddAppliance("192.168.1.50")->SetPassword("my+secret+word");
        f.Type("192.168.1.50", "my secret word");
        f.Click("connectButton");
        QVERIFY(f.world.prompter.Messages().empty());
        QCOMPARE(f.status->text(), QString(CONNECTED_TO + "192.168.1.50"));
        QCOMPARE(f.sheet->Manager().LoginPassword(), std::string("my+secret+word"));
        QCOMPARE(f.password->text(), QString("my+secret+word"));
    }

    void enterConnectsAndDoesNotCloseTheSheet() {
        ConnectFixture f;
        auto& appliance = f.world.AddAppliance("192.168.1.50");
        f.sheet->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.sheet.get()));
        f.address->setFocus();
        QTest::keyClicks(f.address->lineEdit(), "192.168.1.50");
        // Return in the combo's line edit connects once and leaves the sheet open. Connecting does
        // not add the address to the combo's list.
        QTest::keyClick(f.address->lineEdit(), Qt::Key_Return);
        QVERIFY(f.sheet->isVisible());
        QCOMPARE(appliance->RequestCount(ostrel::CMD_LOGIN), 1);
        QCOMPARE(f.status->text(), QString(CONNECTED_TO + "192.168.1.50"));
        QCOMPARE(f.address->count(), 0);
    }

    void aTypedAddressIsNotCompletedFromTheList() {
        ConnectFixture f;
        f.sheet->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.sheet.get()));
        f.world.AddAppliance("192.168.1.50");
        f.Click("searchButton");
        QCOMPARE(f.address->currentText(), QString("192.168.1.50"));
        f.address->setFocus();
        f.address->lineEdit()->clear();
        QTest::keyClicks(f.address->lineEdit(), "192.168.1.5");
        QTest::keyClick(f.address->lineEdit(), Qt::Key_Return);
        QCOMPARE(f.address->currentText(), QString("192.168.1.5"));
        auto texts = f.world.prompter.MessageTexts();
        QCOMPARE(texts.size(), size_t{1});
        QVERIFY(texts[0].starts_with("No Ostrel device was found at 192.168.1.5\n"));
    }

    // Connect, Enter and leaving the page all refuse an address that cannot
    // name an appliance, say so, send nothing and keep what was typed.
    void anIncompleteAddressIsRefusedBeforeAnythingIsSent_data() {
        QTest::addColumn<QString>("action");
        QTest::newRow("Connect") << "connect";
        QTest::newRow("Enter") << "enter";
        QTest::newRow("another tab") << "tab";
    }
    void anIncompleteAddressIsRefusedBeforeAnythingIsSent() {
        QFETCH(QString, action);
        ConnectFixture f;
        f.world.AddAppliance("127.0.0.1");
        f.sheet->show();
        f.Type("127.0.0");
        // Cleared after typing, so only sends caused by the action are counted.
        f.world.network.ClearSentLog();
        if (action == "connect") {
            f.Click("connectButton");
        } else if (action == "enter") {
            QTest::keyClick(f.address, Qt::Key_Return);
        } else {
            f.sheet->Pages()->setCurrentIndex(1);
        }
        QCOMPARE(f.world.prompter.MessageTexts(),
                 std::vector<std::string>{ostrel::BadApplianceAddressMessage("127.0.0")});
        QVERIFY(f.world.network.SentLog().empty());
        // A tab switch is refused as well: the sheet stays on page 0.
        QCOMPARE(f.sheet->Pages()->currentIndex(), 0);
        QVERIFY(f.sheet->isVisible());
        QCOMPARE(f.address->currentText(), QString("127.0.0"));
        QCOMPARE(f.status->text(), QString("Idle"));
    }

    void leavingThePageHandsTheTypedValuesToTheLink() {
        ConnectFixture f;
        auto& other = f.world.AddAppliance("192.168.1.50");
        f.world.AddAppliance("192.168.1.51")->SetPassword("a+b");
        f.Type("192.168.1.51", "a b");
        // Switching tabs copies the address, the '+'-encoded password and the port to the link. No
        // login results, as the appliance at .50 shows.
        f.sheet->Pages()->setCurrentIndex(1);
        auto& link = f.sheet->Manager();
        QCOMPARE(link.DeviceAddress(), std::string("192.168.1.51"));
        QCOMPARE(link.LoginPassword(), std::string("a+b"));
        QCOMPARE(link.ManagementPort(), std::string("20010"));
        QCOMPARE(other->RequestCount(ostrel::CMD_LOGIN), 0);
    }

    void becomingActiveClearsTheBlockAndShowsTheLinkAddress() {
        // A page that fails to load sends the operator back here, which lifts
        // the block the failure set.
        ConnectFixture f;
        // Nothing answers at .60, so the tab switch bounces back to page 0.
        f.Type("192.168.1.60");
        f.sheet->Pages()->setCurrentIndex(1);
        QCOMPARE(f.sheet->Pages()->currentIndex(), 0);
        QCOMPARE(f.sheet->ActivationBlocked(), false);
        QCOMPARE(f.address->currentText(), QString("192.168.1.60"));
        QCOMPARE(f.status->text(), QString("Idle"));
    }

    void recoveryAskedNoSendsNothing() {
        ConnectFixture f;
        f.world.network.ClearSentLog();
        // Answering No leaves only the question box, and nothing is sent.
        f.world.prompter.QueueAnswer(MessageAnswer::No);
        f.Click("deviceRecoveryButton");
        auto shown = f.world.prompter.Messages();
        QCOMPARE(shown.size(), size_t{1});
        QCOMPARE(shown[0].caption, std::string("Device recovery options"));
        QCOMPARE(shown[0].buttons, MessageButtons::YesNo);
        QVERIFY(f.world.network.SentLog().empty());
    }

    void recoveryBroadcastThenAnEmptyAddressOnReturn() {
        ConnectFixture f;
        auto& appliance = f.world.AddAppliance("192.168.1.50");
        f.Type("192.168.1.50");
        f.world.prompter.QueueAnswer(MessageAnswer::Yes);
        f.Click("deviceRecoveryButton");
        auto shown = f.world.prompter.Messages();
        QCOMPARE(shown.size(), size_t{2});
        QVERIFY(shown[0].text.starts_with(
            "If the network configuration of your Ostrel device prevents you communicating"));
        QVERIFY(shown[0].text.ends_with(
            "\n\nDo you wish to send 'Set Factory Defaults' to your network?\n"));
        QVERIFY(shown[0].text.find("fail over to IP address 192.168.0.98\n") != std::string::npos);
        QCOMPARE(shown[1].text, std::string("'Set Factory Defaults' message has been broadcast."
                                            "\n\nClick 'Search' to find your device once it has "
                                            "restarted"));
        QCOMPARE(shown[1].caption, std::string("Device recovery attempted"));
        QCOMPARE(shown[1].buttons, MessageButtons::Ok);
        // Lets the simulated clock advance so that the broadcast reaches the appliance before the
        // count is read.
        f.world.clock.Sleep(1);
        QCOMPARE(appliance->RequestCount(ostrel::CMD_RECOVERY_BROADCAST), 1);
        // After recovery the link targets the broadcast address.
        QCOMPARE(f.sheet->Manager().DeviceAddress(), std::string("255.255.255.255"));

        // Returning to the page shows a blank address and "Connected".
        QVERIFY(f.page->OnSetActive());
        QCOMPARE(f.address->currentText(), QString());
        QCOMPARE(f.status->text(), QString("Connected"));
    }

    void okOnThisPageConnectsAndClosesTheSheet() {
        ConnectFixture f;
        auto& appliance = f.world.AddAppliance("192.168.1.50");
        f.sheet->show();
        f.Type("192.168.1.50");
        auto* buttons = f.sheet->findChild<QDialogButtonBox*>("sheetButtons");
        // Ok on the Connect page logs in once and then closes the sheet.
        buttons->button(QDialogButtonBox::Ok)->click();
        QCOMPARE(appliance->RequestCount(ostrel::CMD_LOGIN), 1);
        QVERIFY(!f.sheet->isVisible());
    }

    void applyOnAnotherPageLeavesTheLinkAlone() {
        ConnectFixture f;
        f.world.AddAppliance("192.168.1.50");
        f.sheet->show();
        // An empty address still lets the sheet move to page 4.
        f.Type("");
        f.sheet->Pages()->setCurrentIndex(4);
        QCOMPARE(f.sheet->Pages()->currentIndex(), 4);
        // Cleared after the switch, so only what Ok sends is checked, and it sends nothing.
        f.world.network.ClearSentLog();
        f.sheet->findChild<QDialogButtonBox*>("sheetButtons")
            ->button(QDialogButtonBox::Ok)
            ->click();
        QVERIFY(f.world.network.SentLog().empty());
        QVERIFY(!f.sheet->isVisible());
    }
};

// Registers the test class. The .moc include serves the Q_OBJECT class declared in this file.
OSTREL_QT_TEST(ConnectPageTest)
#include "ConnectPageTest.moc"
