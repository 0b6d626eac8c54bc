#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <iterator>
#include <mutex>
#include <thread>

#include "FirmwareGuiFixture.h"
#include "link/Frame.h"
#include "link/ZelkManager.h"
#include "programming/ProgStages.h"
#include "support/GuiFixture.h"
#include "support/QtTestRegistry.h"
#include "support/TapTransport.h"
#include "ui/FirmwareUpload.h"

using namespace ostrel;
using namespace ostrel::guitest;

namespace {

// Generous: the worker runs on virtual time, the dialog looks every 250 ms.
using guitest::RUN_TIMEOUT_MS;

// A host whose sockets can hold one command's request on the sending (worker)
// thread, so the run stays in a chosen stage in real time until the dialog
// has reacted: the request goes out once the link's AbortRequested is set.
class HoldingHost : public testsupport::TapHost {
  public:
    HoldingHost(VirtualNetwork& network, std::string address)
        : TapHost(network, std::move(address)) {
        onSend = [this](const uint8_t* data, int length) {
            if (testsupport::CommandOf(data, length) == holdCommand.load()) {
                Hold();
            }
            return true;
        };
    }

    std::atomic<int> holdCommand{-1};
    std::atomic<bool> holding{false};
    CZelkManager* link = nullptr;

  private:
    void Hold() {
        holding = true;
        auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (link->AbortRequested.load() == 0 && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        holding = false;
    }
};

// One appliance, a device link logged in to it, and a folder for images.
struct UploadWorld {
    GuiWorld world;
    HoldingHost host{world.network, "192.168.1.11"};
    CZelkManager link{host, world.clock, world.prompter};
    QTemporaryDir folder;
    sim::VirtualAppliance* appliance = nullptr;

    explicit UploadWorld(sim::ApplianceSettings settings = UpgradableSettings()) {
        host.link = &link;
        link.ProgramFolder = folder.path().toStdString();
        appliance = &world.AddAppliance(APPLIANCE_ADDRESS, std::move(settings));
    }
    bool Login() { return link.Connect(APPLIANCE_ADDRESS, "20010", "", 2000); }
    std::string Image() { return WriteUpgradeImage(folder, world.prompter); }
};

QString StatusText(CFirmwareUpload& dialog) {
    return dialog.findChild<QLabel*>("statusText")->text();
}
QString ButtonText(CFirmwareUpload& dialog) {
    return dialog.findChild<QPushButton*>("cancelButton")->text();
}
// Every log line starts with the time it arrived: "hh:mm:ss  ".
const QRegularExpression STAMPED_LINE("^([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]  (.*)$");

// The worker's messages as the log shows them, without their time stamps;
// a line without a stamp fails the test.
QStringList LinesOf(const QString& log) {
    QStringList lines;
    for (const QString& line : log.split('\n', Qt::SkipEmptyParts)) {
        auto match = STAMPED_LINE.match(line);
        if (!match.hasMatch()) {
            qWarning("log line without a time stamp: %s", qPrintable(line));
            return {"<unstamped>"};
        }
        lines << match.captured(2);
    }
    return lines;
}
QStringList ListLines(CFirmwareUpload& dialog) {
    return LinesOf(dialog.findChild<QPlainTextEdit*>("messageLog")->toPlainText());
}

// Starts a run from a preset file that the held `command` keeps in its stage,
// and waits until the dialog shows `statusWhileHeld`.
void StartHeldRun(UploadWorld& w, CFirmwareUpload& dialog, uint16_t command,
                  const QString& statusWhileHeld) {
    w.host.holdCommand = command;
    QVERIFY(w.Login());
    dialog.PresetPath = w.Image();
    QVERIFY(dialog.OnInitDialog());
    dialog.show();
    QTRY_VERIFY_WITH_TIMEOUT(w.host.holding.load(), RUN_TIMEOUT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(StatusText(dialog), statusWhileHeld, RUN_TIMEOUT_MS);
}

// Stops the worker in the middle of a device wait: from the virtual moment
// `ready()` first holds (looked at every CHECK_MS), `delayMs` later, the
// worker thread (which drives the virtual clock) is held in real time until
// Release(). Virtual time stands still meanwhile, so what the worker does
// after the release, up to its end, is the virtual time it took to stop.
class WaitPause {
  public:
    static constexpr uint32_t CHECK_MS = 10;

    explicit WaitPause(VirtualClock& clock) : clock_(clock) {}

    void When(std::function<bool()> ready, uint32_t delayMs) {
        clock_.Schedule(CHECK_MS, [this, ready, delayMs] {
            if (ready()) {
                clock_.Schedule(delayMs, [this] { Hold(); });
            } else {
                When(ready, delayMs);
            }
        });
    }
    void Release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

    std::atomic<bool> holding{false};
    std::atomic<uint64_t> pausedAt{0};

  private:
    void Hold() {
        pausedAt = clock_.Now();
        holding = true;
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(60), [this] { return released_; });
        holding = false;
    }

    VirtualClock& clock_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
};

// Holds the worker, which drives the virtual clock, every STEP_MS of virtual
// time until the test has had its look and calls Release(): the test sees
// the run at evenly spaced virtual moments however fast it runs in real time.
class VirtualSteps {
  public:
    static constexpr uint32_t STEP_MS = 500;

    explicit VirtualSteps(VirtualClock& clock) : clock_(clock) {}
    ~VirtualSteps() { Stop(); }

    void Start() { Next(); }
    // Waits until the worker is held at the next step; false when none
    // came within a generous real-time limit.
    bool AwaitStep() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [this] { return held_; });
    }
    void Release() {
        std::lock_guard lock(mutex_);
        held_ = false;
        changed_.notify_all();
    }
    void Stop() {
        std::lock_guard lock(mutex_);
        active_ = false;
        held_ = false;
        changed_.notify_all();
    }

  private:
    void Next() {
        clock_.Schedule(STEP_MS, [this] {
            std::unique_lock lock(mutex_);
            if (!active_) {
                return;
            }
            held_ = true;
            changed_.notify_all();
            changed_.wait_for(lock, std::chrono::seconds(60), [this] { return !held_; });
            if (active_) {
                Next();
            }
        });
    }

    VirtualClock& clock_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool active_ = true;
};

// The seconds in "... 1 min 05 s", "... 45 s".
int SecondsIn(const QString& text) {
    static const QRegularExpression pattern("(?:(\\d+) min )?(\\d+) s");
    auto match = pattern.match(text);
    if (!match.hasMatch()) {
        return -1;
    }
    return match.captured(1).toInt() * 60 + match.captured(2).toInt();
}

}  // namespace

class FirmwareUploadTest : public QObject {
    Q_OBJECT
  private slots:
    void filePathTitleIsShortenedToFortyCharacters_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QString forty = "C:\\Firmware\\Main\\Model\\Ctl_V3_1_0_5.bfu";
        forty.prepend(QString(40 - forty.size(), 'x'));
        QTest::newRow("forty characters") << forty << forty;
        QTest::newRow("backslashes")
            << "C:\\Firmware\\Release\\Devices\\Model\\Main\\Ctl_V3_1_0_5.bfu"
            << "......Devices\\Model\\Main\\Ctl_V3_1_0_5.bfu";
        QTest::newRow("slashes") << "/home/operator/firmware/release/ct1/Ctl_V3_1_0_5.bfu"
                                 << "......firmware/release/ct1/Ctl_V3_1_0_5.bfu";
        QTest::newRow("mixed") << "/opt/ostrel\\firmware/release\\devices/Ctl_V3_1_0_5.bfu"
                               << "......release\\devices/Ctl_V3_1_0_5.bfu";
        QString noSeparator(45, 'y');
        QTest::newRow("no separator") << noSeparator << "......" + noSeparator;
        QTest::newRow("short") << "Ctl.bfu"
                               << "Ctl.bfu";
    }
    void filePathTitleIsShortenedToFortyCharacters() {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QCOMPARE(QString::fromStdString(ShortenedFilePath(path.toStdString())), title);
    }

    // The file chooser starts in <program folder>/V<a>_<b> for a device
    // running a.b.c.d, and nowhere in particular otherwise.
    void fileChooserStartsInTheFolderOfTheRunningVersion_data() {
        QTest::addColumn<QString>("firmwareVersion");
        QTest::addColumn<QString>("folder");
        QTest::newRow("four numbers") << "3.1.0.5"
                                      << "V3_1";
        QTest::newRow("three numbers") << "5.2.0"
                                       << "V5_2";
        QTest::newRow("one dot") << "3.1" << QString();
        QTest::newRow("no version") << "" << QString();
    }
    void fileChooserStartsInTheFolderOfTheRunningVersion() {
        QFETCH(QString, firmwareVersion);
        QFETCH(QString, folder);
        auto settings = UpgradableSettings();
        settings.identity.FirmwareVersion = firmwareVersion.toStdString();
        UploadWorld w(settings);
        QVERIFY(w.Login());
        QCOMPARE(QString::fromStdString(w.link.FirmwareVersion), firmwareVersion);

        CFirmwareUpload dialog(w.link);
        QCOMPARE(dialog.exec(), 0);  // the operator cancels the file choice
        QVERIFY(!dialog.HasWorker());
        auto requests = w.world.prompter.FileRequests();
        QCOMPARE(requests.size(), size_t{1});
        QCOMPARE(requests[0].filter, std::string("ZELK Binary Tavrolin Files (*.bfu)|*.bfu|"));
        std::string expected = folder.isEmpty()
                                   ? std::string()
                                   : (std::filesystem::path(w.folder.path().toStdString()) /
                                      folder.toStdString() / "*.bfu")
                                         .string();
        QCOMPARE(requests[0].initialPath, expected);
        QVERIFY(w.world.prompter.Messages().empty());
    }

    void fileOfAnotherTypeIsRefusedAndTheDialogCloses() {
        UploadWorld w;
        QVERIFY(w.Login());
        w.world.prompter.QueueFile(w.folder.filePath("Ctl.txt").toStdString());
        CFirmwareUpload dialog(w.link);
        QCOMPARE(dialog.exec(), 0);
        QVERIFY(!dialog.HasWorker());
        QVERIFY(!dialog.isVisible());
        QCOMPARE(w.world.prompter.MessageTexts(),
                 std::vector<std::string>{"Unknown file type 'TXT'"});
        QCOMPARE(w.world.prompter.Messages()[0].caption, std::string(APPLICATION_TITLE));
        QCOMPARE((*w.appliance)->RequestCount(CMD_BOOT_LOADER), 0);
    }

    void chosenFileIsProgrammedToCompletion() {
        UploadWorld w;
        QVERIFY(w.Login());
        std::string image = w.Image();
        w.world.prompter.QueueFile(image);
        CFirmwareUpload dialog(w.link);
        QCOMPARE(dialog.windowTitle(), QString("Upgrade Tavrolin(tm)"));
        QVERIFY(dialog.OnInitDialog());
        QCOMPARE(dialog.FilePath(), image);
        // Names the appliance and the file as soon as the run starts.
        QCOMPARE(dialog.windowTitle(),
                 QString::fromUtf8("Upgrading 192.168.1.50 (OstrelCT1 Appliance) \u2014 "
                                   "Ctl_V5_2_0_20.bfu"));
        QCOMPARE(dialog.findChild<QGroupBox*>("filePathGroup")->title(),
                 QString::fromStdString(ShortenedFilePath(image)));
        dialog.show();

        QTRY_VERIFY_WITH_TIMEOUT(dialog.Finished, RUN_TIMEOUT_MS);
        QCOMPARE(StatusText(dialog), QString("Programming complete"));
        QCOMPARE(ButtonText(dialog), QString("OK"));
        QStringList lines = ListLines(dialog);
        QCOMPARE(lines.first(), QString("<ProgThread Started>"));
        QCOMPARE(lines.last(), QString("Programming complete"));
        QVERIFY(lines.contains("Tavrolin Valid"));
        auto* bar = dialog.findChild<QProgressBar*>("progressBar");
        QVERIFY(!bar->isHidden());
        QCOMPARE(bar->value(), 100);
        QVERIFY(dialog.windowTitle().startsWith("Upgrading 192.168.1.50"));
        QVERIFY(dialog.isVisible());  // waits for the operator's OK

        QTest::mouseClick(dialog.findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
        QVERIFY(!dialog.HasWorker());
        QVERIFY(dialog.Cancelled);
        QVERIFY(!dialog.Skipped);
        QVERIFY(w.world.prompter.MessageTexts().empty());
        // The choice is remembered: the next dialog starts in the folder the
        // file came from.
        QCOMPARE(w.world.prompter.FileRequests()[0].title, std::string("Choose a firmware file"));
        w.world.prompter.QueueFile("");
        CFirmwareUpload next(w.link);
        QCOMPARE(next.exec(), 0);
        auto requests = w.world.prompter.FileRequests();
        QCOMPARE(requests.size(), size_t{2});
        QCOMPARE(requests[1].initialPath,
                 (std::filesystem::path(w.folder.path().toStdString()) / "*.bfu").string());
        QCOMPARE((*w.appliance)->GetIdentity().FirmwareVersion, std::string(IMAGE_VERSION_TEXT));
        QCOMPARE((*w.appliance)->Flash().Read(IMAGE_ADDRESS, BIN_BLOCK_SIZE),
                 std::vector<uint8_t>(BIN_BLOCK_SIZE, 0x21));
    }

    // The bar, looked at every half second of link time through a run whose
    // stages each take a few seconds: it moves inside every stage, never goes
    // back, and the restart wait counts down.
    void weightedBarMovesInEveryStageAndNeverGoesBack() {
        auto settings = UpgradableSettings();
        settings.restartMs = 6000;
        UploadWorld w(settings);
        auto slow = [&](uint16_t command, uint32_t delayMs) {
            sim::CommandFaults faults;
            faults.replyDelayMs = delayMs;
            (*w.appliance)->SetFaults(command, faults);
        };
        slow(CMD_BOOT_LOADER, 3000);
        slow(CMD_ERASE_FLASH, 4000);
        slow(CMD_WRITE_BLOCK, 300);
        slow(CMD_VALIDATE, 2000);
        QVERIFY(w.Login());

        CFirmwareUpload dialog(w.link);
        dialog.PresetPath = w.folder.filePath("Long_V5_2_0_20.bfu").toStdString();
        WriteImageFile(dialog.PresetPath, w.world.prompter, 20);
        VirtualSteps steps(w.world.clock);
        steps.Start();
        QVERIFY(dialog.OnInitDialog());
        dialog.show();

        struct Sample {
            int stage;
            int bar;
            QString timeLeft;
        };
        std::vector<Sample> samples;
        auto* bar = dialog.findChild<QProgressBar*>("progressBar");
        auto* timeLeft = dialog.findChild<QLabel*>("timeLeftText");
        while (ButtonText(dialog) != "OK") {
            QVERIFY2(steps.AwaitStep(), "the worker stopped moving");
            dialog.OnTimer();  // the dialog's look, at this moment of the run
            samples.push_back({dialog.WorkerStage(), bar->value(), timeLeft->text()});
            steps.Release();
        }
        steps.Stop();
        QVERIFY(dialog.Finished);
        QCOMPARE(bar->value(), 100);

        for (size_t i = 1; i < samples.size(); ++i) {
            QVERIFY2(samples[i].bar >= samples[i - 1].bar,
                     qPrintable(QString("back from %1 to %2 at sample %3")
                                    .arg(samples[i - 1].bar)
                                    .arg(samples[i].bar)
                                    .arg(i)));
        }
        for (int stage :
             {STAGE_START_LOADER, STAGE_ERASE, STAGE_PROGRAM, STAGE_VALIDATE, STAGE_RESTART}) {
            std::vector<Sample> in;
            std::copy_if(samples.begin(), samples.end(), std::back_inserter(in),
                         [stage](const Sample& s) { return s.stage == stage; });
            qInfo("stage %d: %zu looks, bar %d %% to %d %%", stage, in.size(),
                  in.empty() ? -1 : in.front().bar, in.empty() ? -1 : in.back().bar);
            QVERIFY2(in.size() >= 3,
                     qPrintable(QString("stage %1 seen %2 times").arg(stage).arg(in.size())));
            QVERIFY2(
                in.back().bar > in.front().bar,
                qPrintable(
                    QString("bar stood at %1 through stage %2").arg(in.front().bar).arg(stage)));
            QVERIFY(in.back().bar < 100);
        }

        // While writing: the time left from the rate measured so far (20
        // pages at 300 ms each: a few seconds).
        bool toldWhileWriting = false;
        for (const Sample& s : samples) {
            if (s.stage == STAGE_PROGRAM && s.timeLeft.startsWith("About ")) {
                QVERIFY2(s.timeLeft.endsWith(" s left to write"), qPrintable(s.timeLeft));
                QVERIFY2(SecondsIn(s.timeLeft) >= 1 && SecondsIn(s.timeLeft) <= 6,
                         qPrintable(s.timeLeft));
                toldWhileWriting = true;
            }
        }
        QVERIFY(toldWhileWriting);
        // The restart wait counts down from the longest it may take.
        std::vector<int> countdown;
        for (const Sample& s : samples) {
            if (s.stage == STAGE_RESTART) {
                QVERIFY2(s.timeLeft.startsWith("Restarting: back within "), qPrintable(s.timeLeft));
                countdown.push_back(SecondsIn(s.timeLeft));
            }
        }
        QVERIFY(countdown.front() <= 97 && countdown.front() >= 95);
        QVERIFY(std::is_sorted(countdown.rbegin(), countdown.rend()));
        QVERIFY(countdown.back() < countdown.front());
    }

    // After the run Enter presses OK, also from the log; before, Enter does
    // nothing. "Copy log" puts every line, time-stamped, on the clipboard.
    void enterPressesTheFinalOkAndTheLogIsCopiedWhole() {
        UploadWorld w;
        QVERIFY(w.Login());
        CFirmwareUpload dialog(w.link);
        dialog.PresetPath = w.Image();
        QVERIFY(dialog.OnInitDialog());
        dialog.show();
        auto* log = dialog.findChild<QPlainTextEdit*>("messageLog");
        QVERIFY(log->isReadOnly());
        QVERIFY(log->textInteractionFlags() & Qt::TextSelectableByMouse);
        QVERIFY(log->textInteractionFlags() & Qt::TextSelectableByKeyboard);
        QTest::keyClick(&dialog, Qt::Key_Return);
        QVERIFY(dialog.isVisible());  // the run goes on
        QTRY_COMPARE_WITH_TIMEOUT(ButtonText(dialog), QString("OK"), RUN_TIMEOUT_MS);

        QApplication::clipboard()->clear();
        QTest::mouseClick(dialog.findChild<QPushButton*>("copyLogButton"), Qt::LeftButton);
        const QString copied = QApplication::clipboard()->text();
        QCOMPARE(copied, log->toPlainText());
        QCOMPARE(
            LinesOf(copied),
            (QStringList{"<ProgThread Started>", "Loading and Sorting Data...",
                         "Binary image loaded between 00010000 and 00010bff",
                         "Booting Flash Loader", "Loader Running",
                         "Erasing Flash between 00010000 and 00010bff", "Flash Erased",
                         "Programming...", "Flash Programming complete", "Validating Tavrolin...",
                         "Tavrolin Valid", "Executing new Tavrolin...", "Programming complete"}));
        // Selecting all of it by keyboard and copying gives the same.
        log->setFocus();
        QTest::keyClick(log, Qt::Key_A, Qt::ControlModifier);
        QApplication::clipboard()->clear();
        QTest::keyClick(log, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), copied);

        QVERIFY(dialog.isVisible());
        QTest::keyClick(log, Qt::Key_Return);
        QVERIFY(!dialog.isVisible());
        QVERIFY(dialog.Finished);
        QVERIFY(dialog.Cancelled);  // closed through OK, as the operator does
        QVERIFY(w.world.prompter.MessageTexts().empty());
    }

    // With AutoClose the dialog ends by itself; Finished only for a
    // completed run, Skipped for an installed version that was skipped.
    void autoCloseEndsTheDialogWhenTheWorkerFinishes_data() {
        QTest::addColumn<bool>("installedVersion");
        QTest::addColumn<bool>("failValidation");
        QTest::addColumn<bool>("finished");
        QTest::addColumn<bool>("skipped");
        QTest::newRow("complete") << false << false << true << false;
        QTest::newRow("failed") << false << true << false << false;
        QTest::newRow("skipped") << true << false << false << true;
    }
    void autoCloseEndsTheDialogWhenTheWorkerFinishes() {
        QFETCH(bool, installedVersion);
        QFETCH(bool, failValidation);
        QFETCH(bool, finished);
        QFETCH(bool, skipped);
        auto settings = UpgradableSettings();
        settings.failValidation = failValidation;
        if (installedVersion) {
            settings.identity.FirmwareVersion = IMAGE_VERSION_TEXT;
        }
        UploadWorld w(settings);
        QVERIFY(w.Login());
        CFirmwareUpload dialog(w.link);
        dialog.PresetPath = w.Image();
        dialog.AutoClose = true;
        dialog.SkipIfInstalled = true;
        // A dialog that failed to close itself is cancelled, failing the test.
        QTimer::singleShot(RUN_TIMEOUT_MS, &dialog, &CFirmwareUpload::reject);
        QCOMPARE(dialog.exec(), 0);
        QVERIFY(!dialog.Cancelled);
        QCOMPARE(dialog.Finished, finished);
        QCOMPARE(dialog.Skipped, skipped);
        QVERIFY(!dialog.HasWorker());
        QVERIFY(w.world.prompter.FileRequests().empty());
        QString closing = finished ? "Programming complete"
                                   : (skipped ? "Programming skipped" : "Programming failed");
        QCOMPARE(ListLines(dialog).last(), closing);
    }

    // A version text that looks like markup reaches the dialog's lines as
    // text: the status label never reads markup.
    void applianceTextsAreShownAsText() {
        const std::string markup = "<a href=\"file:///etc/passwd\">x</a>";
        auto settings = UpgradableSettings();
        settings.identity.FirmwareVersion = markup;
        UploadWorld w(settings);
        QVERIFY(w.Login());
        CFirmwareUpload dialog(w.link);
        dialog.PresetPath = w.Image();
        QVERIFY(dialog.OnInitDialog());
        dialog.show();
        QTRY_COMPARE_WITH_TIMEOUT(ButtonText(dialog), QString("OK"), RUN_TIMEOUT_MS);
        auto* status = dialog.findChild<QLabel*>("statusText");
        QCOMPARE(status->textFormat(), Qt::PlainText);
        QCOMPARE(dialog.findChild<QLabel*>("progressText")->textFormat(), Qt::PlainText);
        bool seen = false;
        for (const QString& line : ListLines(dialog)) {
            seen = seen || line.contains(QString::fromStdString(markup));
        }
        QVERIFY2(seen, qPrintable(ListLines(dialog).join(" | ")));
    }

    void cancelWhileErasingAsksFirst() {
        UploadWorld w;
        sim::CommandFaults silent;
        silent.ignoreFirst = 1000;
        (*w.appliance)->SetFaults(CMD_ERASE_FLASH, silent);
        CFirmwareUpload dialog(w.link);
        StartHeldRun(w, dialog, CMD_ERASE_FLASH, "Erasing Flash between 00010000 and 00010bff");
        QVERIFY(!QTest::currentTestFailed());
        // The worker gives no percentage while erasing; the bar stays in view.
        QVERIFY(!dialog.findChild<QProgressBar*>("progressBar")->isHidden());
        auto* cancel = dialog.findChild<QPushButton*>("cancelButton");

        w.world.prompter.QueueAnswer(MessageAnswer::No);
        QTest::mouseClick(cancel, Qt::LeftButton);
        QVERIFY(dialog.isVisible());
        QVERIFY(dialog.HasWorker());
        QVERIFY(!dialog.Cancelled);

        w.world.prompter.QueueAnswer(MessageAnswer::Yes);
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(!dialog.isVisible());
        QVERIFY(!dialog.HasWorker());
        QVERIFY(dialog.Cancelled);
        QVERIFY(!dialog.Finished);
        auto shown = w.world.prompter.Messages();
        QCOMPARE(shown.size(), size_t{3});
        for (size_t i = 0; i < 2; ++i) {
            QCOMPARE(shown[i].text, std::string("Are You Sure?"));
            QCOMPARE(shown[i].caption, std::string("Cancel Download"));
            QCOMPARE(shown[i].buttons, MessageButtons::YesNo);
        }
        // Then what became of the appliance.
        QCOMPARE(shown[2].text, CancelledUpgradeMessage(STAGE_ERASE, APPLIANCE_ADDRESS));
        QCOMPARE(shown[2].buttons, MessageButtons::Ok);
        // The stop request cut the erase short: one request, nothing written.
        QCOMPARE((*w.appliance)->RequestCount(CMD_ERASE_FLASH), 1);
        QCOMPARE((*w.appliance)->RequestCount(CMD_WRITE_BLOCK), 0);
    }

    // Cancel in the middle of each stage's longest wait, against an
    // appliance that has stopped answering that stage (and loses a tenth of
    // its other flash replies): the dialog says "Cancelling…" at once with
    // Cancel disabled, and the operator is told the appliance's likely state
    // once the worker has ended.
    void cancelInEveryStageTellsTheApplianceState_data() {
        QTest::addColumn<int>("stage");
        QTest::addColumn<int>("silentCommand");
        QTest::addColumn<int>("waitedMs");  // how far into the wait Cancel comes
        QTest::newRow("loader start") << STAGE_START_LOADER << int{CMD_BOOT_LOADER} << 2500;
        QTest::newRow("erase") << STAGE_ERASE << int{CMD_ERASE_FLASH} << 30000;
        QTest::newRow("writing") << STAGE_PROGRAM << int{CMD_WRITE_BLOCK} << 2500;
        QTest::newRow("validation") << STAGE_VALIDATE << int{CMD_VALIDATE} << 7000;
        QTest::newRow("restart wait") << STAGE_RESTART << int{CMD_RESTART} << 30000;
    }
    void cancelInEveryStageTellsTheApplianceState() {
        QFETCH(int, stage);
        QFETCH(int, silentCommand);
        QFETCH(int, waitedMs);
        auto settings = UpgradableSettings();
        // In the restart stage the appliance acknowledges the restart and
        // stays silent for two minutes.
        settings.restartMs = 120000;
        UploadWorld w(settings);
        const auto command = static_cast<uint16_t>(silentCommand);
        sim::CommandFaults lossy;
        lossy.replyLoss = 0.1;
        (*w.appliance)->SetFaults(CMD_ERASE_FLASH, lossy);
        (*w.appliance)->SetFaults(CMD_WRITE_BLOCK, lossy);
        if (command != CMD_RESTART) {
            sim::CommandFaults silent;
            silent.ignoreFirst = 1000000;
            (*w.appliance)->SetFaults(command, silent);
        }
        QVERIFY(w.Login());
        CFirmwareUpload dialog(w.link);
        dialog.PresetPath = w.Image();
        WaitPause pause(w.world.clock);
        auto& appliance = w.appliance->Model();
        pause.When([&appliance, command] { return appliance.RequestCount(command) >= 1; },
                   static_cast<uint32_t>(waitedMs));
        QVERIFY(dialog.OnInitDialog());
        dialog.show();
        QTRY_VERIFY_WITH_TIMEOUT(pause.holding.load(), RUN_TIMEOUT_MS);

        // What the dialog shows while the worker is still held, looked at
        // from within the dialog's wait for the worker.
        auto* cancel = dialog.findChild<QPushButton*>("cancelButton");
        QString shownWhileStopping;
        bool cancelEnabledWhileStopping = true;
        std::function<void()> look = [&] {
            if (!dialog.IsCancelling()) {
                QTimer::singleShot(1, &dialog, look);
                return;
            }
            shownWhileStopping = StatusText(dialog);
            cancelEnabledWhileStopping = cancel->isEnabled();
            pause.Release();
        };
        QTimer::singleShot(0, &dialog, look);
        w.world.prompter.QueueAnswer(MessageAnswer::Yes);
        QElapsedTimer realTime;
        realTime.start();
        QTest::mouseClick(cancel, Qt::LeftButton);
        const qint64 realMs = realTime.elapsed();
        const uint64_t virtualMs = w.world.clock.Now() - pause.pausedAt.load();

        QVERIFY(!dialog.isVisible());
        QVERIFY(!dialog.HasWorker());
        QVERIFY(dialog.Cancelled);
        QCOMPARE(shownWhileStopping, QString::fromUtf8("Cancelling\u2026"));
        QVERIFY(!cancelEnabledWhileStopping);
        qInfo(
            "cancel in %s: %llu ms of link time, %lld ms real time from the click to the "
            "closed dialog",
            QTest::currentDataTag(), static_cast<unsigned long long>(virtualMs),
            static_cast<long long>(realMs));
        // The stop takes effect within a second of link time in every stage.
        QVERIFY2(virtualMs <= 1000, qPrintable(QString("%1 ms").arg(virtualMs)));

        auto shown = w.world.prompter.Messages();
        QVERIFY(!shown.empty());
        QCOMPARE(shown.back().caption, std::string(CANCELLED_UPGRADE_CAPTION));
        QCOMPARE(shown.back().text, CancelledUpgradeMessage(stage, APPLIANCE_ADDRESS));
        // Asked first only while nothing irreversible has been left behind.
        QCOMPARE(shown.front().text == "Are You Sure?", stage <= STAGE_PROGRAM);
    }

    void cancelAfterValidationClosesWithoutAsking() {
        UploadWorld w;
        CFirmwareUpload dialog(w.link);
        StartHeldRun(w, dialog, CMD_RESTART, "Executing new Tavrolin...");
        QVERIFY(!QTest::currentTestFailed());
        QTest::mouseClick(dialog.findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
        QVERIFY(dialog.Cancelled);
        QVERIFY(!dialog.Finished);
        // No question, only what became of the appliance.
        QCOMPARE(w.world.prompter.MessageTexts(), std::vector<std::string>{CancelledUpgradeMessage(
                                                      STAGE_RESTART, APPLIANCE_ADDRESS)});
        QVERIFY(ListLines(dialog).contains("Tavrolin Valid"));
    }
};

OSTREL_QT_TEST(FirmwareUploadTest)
#include "FirmwareUploadTest.moc"
