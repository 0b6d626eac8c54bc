#include "ui/FirmwareUpload.h"

#include <QCheckBox>
#include <QEventLoop>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cctype>
#include <system_error>

#include "link/ZelkManager.h"
#include "programming/ProgThread.h"

namespace ostrel {

namespace {

constexpr size_t TITLE_PATH_LIMIT = 40;
constexpr const char* TITLE_PATH_PREFIX = "......";
constexpr const char* BFU_FILE_FILTER = "ZELK Binary Tavrolin Files (*.bfu)|*.bfu|";

// How often StopWorker looks whether the worker's thread has ended.
constexpr int STOP_LOOK_INTERVAL_MS = 50;

// Shown while a cancelled run is being stopped.
const char* const CANCELLING_TEXT = "Cancelling\u2026";

constexpr const char* RECOVER_BEFORE_RESTART =
    " Upgrade it again to recover before you restart it or switch it off.";

// Waits until the worker has cleared its running flag.
//
// The wait does not sleep on the link's clock: the worker drives that clock
// while it runs, and a virtual clock (tests) must have one driver at a time.
// Nor does it simply join the thread: the worker's message boxes are shown on
// the GUI thread, which must stay free to show them. So the GUI thread waits
// in a nested event loop on real time that leaves out user input (as the
// clock's own sleep does), keeps painting and delivers those boxes, and looks
// at the flag every STOP_LOOK_INTERVAL_MS.
void WaitForWorkerEnd(const std::atomic<int>& running) {
    if (running.load() == 0) {
        return;
    }
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (running.load() == 0) {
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

int RunUpgradeDialog(CZelkManager& link, bool autoRestart, QWidget* parent) {
    CFirmwareUpload dialog(link, parent);
    dialog.AutoRestart = autoRestart;
    return dialog.exec();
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
    messageList_ = new QListWidget(fileGroup_);  // 1011
    messageList_->setObjectName("messageList");
    messageList_->setSelectionMode(QAbstractItemView::NoSelection);
    messageList_->setSortingEnabled(false);

    auto* groupLayout = new QVBoxLayout(fileGroup_);
    groupLayout->addWidget(statusText_);
    groupLayout->addWidget(progressText_);
    groupLayout->addWidget(progressBar_);
    groupLayout->addWidget(messageList_);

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

    cancelButton_ = new QPushButton("Cancel", this);  // 2
    cancelButton_->setObjectName("cancelButton");
    // Enter does not end the run; only Cancel, Escape and the close box do.
    cancelButton_->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(debugCheck);
    buttons->addWidget(pauseCheck);
    buttons->addWidget(nextButton);
    buttons->addStretch();
    buttons->addWidget(cancelButton_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(fileGroup_);
    layout->addLayout(buttons);
    resize(460, 340);
}

int CFirmwareUpload::exec() {
    if (!started_ && !OnInitDialog()) {
        setResult(0);
        return 0;
    }
    return QDialog::exec();
}

bool CFirmwareUpload::OnInitDialog() {
    if (started_) {
        return worker_ != nullptr;
    }
    started_ = true;
    filePath_ = PresetPath.empty() ? ChooseFirmwareFile() : PresetPath;
    if (filePath_.empty()) {
        return false;
    }
    fileGroup_->setTitle(QString::fromStdString(ShortenedFilePath(filePath_)));

    workerRunning_.store(1);
    worker_ = std::make_unique<CProgThread>(link_);
    worker_->FilePath = filePath_;
    worker_->RunningFlag = &workerRunning_;
    worker_->SkipIfInstalled = SkipIfInstalled ? 1 : 0;
    worker_->NoRestart = AutoRestart ? 0 : 1;
    try {
        worker_->Start();
    } catch (const std::system_error&) {
        // No thread could be made: nothing runs, the dialog is not shown.
        worker_.reset();
        workerRunning_.store(0);
        return false;
    }
    progressBar_->setValue(0);
    progressBar_->show();
    timer_->start();
    return true;
}

std::string CFirmwareUpload::ChooseFirmwareFile() {
    OpenFileRequest request;
    request.filter = BFU_FILE_FILTER;
    request.initialPath = InitialFirmwarePath(link_.FirmwareVersion, link_.ProgramFolder);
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
    return path;
}

void CFirmwareUpload::TakeStatusLines() {
    std::string line;
    while (worker_->GetStatusLine(line)) {
        ++linesTaken_;
        messageList_->addItem(QString::fromStdString(line));
        messageList_->setCurrentRow(messageList_->count() - 1);
        messageList_->scrollToBottom();
        // Lines starting with "<" are the worker's internal markers.
        if (line.empty() || line[0] != '<') {
            statusText_->setText(QString::fromStdString(line));
        }
    }
}

void CFirmwareUpload::OnTimer() {
    if (!worker_) {
        return;
    }
    TakeStatusLines();
    // The worker empties its progress text once, right after queuing its
    // first line; once a later line has come through the queue's lock the
    // text is settled and may be read.
    if (linesTaken_ >= 2) {
        progressText_->setText(QString::fromStdString(worker_->ProgressText));
    }
    int percent = worker_->Percent.load();
    if (percent < 0) {
        progressBar_->hide();
    } else {
        progressBar_->show();
        progressBar_->setValue(percent);
        setWindowTitle(
            QString::asprintf("%s %d%% complete", worker_->CaptionText.c_str(), percent));
        update();
    }
    int stage = worker_->Stage.load();
    if (stage < STAGE_COMPLETE) {
        return;
    }
    TakeStatusLines();
    if (stage == STAGE_COMPLETE) {
        Finished = true;
    }
    timer_->stop();
    if (AutoClose) {
        done(0);
    } else {
        cancelButton_->setText("OK");
    }
}

void CFirmwareUpload::OnCancel() {
    if (cancelling_) {
        return;  // already stopping: Escape or the close box again
    }
    if (worker_ && worker_->Stage.load() <= STAGE_PROGRAM) {
        if (link_.GetPrompter().ShowMessage("Are You Sure?", "Cancel Download",
                                            MessageButtons::YesNo,
                                            MessageIcon::None) != MessageAnswer::Yes) {
            return;
        }
    }
    // The run may have ended while the question was shown.
    const bool running = worker_ && worker_->Stage.load() < STAGE_COMPLETE;
    if (running) {
        ShowCancelling();
    }
    // The stage the worker stopped in tells how far the upgrade got.
    CProgThread* worker = worker_.get();
    int stoppedIn = STAGE_COMPLETE;
    if (worker != nullptr) {
        Skipped = worker->AlreadyInstalled.load() != 0;
        worker->RequestStop();
        WaitForWorkerEnd(workerRunning_);
        stoppedIn = worker->Stage.load();
        TakeStatusLines();
    }
    Cancelled = true;
    done(QDialog::Rejected);
    cancelling_ = false;
    if (running && stoppedIn < STAGE_COMPLETE) {
        link_.GetPrompter().ShowMessage(CancelledUpgradeMessage(stoppedIn, link_.DeviceAddress),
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
    if (!worker_) {
        return;
    }
    Skipped = worker_->AlreadyInstalled.load() != 0;
    worker_->RequestStop();
    // Forget the worker (the timer no longer looks at it), then wait for its
    // thread to end before the object goes.
    std::unique_ptr<CProgThread> stopping = std::move(worker_);
    WaitForWorkerEnd(workerRunning_);
    stopping->Join();
}

void CFirmwareUpload::reject() {
    OnCancel();
}

void CFirmwareUpload::done(int result) {
    // Every way out of the dialog ends the worker first.
    timer_->stop();
    StopWorker();
    QDialog::done(result);
}

}  // namespace ostrel
