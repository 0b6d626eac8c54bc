#include "ui/BatchProgDlg.h"
#include "ui/ReadOnlyEdit.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "link/ZelkManager.h"
#include "ui/FirmwareUpload.h"
#include "ui/OperatorSettings.h"
#include "ui/RememberedChoices.h"
#include "ui/WindowTrust.h"

namespace ostrel {

namespace {

QLineEdit* MakeCounter(QWidget* parent, const char* name) {
    auto* edit = MakeReadOnlyEdit(parent, name);
    edit->setMaximumWidth(80);
    return edit;
}

}  // namespace

std::string ChooseBatchScript(CZelkManager& link) {
    OpenFileRequest request;
    request.title = "Choose a batch script";
    request.filter = "Batch program script file (*.txt)|*.txt|";
    request.defaultExtension = "txt";
    // The folder the operator last took a script from, while it exists;
    // else the program's folder.
    const std::string remembered = RememberedFolder(settings_key::SCRIPT_FOLDER);
    const std::filesystem::path folder =
        remembered.empty() ? link.ProgramFolder : std::filesystem::path(remembered);
    request.initialPath = (folder / "*.txt").string();
    std::string path = link.GetPrompter().ChooseOpenFile(request);
    if (!path.empty()) {
        RememberFolderOf(settings_key::SCRIPT_FOLDER, path);
    }
    return path;
}

int RunBatchProgramming(CZelkManager& link, const std::string& scriptPath, int skipIfInstalled,
                        std::function<void()> onLineStart, const app::BatchGuard& guard) {
    CBatchProgDlg dialog(link);
    dialog.Guard = guard;
    dialog.OnLineStart = std::move(onLineStart);
    // The firmware folders and BatchLog.txt are beside the script, as with
    // the command line: the script is first looked for in the program's
    // folder, and an installed program's folder is a system one that the
    // operator neither fills nor may write to.
    dialog.FirmwareFolder = std::filesystem::absolute(scriptPath).parent_path();
    dialog.ScriptPath = scriptPath;
    dialog.SkipIfInstalled = skipIfInstalled;
    return dialog.exec();
}

CBatchProgDlg::CBatchProgDlg(CZelkManager& link, QWidget* parent)
    : QDialog(parent), Link(&link), timer_(new QTimer(this)) {
    setObjectName("batchProgDialog");
    setWindowTitle("Ostrel Series Firmware Update");
    timer_->setInterval(TIMER_INTERVAL_MS);
    connect(timer_, &QTimer::timeout, this, &CBatchProgDlg::ProcessNextLine);
    BuildControls();
}

CBatchProgDlg::~CBatchProgDlg() = default;

void CBatchProgDlg::BuildControls() {
    successEdit_ = MakeCounter(this, "successCountEdit");  // 1043
    failedEdit_ = MakeCounter(this, "failedCountEdit");    // 1076
    skippedEdit_ = MakeCounter(this, "skippedCountEdit");  // 1077

    skipCheck_ = new QCheckBox("Skip if firmware already installed", this);  // 1064
    skipCheck_->setObjectName("skipInstalledCheck");
    // Shows the Connect page's choice; it cannot be changed here.
    skipCheck_->setEnabled(false);
    // So do the guard's two fields.
    canaryEdit_ = MakeCounter(this, "canaryCountEdit");
    failureLimitEdit_ = MakeCounter(this, "failureLimitEdit");

    logList_ = new QListWidget(this);  // 1011
    logList_->setObjectName("batchLogList");

    cancelButton_ = new QPushButton("Cancel", this);  // 2
    cancelButton_->setObjectName("cancelButton");
    // A stray Enter must not cancel an upgrade; once the batch has ended it
    // presses "OK".
    cancelButton_->setAutoDefault(false);
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);

    logPathEdit_ = MakeReadOnlyEdit(this, "logPathEdit");
    logPathEdit_->setText(QString::fromStdString(LogPath().string()));
    logPathEdit_->setCursorPosition(0);
    auto* openLogButton = new QPushButton("Open log", this);
    openLogButton->setObjectName("openLogButton");
    openLogButton->setAutoDefault(false);
    connect(openLogButton, &QPushButton::clicked, this, &CBatchProgDlg::OpenLog);

    unitGroup_ = new QGroupBox("Current unit", this);
    unitGroup_->setObjectName("currentUnitGroup");
    idleUnitText_ = new QLabel("No appliance is being upgraded.", unitGroup_);
    idleUnitText_->setObjectName("idleUnitText");
    idleUnitText_->setAlignment(Qt::AlignCenter);
    unitLayout_ = new QVBoxLayout(unitGroup_);
    unitLayout_->setContentsMargins(0, 0, 0, 0);
    unitLayout_->addWidget(idleUnitText_);

    auto* counters = new QGridLayout;
    counters->addWidget(new QLabel("Successful updates : ", this), 0, 0);
    counters->addWidget(successEdit_, 0, 1);
    counters->addWidget(new QLabel("Failed updates : ", this), 1, 0);
    counters->addWidget(failedEdit_, 1, 1);
    counters->addWidget(new QLabel("Skipped updates : ", this), 2, 0);
    counters->addWidget(skippedEdit_, 2, 1);
    counters->setColumnStretch(2, 1);
    counters->addWidget(skipCheck_, 0, 2, 1, 2, Qt::AlignRight);
    counters->addWidget(new QLabel("Canary units : ", this), 1, 2, Qt::AlignRight);
    counters->addWidget(canaryEdit_, 1, 3);
    counters->addWidget(new QLabel("Failure limit : ", this), 2, 2, Qt::AlignRight);
    counters->addWidget(failureLimitEdit_, 2, 3);

    auto* results = new QVBoxLayout;
    results->addLayout(counters);
    results->addWidget(logList_, 1);

    auto* middle = new QHBoxLayout;
    middle->addLayout(results, 2);
    middle->addWidget(unitGroup_, 3);

    auto* logRow = new QHBoxLayout;
    logRow->addWidget(new QLabel("Log file : ", this));
    logRow->addWidget(logPathEdit_, 1);
    logRow->addWidget(openLogButton);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancelButton_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(middle, 1);
    layout->addLayout(logRow);
    layout->addLayout(buttons);
    resize(900, 460);
}

int CBatchProgDlg::exec() {
    OnInitDialog();
    return QDialog::exec();
}

void CBatchProgDlg::OnInitDialog() {
    if (started_) {
        return;
    }
    started_ = true;
    logPathEdit_->setText(QString::fromStdString(LogPath().string()));
    logPathEdit_->setCursorPosition(0);
    skipCheck_->setChecked(SkipIfInstalled != 0);
    canaryEdit_->setText(Guard.Canary > 0 ? QString::number(Guard.Canary) : QString("Off"));
    failureLimitEdit_->setText(Guard.MaxFailures.IsSet()
                                   ? QString::fromStdString(Guard.MaxFailures.Text())
                                   : QString("Off"));
    batch_ = std::make_unique<CBatchProgrammer>(*Link, FirmwareFolder, ScriptPath, SkipIfInstalled);
    batch_->Guard = Guard;
    batch_->HistoryPath = HistoryPath;
    batch_->Firmware = &firmware_;
    batch_->OnLogLine = [this](const std::string& text) { AddListLine(text); };
    batch_->OnCountersChanged = [this] { ShowCounters(); };
    batch_->RunUpgrade = [this](const std::string& file, bool skip) {
        return RunUpgrade(file, skip);
    };
    ShowCounters();
    if (!CheckFirmware()) {
        return;
    }
    if (batch_->Open()) {
        timer_->start();
    }
}

bool CBatchProgDlg::CheckFirmware() {
    firmware_ = app::LoadBatchFirmware(FirmwareFolder,
                                       app::LoadTrustedKeys(WindowTrustedKeyFolders()), false);
    if (firmware_.Refused()) {
        // One question for the whole batch.
        app::FirmwareTrust refused;
        refused.Text = firmware_.Refusal;
        if (Link->GetPrompter().AskWithDefault(app::TrustOverrideQuestion(refused),
                                               UNTRUSTED_FIRMWARE_CAPTION, MessageButtons::YesNo,
                                               MessageIcon::Warning,
                                               MessageAnswer::No) != MessageAnswer::Yes) {
            AddListLine(firmware_.Refusal);
            return false;
        }
        firmware_.OverrideRefusals();
    }
    // Without trusted keys nothing was checked, and the list stays as it was.
    if (firmware_.KeysInstalled) {
        for (const std::string& note : firmware_.Notes) {
            AddListLine(note);
        }
    }
    return true;
}

void CBatchProgDlg::ProcessNextLine() {
    if (!batch_ || closed_ || processing_) {
        return;
    }
    // One line at a time, however long its upgrade takes.
    timer_->stop();
    processing_ = true;
    if (OnLineStart) {
        OnLineStart();
    }
    bool goesOn = batch_->ProcessNextLine();
    processing_ = false;
    if (closed_) {
        // The window was closed while the line was worked on.
        batch_->Close();
        return;
    }
    if (goesOn) {
        timer_->start();
    } else {
        EndBatch();
    }
}

int CBatchProgDlg::UpdateDevice(const std::string& address, const std::string& password) {
    return batch_ ? batch_->UpdateDevice(address, password) : 0;
}

void CBatchProgDlg::LogLine(const std::string& text) {
    if (batch_) {
        batch_->LogLine(text);
    }
}

void CBatchProgDlg::AddListLine(const std::string& text) {
    logList_->addItem(QString::fromStdString(text));
    // The newest line is selected, so that it stays in view.
    logList_->setCurrentRow(logList_->count() - 1);
    logList_->scrollToBottom();
    logList_->repaint();
}

app::UnitUpgrade CBatchProgDlg::RunUpgrade(const std::string& file, bool /*skipIfInstalled*/) {
    // The window's controls into its members: the disabled box still holds
    // the value the batch was started with.
    SkipIfInstalled = skipCheck_->isChecked() ? 1 : 0;
    lastUnit_.reset();
    idleUnitText_->hide();
    unitGroup_->setTitle("Current unit");
    // The upgrade dialog as a part of this window, not a window over it.
    auto upload = std::make_unique<CFirmwareUpload>(*Link, unitGroup_);
    upload->setWindowFlags(Qt::Widget);
    unitLayout_->addWidget(upload.get());
    connect(upload.get(), &QWidget::windowTitleChanged, unitGroup_, &QGroupBox::setTitle);
    upload->SkipIfInstalled = SkipIfInstalled != 0;
    upload->AutoRestart = true;
    upload->PresetPath = file;
    upload->PresetBytes = firmware_.BytesFor(file);
    upload->AutoClose = true;
    currentUnit_ = upload.get();
    upload->exec();
    currentUnit_ = nullptr;
    const app::UnitUpgrade outcome{upload->Cancelled, upload->Skipped, upload->Finished};
    upload->ShowAsRecord();
    lastUnit_ = std::move(upload);
    // The waits that follow (the login that checks the version after the
    // restart) are counted from here, not from the line's first login.
    if (OnLineStart) {
        OnLineStart();
    }
    return outcome;
}

std::filesystem::path CBatchProgDlg::LogPath() const {
    return FirmwareFolder / CBatchProgrammer::LOG_FILE_NAME;
}

void CBatchProgDlg::OpenLog() {
    const std::string path = LogPath().string();
    if (!Link->GetPrompter().OpenLocalFile(path)) {
        Link->GetPrompter().ShowMessage("The log file '" + path + "' could not be opened.",
                                        APPLICATION_TITLE, MessageButtons::Ok,
                                        MessageIcon::Warning);
    }
}

void CBatchProgDlg::ShowCounters() {
    successEdit_->setText(QString::number(SuccessCount()));
    failedEdit_->setText(QString::number(FailedCount()));
    skippedEdit_->setText(QString::number(SkippedCount()));
}

void CBatchProgDlg::EndBatch() {
    cancelButton_->setText("OK");
    cancelButton_->setAutoDefault(true);
    cancelButton_->setDefault(true);
}

int CBatchProgDlg::SuccessCount() const {
    return batch_ ? batch_->SuccessCount : 0;
}

int CBatchProgDlg::FailedCount() const {
    return batch_ ? batch_->FailedCount : 0;
}

int CBatchProgDlg::SkippedCount() const {
    return batch_ ? batch_->SkippedCount : 0;
}

bool CBatchProgDlg::TimerActive() const {
    return timer_->isActive();
}

// During an upgrade Cancel, Escape and the close box cancel that upgrade.
void CBatchProgDlg::reject() {
    if (currentUnit_ != nullptr) {
        currentUnit_->OnCancel();
        return;
    }
    QDialog::reject();
}

// Closing ends the batch where it stands and closes the script and the log.
void CBatchProgDlg::done(int result) {
    timer_->stop();
    closed_ = true;
    if (batch_ && !processing_) {
        batch_->Close();
    }
    QDialog::done(result);
}

}  // namespace ostrel
