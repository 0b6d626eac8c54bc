/*
 * Tests the firmware page of the configuration sheet against simulated appliances: its fixed
 * controls and support link, the device information filled in on activation, the placeholders and
 * refusals when the appliance is silent or absent, the restart status line, the upgrade dialog run
 * with its refresh, and the Tab order. Each test builds a FirmwarePageWorld, whose GuiWorld holds
 * the appliances, the virtual clock and the scripted prompter, and opens a sheet either logged in
 * or only pointed at an empty address. Appliances and prompter answers must be set up before Open
 * or before the click that uses them. A DialogOperator is created before any upgrade click,
 * because the click returns only after the dialog has closed, and its timer is what presses OK
 * inside the dialog's event loop.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "FirmwareGuiFixture.h"
#include "link/Frame.h"
#include "support/GuiFixture.h"
#include "support/QtTestRegistry.h"
#include "ui/FirmwarePage.h"
#include "ui/FirmwareUpload.h"
#include "ui/HyperLink.h"

using namespace ostrel;
using namespace ostrel::guitest;

namespace {

// No appliance answers here until a test adds one, so a link pointed at this address fails to log
// in.
constexpr const char* ABSENT_ADDRESS = "192.168.1.77";
// What the version box keeps when the appliance never answers the configuration request.
constexpr const char* PLACEHOLDER_VERSION = "Unknown - the application may be corrupt";

// The sheet with its link logged in to the appliance (or pointed at an
// address where nothing answers), and the firmware page.
struct FirmwarePageWorld {
    GuiWorld world;
    std::unique_ptr<CZelkCfgSheet> sheet;
    // Null until Open; set anew on each call.
    CFirmwarePage* page = nullptr;

    // With loggedIn true an appliance must already be added at APPLIANCE_ADDRESS, or Connect
    // fails; a failed QVERIFY here returns from Open only, so the calling test carries on.
    void Open(bool loggedIn = true) {
        sheet = world.MakeSheet();
        page = sheet->FindPage<CFirmwarePage>();
        CZelkManager& link = sheet->Manager();
        if (loggedIn) {
            QVERIFY(link.Connect(APPLIANCE_ADDRESS, "20010", "", 2000));
        } else {
            // Sets the target and the current password without logging in, so the page's own
            // activation is what tries, and fails, to reach the address.
            link.SetTarget(ABSENT_ADDRESS, "20010", link.LoginPassword());
        }
    }
    // Reads a line edit of the page by its object name.
    QString Text(const char* editName) const {
        return page->findChild<QLineEdit*>(editName)->text();
    }
    QString Status() const { return page->findChild<QLabel*>("restartStatusText")->text(); }
    QString Connection() const {
        // The link's text has the form "Connected to host:port", with the port taken from the
        // appliance's web server setting.
        return page->findChild<CConnToLink*>("connectionLink")->LinkText();
    }
};

// Answers the upgrade dialog the way an operator does: waits until it offers
// "OK" and presses it, noting what the dialog showed. Gives up (cancelling the
// dialog) after a generous real-time limit so a broken run fails the test.
class DialogOperator : public QObject {
  public:
    // Polls every 20 ms of real time; the elapsed clock runs from construction, so the 60 s limit
    // covers the whole dialog run.
    DialogOperator() {
        connect(&look_, &QTimer::timeout, this, [this] { Look(); });
        look_.start(20);
        clock_.start();
    }
    // Filled in just once, when the operator presses the button; sawDialog is set on any poll that
    // finds the dialog visible.
    bool sawDialog = false;
    bool finished = false;
    bool autoRestart = false;
    QString status;

  private:
    void Look() {
        for (auto* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<CFirmwareUpload*>(widget);
            if (dialog == nullptr || !dialog->isVisible()) {
                continue;
            }
            sawDialog = true;
            auto* button = dialog->findChild<QPushButton*>("cancelButton");
            // Past 60 s the button is pressed whatever it reads, which cancels a run that never
            // reached "OK".
            if (button->text() == "OK" || clock_.elapsed() > 60000) {
                // Read before the click, because the click closes the dialog.
                finished = dialog->Finished;
                autoRestart = dialog->AutoRestart;
                status = dialog->findChild<QLabel*>("statusText")->text();
                // Stopped so that later ticks press nothing more.
                look_.stop();
                button->click();
            }
        }
    }
    QTimer look_;
    QElapsedTimer clock_;
};

}  // namespace

class FirmwarePageTest : public QObject {
    Q_OBJECT
  private slots:
    // Opened without a login, so only the page's fixed state is checked and nothing is fetched.
    void controlsAndTheSupportLink() {
        FirmwarePageWorld w;
        w.Open(false);
        auto* page = w.page;
        QCOMPARE(page->findChild<QPushButton*>("upgradeButton")->text(),
                 QString("Upgrade Tavrolin(tm)"));
        QCOMPARE(page->findChild<QPushButton*>("restartDeviceButton")->text(),
                 QString("Restart Device"));
        auto* autoRestart = page->findChild<QCheckBox*>("autoRestartCheck");
        QCOMPARE(autoRestart->text(), QString("Auto restart after upgrade"));
        QVERIFY(autoRestart->isChecked());
        // Ticked but disabled: the operator cannot turn the restart off.
        QVERIFY(!autoRestart->isEnabled());
        QCOMPARE(page->findChild<QGroupBox*>("systemInformationGroup")->title(),
                 QString("System Information"));
        QCOMPARE(page->findChild<QLabel*>("introText")->text(),
                 QString("\nThis utility allows you to upgrade the Tavrolin(tm) in the Ostrel "
                         "device.\nFor more information click the link below."));
        QVERIFY(page->findChild<QComboBox*>("hiddenCombo")->isHidden());
        auto* createFile = page->findChild<QPushButton*>("createFileButton");
        QCOMPARE(createFile->text(), QString("Create &File"));
        QVERIFY(createFile->isHidden());
        for (const char* name : {"currentVersionEdit", "deviceModelEdit", "runTimeEdit"}) {
            QVERIFY(page->findChild<QLineEdit*>(name)->isReadOnly());
        }

        auto* support = page->findChild<CMyHyperLink*>("supportLink");
        QCOMPARE(support->LinkText(), QString("Marquenton Tavrolin(tm)"));
        QCOMPARE(support->Url(), QString(CFirmwarePage::SUPPORT_URL));
        // Given a size and shown so the click at (5, 5) lands inside it; the prompter records the
        // opened address.
        support->resize(200, 20);
        support->show();
        QTest::mouseClick(support, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(w.world.prompter.OpenedAddresses(),
                 std::vector<std::string>{CFirmwarePage::SUPPORT_URL});
    }

    // Rows trace the model and run-time formatting: the model is cut before a "(" that is not its
    // first character, with or without a blank before it, and 90061 s = 86400 + 3600 + 60 + 1
    // gives "1 days, 1 hours, 1 mins" with the seconds dropped, 59 s gives all zeros and 0 s
    // leaves the box empty.
    void activationShowsTheDeviceInformation_data() {
        QTest::addColumn<QString>("model");
        QTest::addColumn<uint>("runSeconds");
        QTest::addColumn<QString>("shownModel");
        QTest::addColumn<QString>("shownRunTime");
        QTest::newRow("revision cut") << "CT1 (revision 2)" << 90061u << "CT1"
                                      << "1 days, 1 hours, 1 mins";
        QTest::newRow("no parenthesis")
            << "OstrelCT1 Appliance" << (3u * 86400 + 4 * 3600 + 5 * 60 + 59)
            << "OstrelCT1 Appliance"
            << "3 days, 4 hours, 5 mins";
        QTest::newRow("parenthesis first") << "(prototype) CT1" << 0u << "(prototype) CT1"
                                           << "";
        QTest::newRow("no blank before it") << "CT1(rev 2)" << 59u << "CT1"
                                            << "0 days, 0 hours, 0 mins";
    }
    void activationShowsTheDeviceInformation() {
        QFETCH(QString, model);
        QFETCH(uint, runSeconds);
        QFETCH(QString, shownModel);
        QFETCH(QString, shownRunTime);
        FirmwarePageWorld w;
        auto settings = sim::StandardSettings(APPLIANCE_ADDRESS);
        settings.identity.ModelName = model.toStdString();
        // A non-default port, so the connection text shows 8080 rather than 80.
        settings.record.WebserverPort = 8080;
        w.world.AddAppliance(APPLIANCE_ADDRESS, settings);
        // The virtual clock is advanced after the appliance is added, so its run time equals
        // runSeconds.
        w.world.clock.Sleep(runSeconds * 1000);
        w.Open();

        QVERIFY(w.page->OnSetActive());
        QCOMPARE(w.Text("currentVersionEdit"), QString("5.2.0.17"));
        QCOMPARE(w.Text("deviceModelEdit"), shownModel);
        QCOMPARE(w.Text("runTimeEdit"), shownRunTime);
        QCOMPARE(w.Connection(), QString("Connected to 192.168.1.50:8080"));
        // The wait cursor was shown at least once and every show was undone.
        QVERIFY(w.world.prompter.WaitCursorShows() > 0);
        QCOMPARE(w.world.prompter.WaitCursorDepth(), 0);
        QVERIFY(w.world.prompter.Messages().empty());
    }

    void placeholdersStayWhenTheApplicationDoesNotAnswer() {
        FirmwarePageWorld w;
        auto& appliance = w.world.AddAppliance(APPLIANCE_ADDRESS);
        sim::CommandFaults silent;
        // Enough ignored requests that the configuration query stays silent for the whole test.
        silent.ignoreFirst = 1000;
        appliance->SetFaults(CMD_GET_CONFIG, silent);
        w.Open();
        QVERIFY(w.page->OnSetActive());
        QCOMPARE(w.Text("currentVersionEdit"), QString(PLACEHOLDER_VERSION));
        QCOMPARE(w.Text("runTimeEdit"), QString("-"));
        QCOMPARE(w.Text("deviceModelEdit"), QString());
        // No web server port came back, so the text falls back to port 80.
        QCOMPARE(w.Connection(), QString("Connected to 192.168.1.50:80"));
        QVERIFY(w.world.prompter.Messages().empty());
    }

    // After one failed activation the sheet blocks further tries, and nothing lifts the block
    // except passing the Connect page.
    void refusedActivationKeepsRefusingUntilUnblocked() {
        FirmwarePageWorld w;
        w.Open(false);
        QVERIFY(!w.page->OnSetActive());
        QCOMPARE(w.sheet->ActivationBlocked(), true);
        // Only the link's own message; the page adds none.
        QCOMPARE(w.world.prompter.Messages().size(), size_t{1});
        QCOMPARE(w.world.prompter.Messages()[0].caption,
                 std::string("Failed To Connect To Ostrel device"));

        auto& appliance = w.world.AddAppliance(ABSENT_ADDRESS);
        QVERIFY(!w.page->OnSetActive());
        // Even with an appliance now at the address, no login is sent while the block holds.
        QCOMPARE(appliance->RequestCount(CMD_LOGIN), 0);
        QCOMPARE(w.world.prompter.Messages().size(), size_t{1});

        // Selecting the page through the sheet passes the Connect page, which
        // lifts the block; then the page opens with the typed address.
        w.sheet->ShowPage(3);
        // The first ShowPage lands on the Connect page at index 0, which clears the block; the
        // second reaches page 3.
        QCOMPARE(w.sheet->Pages()->currentIndex(), 0);
        QCOMPARE(w.sheet->ActivationBlocked(), false);
        w.sheet->PageAt(0)
            ->findChild<QComboBox*>("boardAddressCombo")
            ->setCurrentText(ABSENT_ADDRESS);
        w.sheet->ShowPage(3);
        QCOMPARE(w.sheet->Pages()->currentIndex(), 3);
        QCOMPARE(w.Connection(), QString("Connected to 192.168.1.77:80"));
    }

    // Rows: an unreachable appliance gets no restart command, and one whose restart takes 200 s
    // outlasts the page's wait, so the status stays at the sent message.
    void restartShowsItsProgressInTheStatusLine_data() {
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<uint>("restartMs");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("restartRequests");
        QTest::newRow("comes back") << true << 5000u << "Device has restarted" << 1;
        QTest::newRow("unreachable") << false << 5000u << "Lost contact with device" << 0;
        QTest::newRow("never comes back")
            << true << 200000u << "Restart command sent to device" << 1;
    }
    void restartShowsItsProgressInTheStatusLine() {
        QFETCH(bool, reachable);
        QFETCH(uint, restartMs);
        QFETCH(QString, status);
        QFETCH(int, restartRequests);
        FirmwarePageWorld w;
        auto settings = sim::StandardSettings(APPLIANCE_ADDRESS);
        settings.restartMs = restartMs;
        auto& appliance = w.world.AddAppliance(APPLIANCE_ADDRESS, settings);
        // A run time of 90061 s, so a restart that comes back is visible as the run time dropping
        // to zeros.
        w.world.clock.Sleep(90061 * 1000);
        w.Open(reachable);
        if (reachable) {
            QVERIFY(w.page->OnSetActive());
            QCOMPARE(w.Text("runTimeEdit"), QString("1 days, 1 hours, 1 mins"));
        }
        w.page->findChild<QPushButton*>("restartDeviceButton")->click();
        QCOMPARE(w.Status(), status);
        QCOMPARE(appliance->RequestCount(CMD_RESTART), restartRequests);
        // The run time is refreshed only in the row where the appliance came back.
        if (status == "Device has restarted") {
            // Refreshed from the restarted appliance.
            QCOMPARE(w.Text("runTimeEdit"), QString("0 days, 0 hours, 0 mins"));
        }
    }

    void upgradeRunsTheDialogAndRefreshes() {
        FirmwarePageWorld w;
        auto& appliance = w.world.AddAppliance(APPLIANCE_ADDRESS, UpgradableSettings());
        w.Open();
        QTemporaryDir folder;
        // The file chooser opens in "V5_2" under this folder, the folder derived from the running
        // version 5.2.0.17.
        w.sheet->Manager().ProgramFolder = folder.path().toStdString();
        QVERIFY(w.page->OnSetActive());
        QCOMPARE(w.Text("currentVersionEdit"), QString("5.2.0.17"));
        // Queued before the click, since the chooser is asked from inside the dialog.
        w.world.prompter.QueueFile(WriteUpgradeImage(folder, w.world.prompter));

        DialogOperator operatorAtTheDialog;
        w.page->findChild<QPushButton*>("upgradeButton")->click();
        QVERIFY(operatorAtTheDialog.sawDialog);
        QVERIFY(operatorAtTheDialog.autoRestart);
        QVERIFY(operatorAtTheDialog.finished);
        // The dialog has confirmed the version the appliance runs after its restart.
        QCOMPARE(operatorAtTheDialog.status, QString("version V5.2.0.20 confirmed"));
        // Exactly one restart, the one the upgrade's auto restart asked for.
        QCOMPARE(appliance->RestartCount(), 1);
        QCOMPARE(w.Text("currentVersionEdit"), QString(IMAGE_VERSION_TEXT));
        auto requests = w.world.prompter.FileRequests();
        QCOMPARE(requests.size(), size_t{1});
        QCOMPARE(requests[0].initialPath,
                 (std::filesystem::path(folder.path().toStdString()) / "V5_2" / "*.bfu").string());
        QVERIFY(w.world.prompter.Messages().empty());
    }

    // An appliance that takes longer to come back than the worker's own
    // wait: the page keeps logging in for as long as a restart can take and
    // then shows the new version.
    void upgradeWaitsForTheLongestRestartAfterwards() {
        FirmwarePageWorld w;
        auto settings = UpgradableSettings();
        // 100 s, longer than the worker's own wait of about 92 s.
        settings.restartMs = 100000;
        auto& appliance = w.world.AddAppliance(APPLIANCE_ADDRESS, settings);
        w.Open();
        QTemporaryDir folder;
        w.sheet->Manager().ProgramFolder = folder.path().toStdString();
        QVERIFY(w.page->OnSetActive());
        w.world.prompter.QueueFile(WriteUpgradeImage(folder, w.world.prompter));

        // The worker's wait (2 s and 90 s of logins) ends at about 92 s after
        // the restart; from 93 s the idle worker, which drives the virtual
        // clock, is held until the dialog stops it, so the page's own wait
        // starts there whatever the dialog's real-time pace.
        CZelkManager& link = w.sheet->Manager();
        // Reschedules itself every 10 virtual ms until the appliance has seen a restart request;
        // it is captured by reference, so it must live until the test ends, which the local
        // variable does.
        std::function<void()> watchRestart = [&] {
            if (appliance->RequestCount(CMD_RESTART) == 0) {
                w.world.clock.Schedule(10, watchRestart);
                return;
            }
            // At 93 s after the restart the clock's thread is blocked until the dialog asks for an
            // abort, or 60 s of real time pass, so the page's wait begins from a fixed virtual
            // time.
            w.world.clock.Schedule(93000, [&link] {
                QElapsedTimer guard;
                guard.start();
                while (link.AbortRequested.load() == 0 && guard.elapsed() < 60000) {
                    QThread::msleep(1);
                }
            });
        };
        w.world.clock.Schedule(10, watchRestart);

        DialogOperator operatorAtTheDialog;
        w.page->findChild<QPushButton*>("upgradeButton")->click();
        QVERIFY(operatorAtTheDialog.finished);
        QCOMPARE(appliance->RestartCount(), 1);
        QCOMPARE(w.Text("currentVersionEdit"), QString(IMAGE_VERSION_TEXT));
        // The page's wait ends with the link logged in again.
        QVERIFY(link.IsConnected());
    }

    // Tab walks the page top to bottom: the links, the system information,
    // then the buttons.
    void tabOrderFollowsTheLayout() {
        FirmwarePageWorld w;
        w.world.AddAppliance(APPLIANCE_ADDRESS, UpgradableSettings());
        w.Open();
        w.sheet->show();
        w.sheet->Pages()->setCurrentWidget(w.page);
        w.sheet->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.sheet.get()));
        auto* first = w.page->findChild<QWidget*>("connectionLink");
        first->setFocus(Qt::TabFocusReason);
        QStringList order;
        // Stops when focus leaves the page, or after 20 stops so a Tab cycle cannot loop forever.
        for (QWidget* focus = QApplication::focusWidget();
             focus != nullptr && w.page->isAncestorOf(focus) && order.size() < 20;
             focus = QApplication::focusWidget()) {
            order << focus->objectName();
            QTest::keyClick(focus, Qt::Key_Tab);
        }
        // Read-only boxes and the disabled check box take no Tab stop on
        // every platform style; the rest come in the order laid out.
        // The disabled check box takes no Tab stop.
        QCOMPARE(order, (QStringList{"connectionLink", "supportLink", "currentVersionEdit",
                                     "deviceModelEdit", "runTimeEdit", "upgradeButton",
                                     "restartDeviceButton", "historyButton"}));
    }

    // An unreachable appliance ends the upgrade before the file chooser: no file is asked for and
    // only one message is shown.
    void upgradeDoesNothingMoreWhenTheDeviceIsUnreachable() {
        FirmwarePageWorld w;
        w.Open(false);
        w.page->findChild<QPushButton*>("upgradeButton")->click();
        QVERIFY(w.world.prompter.FileRequests().empty());
        QCOMPARE(w.world.prompter.MessageTexts().size(), size_t{1});  // the link's own
    }
};

// Registers the test class with the test registry.
OSTREL_QT_TEST(FirmwarePageTest)
#include "FirmwarePageTest.moc"
