#include "ui/FirmwareUpload.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QEventLoop>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cctype>

#include "app/FirmwareTrust.h"
#include "app/UpgradeRecord.h"
#include "app/UpgradeRun.h"
#include "link/ModelName.h"
#include "link/ZelkManager.h"
#include "ui/OperatorSettings.h"
#include "ui/RememberedChoices.h"
#include "ui/WindowHistory.h"
#include "ui/WindowTrust.h"

namespace ostrel {

namespace {

constexpr size_t TITLE_PATH_LIMIT = 40;
constexpr const char* TITLE_PATH_PREFIX = "......";
constexpr const char* BFU_FILE_FILTER = "ZELK Binary Tavrolin Files (*.bfu)|*.bfu|";
constexpr const char* FIRMWARE_FILE_TITLE = "Choose a firmware file";

// How often StopWorker looks whether the worker's thread has ended.
constexpr int STOP_LOOK_INTERVAL_MS = 50;

// Shown while a cancelled run is being stopped.
const char* const CANCELLING_TEXT = "Cancelling\u2026";

constexpr const char* RECOVER_BEFORE_RESTART =
    " Upgrade it again to recover before you restart it or switch it off.";

// Waits until the worker's thread has ended.
//
// The wait does not sleep on the link's clock: the worker drives that clock
// while it runs, and a virtual clock (tests) must have one driver at a time.
// Nor does it simply join the thread: the worker's message boxes are shown on
// the GUI thread, which must stay free to show them. So the GUI thread waits
// in a nested event loop on real time that leaves out user input (as the
// clock's own sleep does), keeps painting and delivers those boxes, and looks
// at the flag every STOP_LOOK_INTERVAL_MS.
void WaitForWorkerEnd(const app::UpgradeRun& run) {
    if (!run.WorkerRunning()) {
        return;
    }
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (!run.WorkerRunning()) {
            loop.quit();
        }
    });
    look.start(STOP_LOOK_INTERVAL_MS);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace

std::string ShortenedFilePath(const std::string& path) {
    std::string text = path;
    std::string prefix;
    while (text.size() > TITLE_PATH_LIMIT) {
        prefix = TITLE_PATH_PREFIX;
        auto separator = text.find_first_of("/\\");
        if (separator == std::string::npos) {
            break;
        }
        text.erase(0, separator + 1);
    }
    return prefix + text;
}

std::string InitialFirmwarePath(const std::string& firmwareVersion,
                                const std::filesystem::path& programFolder) {
    auto first = firmwareVersion.find('.');
    if (first == std::string::npos) {
        return {};
    }
    auto second = firmwareVersion.find('.', first + 1);
    if (second == std::string::npos) {
        return {};
    }
    std::string major = firmwareVersion.substr(0, second);
    std::replace(major.begin(), major.end(), '.', '_');
    return (programFolder / ("V" + major) / "*.bfu").string();
}

std::string CancelledUpgradeMessage(int stage, const std::string& address) {
    const std::string device = "the device at " + address;
    switch (stage) {
        case STAGE_START:
        case STAGE_LOADING:
            return "The upgrade was cancelled before anything was sent to " + device +
                   ".\n\nThe device is unchanged.";
        case STAGE_START_LOADER:
            return "The upgrade was cancelled while the flash loader was being started on " +
                   device +
                   ".\n\nNothing has been erased or written, but the device may be left in its "
                   "flash loader. If it does not work as before, upgrade it again to recover.";
        case STAGE_ERASE:
            return "The upgrade was cancelled while the flash of " + device +
                   " was being erased.\n\nThe device is probably left without working firmware, "
                   "in its flash loader." +
                   RECOVER_BEFORE_RESTART;
        case STAGE_PROGRAM:
            return "The upgrade was cancelled while the new firmware was being written to " +
                   device +
                   ".\n\nThe firmware is only partly written and the device is probably left in "
                   "its flash loader." +
                   RECOVER_BEFORE_RESTART;
        case STAGE_VALIDATE:
            return "The upgrade was cancelled while " + device +
                   " was validating the new firmware.\n\nThe firmware has been written but may "
                   "not have been accepted, and the device is probably still in its flash "
                   "loader. Upgrade it again to recover.";
        case STAGE_RESTART:
            return "The upgrade was cancelled while " + device +
                   " was restarting into the new firmware.\n\nThe new firmware has been written "
                   "and validated. The device should be back with it within about 90 seconds; "
                   "then select a page to connect to it again.";
        default:
            return "The upgrade of " + device +
                   " was cancelled.\n\nThe device may be left in its flash loader; upgrade it "
                   "again to recover.";
    }
}

std::string UpgradeTitle(const std::string& address, const std::string& model,
                         const std::string& filePath) {
    const std::string shortModel = ShortModelName(model);
    std::string title = "Upgrading " + address;
    if (!shortModel.empty()) {
        title += " (" + shortModel + ")";
    }
    return title + " \u2014 " + std::filesystem::path(filePath).filename().string();
}

bool RunUpgradeDialog(CZelkManager& link, bool autoRestart, QWidget* parent,
                      std::function<void()> beforeVersionWait) {
    CFirmwareUpload dialog(link, parent);
    dialog.AutoRestart = autoRestart;
    dialog.KeepRecord = true;
    dialog.BeforeVersionWait = std::move(beforeVersionWait);
    dialog.exec();
    return dialog.Finished;
}

CFirmwareUpload::CFirmwareUpload(CZelkManager& link, QWidget* parent)
    : QDialog(parent), link_(link), timer_(new QTimer(this)) {
    setObjectName("firmwareUploadDialog");
    setWindowTitle("Upgrade Tavrolin(tm)");
    BuildControls();
    timer_->setInterval(TIMER_INTERVAL_MS);
    connect(timer_, &QTimer::timeout, this, &CFirmwareUpload::OnTimer);
    connect(cancelButton_, &QPushButton::clicked, this, &CFirmwareUpload::OnCancel);
}

CFirmwareUpload::~CFirmwareUpload() {
    StopWorker();
}

void CFirmwareUpload::BuildControls() {
    fileGroup_ = new QGroupBox("Status", this);  // 1059
    fileGroup_->setObjectName("filePathGroup");
    statusText_ = new QLabel(fileGroup_);  // 1002
    statusText_->setObjectName("statusText");
    // The worker's lines carry the appliance's and the file's texts: shown as
    // they are, never as markup.
    statusText_->setTextFormat(Qt::PlainText);
    statusText_->setAlignment(Qt::AlignCenter);
    progressText_ = new QLabel(fileGroup_);  // 1003
    progressText_->setObjectName("progressText");
    progressText_->setTextFormat(Qt::PlainText);
    progressText_->setAlignment(Qt::AlignCenter);
    progressBar_ = new QProgressBar(fileGroup_);  // 1001
    progressBar_->setObjectName("progressBar");
    progressBar_->setRange(0, 100);
    progressBar_->hide();
    timeLeftText_ = new QLabel(fileGroup_);
    timeLeftText_->setObjectName("timeLeftText");
    timeLeftText_->setTextFormat(Qt::PlainText);
    timeLeftText_->setAlignment(Qt::AlignCenter);
    // Every worker message with the time it arrived; read-only, but the
    // operator may select and copy any part of it.
    messageLog_ = new QPlainTextEdit(fileGroup_);  // 1011
    messageLog_->setObjectName("messageLog");
    messageLog_->setReadOnly(true);
    messageLog_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    messageLog_->setLineWrapMode(QPlainTextEdit::NoWrap);
    messageLog_->setMinimumHeight(140);

    trustText_ = new QLabel(fileGroup_);
    trustText_->setObjectName("trustText");
    trustText_->setTextFormat(Qt::PlainText);
    trustText_->setAlignment(Qt::AlignCenter);
    trustText_->setWordWrap(true);
    trustText_->hide();

    auto* groupLayout = new QVBoxLayout(fileGroup_);
    groupLayout->addWidget(trustText_);
    groupLayout->addWidget(statusText_);
    groupLayout->addWidget(progressText_);
    groupLayout->addWidget(progressBar_);
    groupLayout->addWidget(timeLeftText_);
    groupLayout->addWidget(messageLog_, 1);

    // 1020, 1022, 1024: never shown and without effect.
    auto* debugCheck = new QCheckBox("Debug", this);
    debugCheck->setObjectName("debugCheck");
    debugCheck->hide();
    auto* pauseCheck = new QCheckBox("Pause", this);
    pauseCheck->setObjectName("pauseCheck");
    pauseCheck->hide();
    auto* nextButton = new QPushButton("Next", this);
    nextButton->setObjectName("nextButton");
    nextButton->hide();

    copyLogButton_ = new QPushButton("Copy log", this);
    copyLogButton_->setObjectName("copyLogButton");
    copyLogButton_->setAutoDefault(false);
    connect(copyLogButton_, &QPushButton::clicked, this, &CFirmwareUpload::CopyLog);

    cancelButton_ = new QPushButton("Cancel", this);  // 2
    cancelButton_->setObjectName("cancelButton");
    // Enter does not end the run; only Cancel, Escape and the close box do.
    // Once the run is over the button reads "OK" and Enter presses it.
    cancelButton_->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(debugCheck);
    buttons->addWidget(pauseCheck);
    buttons->addWidget(nextButton);
    buttons->addWidget(copyLogButton_);
    buttons->addStretch();
    buttons->addWidget(cancelButton_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(fileGroup_);
    layout->addLayout(buttons);
    resize(560, 420);
}

int CFirmwareUpload::exec() {
    if (!started_ && !OnInitDialog()) {
        setResult(0);
        return 0;
    }
    if (isWindow()) {
        return QDialog::exec();
    }
    // Inside another window: that window stays in view and takes the
    // operator's input; this loop ends when the dialog is done.
    if (!closed_) {
        QEventLoop loop;
        connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
        show();
        loop.exec();
    }
    return result();
}

bool CFirmwareUpload::OnInitDialog() {
    if (started_) {
        return run_ != nullptr;
    }
    started_ = true;
    filePath_ = PresetPath.empty() ? ChooseFirmwareFile() : PresetPath;
    if (filePath_.empty()) {
        return false;
    }
    fileGroup_->setTitle(QString::fromStdString(ShortenedFilePath(filePath_)));
    setWindowTitle(
        QString::fromStdString(UpgradeTitle(link_.DeviceAddress(), link_.ModelName, filePath_)));
    progress_ = UpgradeProgress(AutoRestart);
    std::shared_ptr<const std::string> bytes = PresetBytes;
    if (!bytes && !CheckTrust(bytes)) {
        return false;
    }
    if (KeepRecord) {
        if (!firmware_) {
            firmware_ = std::make_unique<app::VerifiedFirmware>();
            firmware_->Path = filePath_;
            firmware_->Bytes = bytes;
            if (bytes) {
                firmware_->Check = app::CheckFirmwareBytes(*bytes);
            }
        }
        record_ = std::make_unique<app::RecordedUpgrade>(link_, link_.DeviceAddress(), *firmware_,
                                                         WindowHistoryPath());
        record_->ReadBefore();
    }

    app::UpgradeOptions options;
    options.FilePath = filePath_;
    options.FileBytes = bytes;
    options.SkipIfInstalled = SkipIfInstalled;
    options.Restart = AutoRestart;
    app::UpgradeObserver observer;
    observer.OnLine = [this](const std::string& line, bool marker) {
        ShowStatusLine(line, marker);
    };
    run_ = std::make_unique<app::UpgradeRun>(link_, options, observer);
    if (!run_->Start()) {
        // No thread could be made: nothing runs, the dialog is not shown.
        run_.reset();
        return false;
    }
    progress_.Observe(STAGE_START, -1, link_.GetClock().Tick());
    progressBar_->setValue(0);
    progressBar_->show();
    timer_->start();
    return true;
}

bool CFirmwareUpload::CheckTrust(std::shared_ptr<const std::string>& bytes) {
    const app::TrustedKeySet keys = app::LoadTrustedKeys(WindowTrustedKeyFolders());
    firmware_ =
        std::make_unique<app::VerifiedFirmware>(app::LoadVerifiedFirmware(filePath_, keys, false));
    app::VerifiedFirmware& firmware = *firmware_;
    // A file that does not load fails in the engine with its usual message;
    // once keys are trusted, on the bytes read here.
    if (!firmware.Check.Usable) {
        bytes = keys.Empty() ? nullptr : firmware.Bytes;
        return true;
    }
    if (!firmware.TrustAllows()) {
        if (link_.GetPrompter().AskWithDefault(app::TrustOverrideQuestion(firmware.Trust),
                                               UNTRUSTED_FIRMWARE_CAPTION, MessageButtons::YesNo,
                                               MessageIcon::Warning,
                                               MessageAnswer::No) != MessageAnswer::Yes) {
            return false;
        }
        firmware.Overridden = true;
    }
    std::string text = firmware.TrustNote();
    for (const std::string& warning : keys.Warnings) {
        text += "\n" + warning;
    }
    trustText_->setText(QString::fromStdString(text));
    trustText_->show();
    bytes = firmware.Bytes;
    return true;
}

std::string CFirmwareUpload::ChooseFirmwareFile() {
    OpenFileRequest request;
    request.title = FIRMWARE_FILE_TITLE;
    request.filter = BFU_FILE_FILTER;
    // The folder the operator last took a firmware file from, while it
    // exists; else the folder of the version the appliance runs.
    const std::string remembered = RememberedFolder(settings_key::FIRMWARE_FOLDER);
    request.initialPath = remembered.empty()
                              ? InitialFirmwarePath(link_.FirmwareVersion, link_.ProgramFolder)
                              : (std::filesystem::path(remembered) / "*.bfu").string();
    Prompter& prompter = link_.GetPrompter();
    std::string path = prompter.ChooseOpenFile(request);
    if (path.empty()) {
        return {};
    }
    auto dot = path.rfind('.');
    std::string type = dot == std::string::npos ? path : path.substr(dot + 1);
    std::transform(type.begin(), type.end(), type.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (type != "BFU") {
        prompter.Tell("Unknown file type '" + type + "'");
        return {};
    }
    RememberFolderOf(settings_key::FIRMWARE_FOLDER, path);
    return path;
}

void CFirmwareUpload::ShowStatusLine(const std::string& line, bool marker) {
    // The newest line stays in view, unless the operator has scrolled up to
    // read or select an earlier one.
    QScrollBar* scroll = messageLog_->verticalScrollBar();
    const bool following = scroll->value() == scroll->maximum();
    messageLog_->appendPlainText(QTime::currentTime().toString("hh:mm:ss") + "  " +
                                 QString::fromStdString(line));
    if (following) {
        scroll->setValue(scroll->maximum());
    }
    if (!marker) {
        statusText_->setText(QString::fromStdString(line));
    }
}

void CFirmwareUpload::OnTimer() {
    if (!run_) {
        return;
    }
    // One look; it never waits for the worker.
    const bool goesOn = run_->Poll();
    ShowProgress();
    if (goesOn) {
        return;
    }
    if (run_->Outcome().Result == app::UpgradeResult::Complete) {
        Finished = true;
    }
    timer_->stop();
    RecordRun();
    if (AutoClose) {
        done(0);
    } else {
        cancelButton_->setText("OK");
        // Enter now presses OK, wherever the focus is in the dialog.
        cancelButton_->setAutoDefault(true);
        cancelButton_->setDefault(true);
        cancelButton_->setFocus();
    }
}

void CFirmwareUpload::RecordRun() {
    if (!record_ || recorded_ || !run_) {
        return;
    }
    recorded_ = true;
    // The version check talks on the link: the worker's thread ends first.
    WaitForWorkerEnd(*run_);
    run_->Stop();
    const app::UpgradeOutcome& outcome = run_->Outcome();
    if (outcome.Result == app::UpgradeResult::Complete && AutoRestart) {
        statusText_->setText(QString::fromStdString(
            "Waiting up to " + std::to_string(app::AFTER_UPGRADE_WAIT_MS / 1000) +
            " seconds for the appliance to answer after its restart"));
        statusText_->repaint();
        if (BeforeVersionWait) {
            BeforeVersionWait();
        }
    }
    record_->Finish(outcome, AutoRestart);
    const std::string text = record_->ConfirmationText();
    if (!text.empty()) {
        ShowStatusLine(text, false);
    }
    VersionFailed = record_->Confirmation().Failed();
    WarnIfNotRecorded(link_.GetPrompter(), record_->HistoryWarning());
}

// The bar and the time left, from one look at the worker's stage and
// percentage on the link's clock.
void CFirmwareUpload::ShowProgress() {
    progress_.Observe(run_->Stage(), run_->Percent(), link_.GetClock().Tick());
    progressBar_->setValue(progress_.Percent());
    timeLeftText_->setText(QString::fromStdString(progress_.TimeLeftText()));
}

int CFirmwareUpload::WorkerStage() const {
    return run_ ? run_->Stage() : -1;
}

QString CFirmwareUpload::LogText() const {
    return messageLog_->toPlainText();
}

void CFirmwareUpload::CopyLog() {
    QApplication::clipboard()->setText(LogText());
}

void CFirmwareUpload::ShowAsRecord() {
    cancelButton_->hide();
    show();
}

void CFirmwareUpload::OnCancel() {
    if (cancelling_) {
        return;  // already stopping: Escape or the close box again
    }
    if (run_ && run_->Stage() <= STAGE_PROGRAM) {
        if (link_.GetPrompter().ShowMessage("Are You Sure?", "Cancel Download",
                                            MessageButtons::YesNo,
                                            MessageIcon::None) != MessageAnswer::Yes) {
            return;
        }
    }
    // The run may have ended while the question was shown.
    const bool running = run_ && run_->Stage() < STAGE_COMPLETE;
    if (running) {
        ShowCancelling();
    }
    // The stage the worker stopped in tells how far the upgrade got.
    int stoppedIn = STAGE_COMPLETE;
    if (run_) {
        Skipped = run_->AlreadyInstalled();
        run_->RequestStop();
        WaitForWorkerEnd(*run_);
        stoppedIn = run_->Stage();
        run_->Poll();  // the lines that came meanwhile
        RecordRun();
    }
    Cancelled = true;
    done(QDialog::Rejected);
    cancelling_ = false;
    if (running && stoppedIn < STAGE_COMPLETE) {
        link_.GetPrompter().ShowMessage(CancelledUpgradeMessage(stoppedIn, link_.DeviceAddress()),
                                        CANCELLED_UPGRADE_CAPTION, MessageButtons::Ok,
                                        MessageIcon::Warning);
    }
}

// Says at once that the stop has been asked for; the worker may take a moment
// to leave the wait it is in. Nothing in the dialog can be pressed meanwhile.
void CFirmwareUpload::ShowCancelling() {
    cancelling_ = true;
    timer_->stop();
    cancelButton_->setEnabled(false);
    statusText_->setText(QString::fromUtf8(CANCELLING_TEXT));
    statusText_->repaint();
}

void CFirmwareUpload::StopWorker() {
    if (!run_) {
        return;
    }
    Skipped = run_->AlreadyInstalled();
    run_->RequestStop();
    // Forget the run (the timer no longer looks at it), then wait for its
    // thread to end before the object goes.
    std::unique_ptr<app::UpgradeRun> stopping = std::move(run_);
    WaitForWorkerEnd(*stopping);
    stopping->Stop();
}

void CFirmwareUpload::reject() {
    // A run kept in view inside another window (ShowAsRecord) has nothing
    // left to cancel: Escape there is meant for that window.
    if (closed_ && !isWindow()) {
        if (auto* outer = qobject_cast<QDialog*>(window())) {
            outer->reject();
        }
        return;
    }
    OnCancel();
}

void CFirmwareUpload::done(int result) {
    // Every way out of the dialog ends the worker first.
    timer_->stop();
    StopWorker();
    closed_ = true;
    QDialog::done(result);
}

}  // namespace ostrel
