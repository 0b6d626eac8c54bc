/*
 * Runs the batch-programming dialog end to end against simulated appliances, with real timers.
 * BatchWorld builds a sheet whose program folder is a temporary directory holding one upgrade
 * image. It also writes scripts into that folder and reads back BatchLog.txt. Some tests start the
 * batch from the Connect page's button; its click returns only after a WhenShown watcher has
 * closed the batch window, so each watcher records what it saw into captured locals and the
 * assertions follow the click. Other tests construct CBatchProgDlg directly and step it with
 * OnInitDialog, show and ProcessNextLine.
 */
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <fstream>
#include <functional>

#include "FirmwareGuiFixture.h"
#include "app/ChangeHistory.h"
#include "link/Frame.h"
#include "link/Sha.h"
#include "support/GuiFixture.h"
#include "support/QtTestRegistry.h"
#include "ui/BatchProgDlg.h"
#include "ui/ConnectPage.h"
#include "ui/FirmwareUpload.h"

using ostrel::CBatchProgDlg;
using ostrel::guitest::APPLIANCE_ADDRESS;
using ostrel::guitest::GuiWorld;

namespace {

using Lines = QStringList;

// Upper bound for a whole batch on the real 250 ms timers; a batch that runs
// longer fails the test rather than hanging it.
constexpr int BATCH_TIMEOUT_MS = 60000;

// A sheet whose program folder is a temporary folder holding the firmware
// layout, with one upgradable appliance.
struct BatchWorld {
    GuiWorld world;
    QTemporaryDir folder;
    // Members are destroyed in reverse order of declaration, so the sheet goes before the
    // temporary folder and the world it was made from.
    std::unique_ptr<ostrel::CZelkCfgSheet> sheet;
    ostrel::sim::VirtualAppliance* appliance;

    // The appliance is added before the sheet is made. The program folder is pointed at the
    // temporary folder, and the v5_0 subfolder named in the image path is created before the image
    // is written into it.
    BatchWorld() {
        appliance = &world.AddAppliance(APPLIANCE_ADDRESS, ostrel::guitest::UpgradableSettings());
        sheet = world.MakeSheet();
        Link().ProgramFolder = folder.path().toStdString();
        QDir(folder.path()).mkpath("v5_0");
        ostrel::guitest::WriteUpgradeImage(folder, world.prompter, ostrel::guitest::IMAGE_VERSION,
                                           "v5_0/OstrelCXM_C0.bfu");
    }
    ostrel::CZelkManager& Link() { return sheet->Manager(); }
    // The stream truncates any earlier batch.txt, so each call replaces the script. The file is
    // closed when Script returns, so the dialog that later opens the returned path reads every
    // line.
    std::string Script(const std::vector<std::string>& lines) {
        std::string path = folder.filePath("batch.txt").toStdString();
        std::ofstream out(path);
        for (const auto& line : lines) {
            out << line << '\n';
        }
        return path;
    }
    // A missing log and an empty one both give an empty list, so a test that must tell them apart
    // checks QFile::exists first. SkipEmptyParts drops the trailing newline's empty entry.
    Lines LogFile() const {
        QFile file(folder.filePath("BatchLog.txt"));
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }
};

// Returns the texts of the dialog's batchLogList in display order. These are the lines compared
// against the log file.
Lines ListLines(const CBatchProgDlg& dialog) {
    Lines lines;
    auto* list = dialog.findChild<QListWidget*>("batchLogList");
    for (int i = 0; i < list->count(); ++i) {
        lines << list->item(i)->text();
    }
    return lines;
}

// Reads the text of the named QLineEdit, such as "successCountEdit", as shown and not as a number.
QString Counter(const CBatchProgDlg& dialog, const char* name) {
    return dialog.findChild<QLineEdit*>(name)->text();
}

// This one button reads "Cancel" while a batch runs and "OK" once it has ended. The watchers poll
// its text as their signal that the batch is over.
QPushButton* CancelButton(const CBatchProgDlg& dialog) {
    return dialog.findChild<QPushButton*>("cancelButton");
}

// Offers every visible top-level window of type T to `act` until it returns
// true, while modal loops run; stops with the returned timer.
template <typename T>
std::unique_ptr<QTimer> WhenShown(const std::function<bool(T&)>& act) {
    // The returned unique_ptr owns the timer, and the slot uses the timer itself as its context
    // object. Destroying the returned pointer therefore stops the polling and drops the
    // connection, so callers keep it alive for the whole call they are watching. A window for
    // which act returns false is offered again on the next tick.
    auto poll = std::make_unique<QTimer>();
    QTimer* timer = poll.get();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act] {
        for (auto* widget : QApplication::topLevelWidgets()) {
            auto* window = qobject_cast<T*>(widget);
            if (window != nullptr && window->isVisible() && act(*window)) {
                timer->stop();
                return;
            }
        }
    });
    // Polls every 10 ms. The timer fires inside the modal loops that the click under test runs.
    timer->start(10);
    return poll;
}

}  // namespace

class BatchProgDlgTest : public QObject {
    Q_OBJECT
  private slots:
    // The Connect page's button: script choice, the batch on the real timer,
    // the upgrade dialog on the appliance, the list, the counters, the log.
    void batchProgramButtonUpgradesTheListedAppliances() {
        BatchWorld w;
        auto* page = w.sheet->FindPage<ostrel::CZelkConnectPage>();
        // Unchecked so that the appliance is upgraded whether or not its firmware is already
        // installed. The run's watcher then checks that the batch window mirrors this choice and
        // keeps it disabled.
        page->findChild<QCheckBox*>("skipInstalledCheck")->setChecked(false);
        // The queued file answers the script request. "Lab batch" is not an address, and the
        // expected lines show it copied to the list and the log without an outcome.
        w.world.prompter.QueueFile(w.Script({"Lab batch", APPLIANCE_ADDRESS}));

        Lines listed;
        QStringList counters;
        // Starts true, so the later checks for false pass only if the final watcher really ran and
        // read the check box.
        bool skipShown = true;
        bool skipEnabled = true;
        QString title;
        QElapsedTimer guard;
        guard.start();
        // What the operator sees while the appliance is being upgraded: the
        // upgrade inside the batch window, with counters and list in view,
        // and no window of its own.
        bool unitSeen = false;
        bool unitInside = false;
        bool batchInView = false;
        bool resultsInView = false;
        bool upgradeWindowShown = false;
        QString unitTitle;
        int unitBar = -1;
        bool closedByEnter = false;
        // Fires only while an upgrade is under way, that is, while the dialog has a current unit
        // with a worker. It records once how that upgrade is placed and then stops.
        auto watchRun = WhenShown<CBatchProgDlg>([&](CBatchProgDlg& dialog) {
            ostrel::CFirmwareUpload* unit = dialog.CurrentUnit();
            if (unit == nullptr || !unit->HasWorker()) {
                return false;
            }
            unitSeen = true;
            // The upgrade must be a child widget inside the batch dialog, not a window of its own.
            unitInside = !unit->isWindow() && unit->window() == &dialog && unit->isVisible();
            // The batch dialog stays usable because the upgrade is not the active modal widget.
            batchInView = dialog.isVisible() && QApplication::activeModalWidget() != unit;
            resultsInView = dialog.findChild<QListWidget*>("batchLogList")->isVisible() &&
                            dialog.findChild<QLineEdit*>("successCountEdit")->isVisible();
            // The OR keeps a sighting once made: any visible top-level CFirmwareUpload seen during
            // the scan leaves the flag true.
            for (auto* widget : QApplication::topLevelWidgets()) {
                upgradeWindowShown = upgradeWindowShown ||
                                     (qobject_cast<ostrel::CFirmwareUpload*>(widget) != nullptr &&
                                      widget->isVisible());
            }
            unitTitle = dialog.findChild<QGroupBox*>("currentUnitGroup")->title();
            unitBar = unit->findChild<QProgressBar*>("progressBar")->value();
            // A stray Enter does not touch the run.
            QTest::keyClick(&dialog, Qt::Key_Return);
            QTest::keyClick(unit, Qt::Key_Return);
            return true;
        });
        // Waits for the "OK" text, or for BATCH_TIMEOUT_MS to pass. On a timeout it still collects
        // the results and closes the window, so the test fails on its assertions instead of
        // hanging.
        auto watch = WhenShown<CBatchProgDlg>([&](CBatchProgDlg& dialog) {
            if (CancelButton(dialog)->text() != "OK" && guard.elapsed() < BATCH_TIMEOUT_MS) {
                return false;
            }
            listed = ListLines(dialog);
            counters = {Counter(dialog, "successCountEdit"), Counter(dialog, "failedCountEdit"),
                        Counter(dialog, "skippedCountEdit")};
            auto* skip = dialog.findChild<QCheckBox*>("skipInstalledCheck");
            skipShown = skip->isChecked();
            skipEnabled = skip->isEnabled();
            title = dialog.windowTitle();
            // Enter presses the final "OK".
            QTest::keyClick(&dialog, Qt::Key_Return);
            // If Return did not close the window, the button click closes it so that the batch
            // button's click can return; closedByEnter carries the failure.
            closedByEnter = !dialog.isVisible();
            if (!closedByEnter) {
                CancelButton(dialog)->click();
            }
            return true;
        });
        page->findChild<QPushButton*>("batchProgramButton")->click();

        // Exactly one script request is expected. Its filter is in description|pattern| form, and
        // it starts in the program folder with a *.txt pattern.
        auto requests = w.world.prompter.FileRequests();
        QCOMPARE(requests.size(), size_t{1});
        QCOMPARE(requests[0].filter, std::string("Batch program script file (*.txt)|*.txt|"));
        QCOMPARE(requests[0].defaultExtension, std::string("txt"));
        QCOMPARE(requests[0].initialPath, (w.folder.path() + "/*.txt").toStdString());
        QCOMPARE(title, QString("Ostrel Series Firmware Update"));
        // The remark, the address, that unit's outcome and then the end marker. The on-screen list
        // and BatchLog.txt must match line for line.
        const Lines expected{"Lab batch", APPLIANCE_ADDRESS, "Success", "End of batch file"};
        QCOMPARE(listed, expected);
        QCOMPARE(w.LogFile(), expected);
        // The counters, in order: succeeded, failed, skipped.
        QCOMPARE(counters, (QStringList{"1", "0", "0"}));
        QVERIFY(!skipShown);
        QVERIFY(!skipEnabled);
        QVERIFY(unitSeen);
        QVERIFY(unitInside);
        QVERIFY(batchInView);
        QVERIFY(resultsInView);
        QVERIFY(!upgradeWindowShown);
        QCOMPARE(unitTitle, QString::fromUtf8("Upgrading 192.168.1.50 (OstrelCT1 Appliance) "
                                              "\u2014 OstrelCXM_C0.bfu"));
        QVERIFY(unitBar >= 0 && unitBar <= 100);
        QVERIFY(closedByEnter);
        // The upgrade really reached the appliance: it now reports the image's version.
        QCOMPARE((*w.appliance)->GetIdentity().FirmwareVersion,
                 std::string(ostrel::guitest::IMAGE_VERSION_TEXT));
        // A successful batch raises no message box at all.
        QVERIFY(w.world.prompter.Messages().empty());
    }

    // The operator sets a canary and a failure limit on the Connect page
    // beside "Skip if firmware already installed": the canary's failure
    // halts the batch before any other appliance is contacted, and the
    // batch window shows the guard it ran with.
    void theGuardFieldsHaltABatchWhoseCanaryFailed() {
        BatchWorld w;
        // The canary holds the digest of "secret". The batch's login to it fails, and the expected
        // lines below show this as "Invalid password".
        auto guarded = ostrel::sim::StandardSettings("192.168.1.51");
        guarded.record.Password = ostrel::PasswordDigest("secret");
        auto& canary = w.world.AddAppliance("192.168.1.51", guarded);
        // A third appliance, placed after the fixture's appliance in the script. It checks that
        // nothing past the canary is contacted.
        auto& third = w.world.AddAppliance("192.168.1.52");
        auto* page = w.sheet->FindPage<ostrel::CZelkConnectPage>();
        auto* canarySpin = page->findChild<QSpinBox*>("canaryCountSpin");
        auto* limitEdit = page->findChild<QLineEdit*>("failureLimitEdit");
        QVERIFY(canarySpin != nullptr && limitEdit != nullptr);
        // Off by default.
        QCOMPARE(canarySpin->value(), 0);
        QCOMPARE(canarySpin->text(), QString("Off"));
        QVERIFY(limitEdit->text().isEmpty());

        // A limit that is no limit is refused before the script is asked for.
        QTest::keyClicks(limitEdit, "a few");
        page->findChild<QPushButton*>("batchProgramButton")->click();
        QCOMPARE(w.world.prompter.MessageTexts(),
                 std::vector<std::string>{
                     "The failure limit 'a few' is neither a number of failures (such as 2) nor "
                     "a percentage (such as 10%)."});
        QVERIFY(w.world.prompter.FileRequests().empty());

        // Limit 0 and one canary: Key_Up from 0 gives 1, so the first address in the script is the
        // canary and a single failure there exceeds the limit.
        limitEdit->clear();
        QTest::keyClicks(limitEdit, "0");
        canarySpin->setFocus();
        QTest::keyClick(canarySpin, Qt::Key_Up);
        QCOMPARE(canarySpin->value(), 1);
        w.world.prompter.QueueFile(w.Script({"192.168.1.51", APPLIANCE_ADDRESS, "192.168.1.52"}));
        Lines listed;
        QStringList guard;
        QElapsedTimer timer;
        timer.start();
        auto watch = WhenShown<CBatchProgDlg>([&](CBatchProgDlg& dialog) {
            if (CancelButton(dialog)->text() != "OK" && timer.elapsed() < BATCH_TIMEOUT_MS) {
                return false;
            }
            listed = ListLines(dialog);
            guard = {Counter(dialog, "canaryCountEdit"), Counter(dialog, "failureLimitEdit")};
            CancelButton(dialog)->click();
            return true;
        });
        page->findChild<QPushButton*>("batchProgramButton")->click();

        // The halt line replaces "End of batch file", and the remaining two addresses are never
        // listed.
        const Lines expected{"192.168.1.51", "Invalid password",
                             "Batch halted after 1 failures (limit 0 in the 1 canary units)"};
        QCOMPARE(listed, expected);
        QCOMPARE(w.LogFile(), expected);
        // The batch window echoes the guard it ran with: canary count 1, limit 0.
        QCOMPARE(guard, (QStringList{"1", "0"}));
        // The canary was contacted, while the fixture's appliance and the third received no login
        // at all.
        QVERIFY(canary->RequestCount(ostrel::CMD_LOGIN) > 0);
        QCOMPARE((*w.appliance)->RequestCount(ostrel::CMD_LOGIN), 0);
        QCOMPARE(third->RequestCount(ostrel::CMD_LOGIN), 0);
    }

    // A script kept outside the program's folder finds the firmware folders
    // beside it, and BatchLog.txt is written there.
    void aScriptElsewhereUsesTheFirmwareBesideIt() {
        BatchWorld w;
        QTemporaryDir elsewhere;
        QDir(elsewhere.path()).mkpath("v5_0");
        ostrel::guitest::WriteUpgradeImage(elsewhere, w.world.prompter,
                                           ostrel::guitest::IMAGE_VERSION, "v5_0/OstrelCXM_C0.bfu");
        // The image is removed from the program folder, so the upgrade can succeed only with the
        // copy beside the script.
        QFile::remove(w.folder.filePath("v5_0/OstrelCXM_C0.bfu"));
        const QString script = elsewhere.filePath("fleet.txt");
        {
            std::ofstream out(script.toStdString());
            out << APPLIANCE_ADDRESS << '\n';
        }
        w.sheet->FindPage<ostrel::CZelkConnectPage>()
            ->findChild<QCheckBox*>("skipInstalledCheck")
            ->setChecked(false);
        w.world.prompter.QueueFile(script.toStdString());
        QElapsedTimer guard;
        guard.start();
        auto watch = WhenShown<CBatchProgDlg>([&](CBatchProgDlg& dialog) {
            if (CancelButton(dialog)->text() != "OK" && guard.elapsed() < BATCH_TIMEOUT_MS) {
                return false;
            }
            CancelButton(dialog)->click();
            return true;
        });
        w.sheet->FindPage<ostrel::CZelkConnectPage>()
            ->findChild<QPushButton*>("batchProgramButton")
            ->click();

        // The log is written in the script's folder, and the program folder gets none.
        QFile log(elsewhere.filePath("BatchLog.txt"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts),
                 (Lines{APPLIANCE_ADDRESS, "Success", "End of batch file"}));
        QVERIFY(!QFile::exists(w.folder.filePath("BatchLog.txt")));
        QCOMPARE((*w.appliance)->GetIdentity().FirmwareVersion,
                 std::string(ostrel::guitest::IMAGE_VERSION_TEXT));
        // The unit is on record, as the command line's are.
        const auto history = ostrel::app::ChangeHistory(w.world.HistoryPath()).Read().Entries;
        QCOMPARE(history.size(), size_t{1});
        QCOMPARE(history[0].Appliance, std::string(APPLIANCE_ADDRESS));
        QCOMPARE(history[0].File, elsewhere.filePath("v5_0/OstrelCXM_C0.bfu").toStdString());
        QCOMPARE(history[0].Outcome, std::string("complete"));
        QVERIFY(!history[0].Mac.empty());
    }

    void cancellingTheScriptChoiceOpensNothing() {
        BatchWorld w;
        auto* page = w.sheet->FindPage<ostrel::CZelkConnectPage>();
        w.world.prompter.QueueFile("");
        // Stays false unless a batch window became visible. If one did, the watcher rejects it so
        // that the click can return.
        bool opened = false;
        auto watch = WhenShown<CBatchProgDlg>([&](CBatchProgDlg& dialog) {
            opened = true;
            dialog.reject();
            return true;
        });
        page->findChild<QPushButton*>("batchProgramButton")->click();
        QVERIFY(!opened);
        // Without a script no batch ran, so no log was created either.
        QVERIFY(!QFile::exists(w.folder.filePath("BatchLog.txt")));
    }

    // The operator cancels the upgrade and then the remaining updates (the
    // second appliance is never reached).
    void cancelledUpgradeAndNoMoreUpdates() {
        BatchWorld w;
        // Built directly on the manager. FirmwareFolder and ScriptPath must be set before
        // OnInitDialog, which opens the script and starts the line timer.
        CBatchProgDlg dialog(w.Link());
        dialog.FirmwareFolder = w.Link().ProgramFolder;
        dialog.ScriptPath = w.Script({APPLIANCE_ADDRESS, "192.168.1.51"});
        dialog.OnInitDialog();
        dialog.show();
        QVERIFY(dialog.TimerActive());
        // A directly built dialog starts with "skip if installed" checked.
        QVERIFY(dialog.findChild<QCheckBox*>("skipInstalledCheck")->isChecked());
        // The batch window's Cancel, pressed while the upgrade runs inside
        // it, cancels that upgrade ("Are You Sure?" answered Yes).
        auto watch = WhenShown<CBatchProgDlg>([](CBatchProgDlg& batch) {
            if (batch.CurrentUnit() == nullptr || !batch.CurrentUnit()->HasWorker()) {
                return false;
            }
            CancelButton(batch)->click();
            return true;
        });
        // Runs the first script line synchronously, including the upgrade's modal loops. It
        // returns after the watcher's Cancel, so the checks below see the finished state.
        dialog.ProcessNextLine();
        QVERIFY(dialog.isVisible());

        // The unit ends as "Cancelled", and the second address is never listed. All three counters
        // stay 0, so a cancellation counts as neither a success, a failure nor a skip.
        QCOMPARE(ListLines(dialog), (Lines{APPLIANCE_ADDRESS, "Cancelled"}));
        QCOMPARE(w.LogFile(), ListLines(dialog));
        QCOMPARE(CancelButton(dialog)->text(), QString("OK"));
        // The batch is over: the line timer is stopped and the button reads "OK", yet the window
        // stays open for the operator.
        QVERIFY(!dialog.TimerActive());
        QCOMPARE(Counter(dialog, "successCountEdit"), QString("0"));
        QCOMPARE(Counter(dialog, "failedCountEdit"), QString("0"));
        QCOMPARE(Counter(dialog, "skippedCountEdit"), QString("0"));
        auto shown = w.world.prompter.Messages();
        QVERIFY(!shown.empty());
        // The last message shown asks whether the remaining updates are cancelled too.
        QCOMPARE(shown.back().text, std::string("Cancel remaining updates?"));
        QCOMPARE(shown.back().caption, std::string("Update Cancelled"));
        // The first appliance was reached before the cancel, so at least one login was sent.
        QCOMPARE((*w.appliance)->RequestCount(ostrel::CMD_LOGIN) > 0, true);
    }

    void anUnreadableScriptShowsThreeZeros() {
        BatchWorld w;
        CBatchProgDlg dialog(w.Link());
        dialog.FirmwareFolder = w.Link().ProgramFolder;
        // No file exists at this path.
        dialog.ScriptPath = w.folder.filePath("absent.txt").toStdString();
        dialog.OnInitDialog();
        // An unreadable script starts no timer, leaves every counter at "0" and keeps the button
        // on "Cancel". The log is still created, but stays empty.
        QVERIFY(!dialog.TimerActive());
        QCOMPARE(Counter(dialog, "successCountEdit"), QString("0"));
        QCOMPARE(Counter(dialog, "failedCountEdit"), QString("0"));
        QCOMPARE(Counter(dialog, "skippedCountEdit"), QString("0"));
        QCOMPARE(CancelButton(dialog)->text(), QString("Cancel"));
        QVERIFY(QFile::exists(w.folder.filePath("BatchLog.txt")));
        QVERIFY(w.LogFile().isEmpty());
    }

    // Cancel between appliances ends the batch where it stands.
    void cancelBetweenLinesClosesTheBatch() {
        BatchWorld w;
        CBatchProgDlg dialog(w.Link());
        dialog.FirmwareFolder = w.Link().ProgramFolder;
        // Two remark lines: one ProcessNextLine call handles only the first and leaves the timer
        // running for the second.
        dialog.ScriptPath = w.Script({"first remark", "second remark"});
        dialog.OnInitDialog();
        dialog.show();
        dialog.ProcessNextLine();
        QVERIFY(dialog.TimerActive());
        // Between lines, Cancel closes the window as Rejected at once and stops the timer.
        CancelButton(dialog)->click();
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(!dialog.TimerActive());
        // A further step after closing adds nothing, so list and log keep only the first remark.
        dialog.ProcessNextLine();
        QCOMPARE(ListLines(dialog), (Lines{"first remark"}));
        QCOMPARE(w.LogFile(), (Lines{"first remark"}));
    }

    // Each appliance's login is a wait of its own: after a first appliance
    // has taken its time, the next login, under a second, shows no progress
    // window.
    void aQuickLoginAfterALongUpgradeShowsNoWaitWindow() {
        BatchWorld w;
        // A second appliance set to report the image's version after its upgrade.
        auto& second = w.world.AddAppliance("192.168.1.51", [] {
            auto settings = ostrel::sim::StandardSettings("192.168.1.51");
            settings.nextFirmwareVersion = ostrel::guitest::IMAGE_VERSION_TEXT;
            return settings;
        }());
        // Logins take a moment: the window waits, well under a second.
        ostrel::sim::CommandFaults slowLogin;
        // Both logins wait 300 ms before answering, long enough for a slow login to count as a
        // wait.
        slowLogin.replyDelayMs = 300;
        second->SetFaults(ostrel::CMD_LOGIN, slowLogin);
        (*w.appliance)->SetFaults(ostrel::CMD_LOGIN, slowLogin);
        auto* page = w.sheet->FindPage<ostrel::CZelkConnectPage>();
        page->findChild<QCheckBox*>("skipInstalledCheck")->setChecked(false);
        w.world.prompter.QueueFile(w.Script({APPLIANCE_ADDRESS, "192.168.1.51"}));
        bool waitWindowSeen = false;
        QElapsedTimer guard;
        guard.start();
        // Each tick looks for a visible top-level named "waitProgress" before checking whether the
        // batch has ended. A sighting at any point during the run is therefore caught.
        auto watch = WhenShown<CBatchProgDlg>([&](CBatchProgDlg& dialog) {
            for (auto* widget : QApplication::topLevelWidgets()) {
                waitWindowSeen = waitWindowSeen ||
                                 (widget->objectName() == "waitProgress" && widget->isVisible());
            }
            if (CancelButton(dialog)->text() != "OK" && guard.elapsed() < BATCH_TIMEOUT_MS) {
                return false;
            }
            CancelButton(dialog)->click();
            return true;
        });
        page->findChild<QPushButton*>("batchProgramButton")->click();
        // Both units succeed in script order, and the end marker follows the last one.
        QCOMPARE(w.LogFile(), (Lines{APPLIANCE_ADDRESS, "Success", "192.168.1.51", "Success",
                                     "End of batch file"}));
        QVERIFY(!waitWindowSeen);
    }

    // Between appliances the last upgrade stays in view as a record; Escape
    // there closes the batch window, as anywhere else in it.
    void escapeInTheLastUpgradeClosesTheBatchWindow() {
        BatchWorld w;
        CBatchProgDlg dialog(w.Link());
        dialog.FirmwareFolder = w.Link().ProgramFolder;
        dialog.ScriptPath = w.Script({APPLIANCE_ADDRESS, "a remark"});
        dialog.OnInitDialog();
        dialog.show();
        // Handles only the address line. Afterwards CurrentUnit is null, yet the finished upgrade
        // widget stays in the dialog with its own cancel button hidden.
        dialog.ProcessNextLine();
        QCOMPARE(ListLines(dialog), (Lines{APPLIANCE_ADDRESS, "Success"}));
        QVERIFY(dialog.CurrentUnit() == nullptr);
        auto* record = dialog.findChild<ostrel::CFirmwareUpload*>();
        QVERIFY(record != nullptr);
        QVERIFY(record->isVisible());
        QVERIFY(!record->findChild<QPushButton*>("cancelButton")->isVisible());
        // Escape pressed on that record rejects the whole batch window. The remark line is never
        // reached, so the log keeps two lines.
        QTest::keyClick(record, Qt::Key_Escape);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(w.LogFile(), (Lines{APPLIANCE_ADDRESS, "Success"}));
    }

    // The window shows where the log goes and opens it on request; a log
    // that cannot be opened is said so.
    void logPathIsShownAndOpens() {
        BatchWorld w;
        CBatchProgDlg dialog(w.Link());
        dialog.FirmwareFolder = w.Link().ProgramFolder;
        dialog.ScriptPath = w.Script({"remark"});
        dialog.OnInitDialog();
        dialog.show();
        // The path shown is built from the script's folder with QDir, in the same form as the
        // expected text.
        const QString logPath = QDir(w.folder.path()).filePath("BatchLog.txt");
        auto* shown = dialog.findChild<QLineEdit*>("logPathEdit");
        QCOMPARE(shown->text(), logPath);
        QVERIFY(shown->isReadOnly());
        QVERIFY(shown->isVisible());

        // The prompter records each file it was asked to open. The log's path is opened once, and
        // no message is shown.
        QTest::mouseClick(dialog.findChild<QPushButton*>("openLogButton"), Qt::LeftButton);
        QCOMPARE(w.world.prompter.OpenedFiles(), std::vector<std::string>{logPath.toStdString()});
        QVERIFY(w.world.prompter.Messages().empty());

        // With no browser available, the open fails. A message names the path, and OpenedFiles
        // gains no second entry.
        w.world.prompter.SetBrowserMissing(true);
        QTest::mouseClick(dialog.findChild<QPushButton*>("openLogButton"), Qt::LeftButton);
        QCOMPARE(w.world.prompter.MessageTexts(),
                 std::vector<std::string>{"The log file '" + logPath.toStdString() +
                                          "' could not be opened."});
        QCOMPARE(w.world.prompter.OpenedFiles().size(), size_t{1});
    }
};

// Registers the test class. The .moc include is needed because a Q_OBJECT class is declared in
// this .cpp file.
OSTREL_QT_TEST(BatchProgDlgTest)
#include "BatchProgDlgTest.moc"
