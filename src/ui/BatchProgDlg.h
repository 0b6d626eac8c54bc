#pragma once

#include <QDialog>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/BatchProgrammer.h"
#include "app/FirmwareTrust.h"
#include "ui/WindowHistory.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class QListWidget;
class QPushButton;
class QTimer;

namespace ostrel {

class CFirmwareUpload;
class CZelkManager;

// The batch programming window, captioned "Ostrel Series Firmware Update":
// works through a batch script one line every 250 ms, running the upgrade
// dialog on each appliance the script names, and shows every step in a list
// (also written to "BatchLog.txt" in the firmware folder) and the counters of
// successful, failed and skipped updates. Beside "Skip if firmware already
// installed" it shows the batch's guard (canary units, failure limit); a
// halted batch ends with "Batch halted after N failures (limit K)". Its Cancel button ends the
// batch between appliances and reads "OK" once the batch has ended.
//
// The upgrade of the current appliance runs inside the window, beside the
// list ("Current unit"), so counters, list and progress stay in view
// together; Cancel, Escape or the close box during an upgrade cancel that
// upgrade (the batch then asks whether to go on). The log file's full path
// is shown with a button that opens it.
class CBatchProgDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CBatchProgDlg(CZelkManager& link, QWidget* parent = nullptr);
    ~CBatchProgDlg() override;

    // --- Set by the opener before exec() ---
    CZelkManager* Link;
    std::filesystem::path FirmwareFolder;  // the script's folder
    std::string ScriptPath;
    int SkipIfInstalled = 1;
    // Canary units and a failure limit, as the Connect page gives them.
    app::BatchGuard Guard;
    // The history of changes the units are kept on record in.
    std::filesystem::path HistoryPath = WindowHistoryPath();
    // Called before each script line is worked on, so that the opener can
    // count the line's device waits (its logins) from there; and again
    // after each upgrade, for the login that checks its version.
    std::function<void()> OnLineStart;

    // Starts the batch (OnInitDialog), then shows the window modally.
    int exec() override;

    // Shows the counters and, with a script, creates the log, opens the
    // script and starts the timer. exec() calls it; tests may call it and
    // drive ProcessNextLine themselves.
    void OnInitDialog();
    // The timer's work: exactly one script line.
    void ProcessNextLine();
    int UpdateDevice(const std::string& address, const std::string& password);
    void LogLine(const std::string& text);

    // Where the log is written, and the "Open log" button's action.
    std::filesystem::path LogPath() const;
    void OpenLog();
    // The upgrade running inside the window, or null between appliances.
    CFirmwareUpload* CurrentUnit() const { return currentUnit_; }

    int SuccessCount() const;
    int FailedCount() const;
    int SkippedCount() const;
    bool TimerActive() const;

    static constexpr int TIMER_INTERVAL_MS = 250;

  public slots:
    void done(int result) override;
    void reject() override;

  private:
    // Reads and checks the firmware-table files before the first unit; asks
    // once when one is refused. False when the batch must not start.
    bool CheckFirmware();
    void BuildControls();
    void ShowCounters();
    void AddListLine(const std::string& text);
    // Opens the upgrade dialog on `file` for the appliance the link is
    // logged in to and waits until it has closed.
    app::UnitUpgrade RunUpgrade(const std::string& file, bool skipIfInstalled);
    void EndBatch();

    std::unique_ptr<CBatchProgrammer> batch_;
    // The firmware-table files, read and checked before the first unit.
    app::BatchFirmware firmware_;
    bool started_ = false;
    bool processing_ = false;  // a line is being worked on
    bool closed_ = false;
    QTimer* timer_;

    QLineEdit* successEdit_;  // 1043
    QLineEdit* failedEdit_;   // 1076
    QLineEdit* skippedEdit_;  // 1077
    QCheckBox* skipCheck_;    // 1064
    QLineEdit* canaryEdit_;
    QLineEdit* failureLimitEdit_;
    QListWidget* logList_;       // 1011
    QPushButton* cancelButton_;  // 2
    QLineEdit* logPathEdit_;
    QGroupBox* unitGroup_;
    QVBoxLayout* unitLayout_;
    QLabel* idleUnitText_;
    CFirmwareUpload* currentUnit_ = nullptr;
    // The last appliance's upgrade, kept in view until the next one starts.
    std::unique_ptr<CFirmwareUpload> lastUnit_;
};

// The two halves of the Connect page's "Batch Program" action. The first asks
// for a batch script, starting in the program's folder; "" when the operator
// cancels. The second runs the batch window modally on the chosen script,
// with the program's folder as the firmware folder.
std::string ChooseBatchScript(CZelkManager& link);
int RunBatchProgramming(CZelkManager& link, const std::string& scriptPath, int skipIfInstalled,
                        std::function<void()> onLineStart = {}, const app::BatchGuard& guard = {});

}  // namespace ostrel
