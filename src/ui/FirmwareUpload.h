#pragma once

#include <QDialog>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "ui/UpgradeProgress.h"

class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace ostrel {

namespace app {
class RecordedUpgrade;
class UpgradeRun;
struct VerifiedFirmware;
}  // namespace app
class CZelkManager;

// The modal upgrade dialog: it obtains the .bfu file to install (PresetPath,
// or the operator's choice), runs the programming worker on it, shows the
// worker's messages and progress four times a second, and stops the worker
// when the dialog closes. Once the file is known its title names the
// appliance and the file: "Upgrading 192.168.1.50 (OstrelCT1) — Ctl.bfu".
//
// Its bar is weighted by stage (UpgradeProgress), so it moves through the
// loader start, the erase, the writing, the validation and the restart wait;
// a line below it tells the time left. The log is a read-only text view, one
// time-stamped line per worker message, selectable and copied whole by
// "Copy log". After the run Enter presses the final "OK".
//
// The opener sets the options, shows the dialog with exec() and reads the
// results afterwards. exec() first starts the run (OnInitDialog); when no
// usable file is chosen it returns 0 at once without showing anything. A
// dialog made as a child widget (Qt::Widget) runs inside its parent window:
// exec() then waits in a loop of its own while the parent stays in view.
class CFirmwareUpload : public QDialog {
    Q_OBJECT
  public:
    explicit CFirmwareUpload(CZelkManager& link, QWidget* parent = nullptr);
    ~CFirmwareUpload() override;

    // --- Set by the opener before exec() ---
    std::string PresetPath;        // .bfu file to install; empty: the operator chooses one
    bool AutoRestart = true;       // restart the device into the new firmware afterwards
    bool AutoClose = false;        // close by itself once the worker has finished
    bool SkipIfInstalled = false;  // skip a device that already runs the file's version
    // With PresetPath: the file's bytes as a batch read and checked them; they
    // are programmed as they are. Without: the dialog reads and checks the
    // file against the trusted keys itself, and asks before it programs a
    // file that no trusted key signed.
    std::shared_ptr<const std::string> PresetBytes;
    // Keep the run on record as `ostrel upgrade` does (the firmware page's
    // upgrade of one appliance): its record is read before the run; after a
    // complete run that restarted it the dialog waits for the appliance and
    // confirms the version it runs, which decides the outcome shown ("version
    // V5.2.0.20 confirmed", "failed: appliance reports V5.2.0.17 after
    // restart"); every run that reached the appliance leaves a history line.
    bool KeepRecord = false;
    // Called before the wait for the appliance after its restart (the
    // opener names the wait in its progress window).
    std::function<void()> BeforeVersionWait;

    // --- Results, read after the dialog has closed ---
    bool Finished = false;   // the worker reached STAGE_COMPLETE while the dialog watched
    bool Cancelled = false;  // the dialog was closed through OnCancel (Cancel, OK, Escape)
    bool Skipped = false;    // the worker's skip decision, taken when it was stopped
    // With KeepRecord: the run completed but its version was not confirmed
    // (the appliance runs another version, or did not answer after its restart).
    bool VersionFailed = false;

    int exec() override;

    // Takes the file and starts the worker. False (nothing started) when no
    // usable file was chosen. exec() calls it; tests may call it and show()
    // the dialog themselves.
    bool OnInitDialog();
    // Asks the operator for a .bfu file; "" when cancelled or not a .bfu file.
    std::string ChooseFirmwareFile();
    // One look at the worker: new messages, progress, and the end of the run.
    void OnTimer();
    // Cancel, Escape, the close box and the "OK" shown after the run. A run
    // that is still going is stopped: the dialog says "Cancelling…" at once,
    // closes as soon as the worker has ended, and then tells the operator in
    // what state the appliance is likely to be.
    void OnCancel();
    // Ends the worker (if any) and waits until its thread has finished.
    void StopWorker();

    const std::string& FilePath() const { return filePath_; }
    bool HasWorker() const { return run_ != nullptr; }
    // The worker's stage as it stands, or -1 without a worker.
    int WorkerStage() const;
    // OnCancel is stopping the worker.
    bool IsCancelling() const { return cancelling_; }
    // The log as the operator sees and copies it, one line per message.
    QString LogText() const;
    // Puts the whole log on the clipboard ("Copy log").
    void CopyLog();
    // Shows a closed dialog made as a child widget once more, as a record of
    // the run, with nothing left to press but "Copy log".
    void ShowAsRecord();

    // How often the dialog looks at the worker.
    static constexpr int TIMER_INTERVAL_MS = 250;

  public slots:
    void reject() override;
    void done(int result) override;

  private:
    void BuildControls();
    // One status line of the run: into the log, and (not a marker) into
    // the status text.
    void ShowStatusLine(const std::string& line, bool marker);
    void ShowProgress();
    void ShowCancelling();
    // The bytes the engine programs (null: it opens the file); false when
    // the operator declined an untrusted file.
    bool CheckTrust(std::shared_ptr<const std::string>& bytes);
    // With KeepRecord, once the run has ended: the version check (after a
    // complete run) and the history line, once.
    void RecordRun();

    CZelkManager& link_;
    std::string filePath_;
    std::unique_ptr<app::UpgradeRun> run_;
    std::unique_ptr<app::RecordedUpgrade> record_;
    bool recorded_ = false;
    // The file as CheckTrust read and judged it.
    std::unique_ptr<app::VerifiedFirmware> firmware_;
    bool started_ = false;  // OnInitDialog has run
    bool cancelling_ = false;
    bool closed_ = false;  // done() has run
    UpgradeProgress progress_{true};
    QTimer* timer_;

    QGroupBox* fileGroup_;       // 1059
    QLabel* trustText_;          // who signed the file, or the notice
    QLabel* statusText_;         // 1002
    QLabel* progressText_;       // 1003
    QProgressBar* progressBar_;  // 1001
    QLabel* timeLeftText_;
    QPlainTextEdit* messageLog_;  // 1011
    QPushButton* copyLogButton_;
    QPushButton* cancelButton_;  // 2
};

// The group box title for a firmware file path: a path longer than 40
// characters loses its leading folders, one at a time, until it fits (or no
// separator is left), and is then shown behind "......".
std::string ShortenedFilePath(const std::string& path);

// The file name the file chooser starts from for an appliance running
// `firmwareVersion`: <programFolder>/V<a>_<b>/*.bfu from "a.b.c.d"; empty
// when the version text has fewer than two dots.
std::string InitialFirmwarePath(const std::string& firmwareVersion,
                                const std::filesystem::path& programFolder);

// What the operator is told after cancelling a run that stopped in `stage`
// (a stage below STAGE_COMPLETE) on the appliance at `address`: how far the
// upgrade got, the appliance's likely state and what to do about it.
std::string CancelledUpgradeMessage(int stage, const std::string& address);
inline constexpr const char* CANCELLED_UPGRADE_CAPTION = "Upgrade cancelled";

// The title of a run: "Upgrading ADDRESS (MODEL) — FILE", the model as the
// firmware page shows it and the file by its name; without the parenthesis
// when the model is unknown.
std::string UpgradeTitle(const std::string& address, const std::string& model,
                         const std::string& filePath);

// Opens the upgrade dialog on `link` with AutoRestart set as given and waits
// until it has closed. True when the run completed (the dialog's Finished).
// The firmware page's Upgrade button uses it.
// The run is kept on record (KeepRecord); `beforeVersionWait` becomes the
// dialog's BeforeVersionWait.
bool RunUpgradeDialog(CZelkManager& link, bool autoRestart, QWidget* parent = nullptr,
                      std::function<void()> beforeVersionWait = {});

}  // namespace ostrel
