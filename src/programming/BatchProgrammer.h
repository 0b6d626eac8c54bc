#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace ostrel {

class CZelkManager;

// How the upgrade dialog ended for one appliance.
struct UpgradeOutcome {
    bool Cancelled = false;  // the operator cancelled the upgrade dialog
    bool Skipped = false;    // the engine found the file's version installed
    bool Finished = false;   // the engine completed the upgrade
};

// Runs the upgrade on the file for the appliance the link is logged in to.
using UpgradeRunner =
    std::function<UpgradeOutcome(const std::string& filePath, bool skipIfInstalled)>;

// Results of one batch unit.
inline constexpr int BATCH_UNIT_SUCCESS = 1;
inline constexpr int BATCH_UNIT_FAILED = 0;
inline constexpr int BATCH_UNIT_SKIPPED = 2;
inline constexpr int BATCH_UNIT_CANCELLED = -1;

// One appliance of a batch, on its own link: logs in (three attempts, none
// more after a refused password), picks the firmware file for the
// appliance's model and version from the firmware folder, has the upgrade
// run, and reports every log line after the address through `logLine`.
// Returns a BATCH_UNIT_ result. The Batch Program window runs its units one
// after another through it; the command line runs several at once, each on
// its own link.
int RunBatchUnit(CZelkManager& link, const std::filesystem::path& firmwareFolder,
                 const std::string& port, const std::string& address, const std::string& password,
                 bool skipIfInstalled, const UpgradeRunner& runUpgrade,
                 const std::function<void(const std::string&)>& logLine);

// The work of the batch programming dialog, without its window: reads the
// script one line per call, logs in to each appliance it names, picks the
// firmware file for the appliance's model and version from the firmware
// folder, has the upgrade run, and keeps the three counters. Every line it
// reports goes to the list (OnLogLine) and to "BatchLog.txt" in the firmware
// folder.
class CBatchProgrammer {
  public:
    static constexpr const char* LOG_FILE_NAME = "BatchLog.txt";
    // Batch logins always use the standard management port.
    static constexpr const char* MANAGEMENT_PORT = "20010";
    static constexpr uint32_t LOGIN_TIMEOUT_MS = 2000;
    static constexpr int LOGIN_ATTEMPTS = 3;

    using UpgradeRunner = ostrel::UpgradeRunner;

    CBatchProgrammer(CZelkManager& link, std::filesystem::path firmwareFolder,
                     std::string scriptPath, int skipIfInstalled);

    CZelkManager* Link;
    std::filesystem::path FirmwareFolder;
    std::string ScriptPath;
    int SkipIfInstalled;
    int SuccessCount = 0;
    int FailedCount = 0;
    int SkippedCount = 0;

    std::function<void(const std::string&)> OnLogLine;
    std::function<void()> OnCountersChanged;
    UpgradeRunner RunUpgrade;

    // Creates the log anew and opens the script. True when the script is
    // open, so that lines can be processed. With no script path nothing is
    // created.
    bool Open();
    // Handles exactly one script line. True while the batch goes on; false
    // once it has ended (end of script, or the operator chose to cancel the
    // remaining updates).
    bool ProcessNextLine();
    bool Ended() const { return ended_; }
    // Ends the batch where it stands: closes the script and the log.
    void Close();

    // 1 success, 0 failed, 2 skipped, -1 cancelled by the operator.
    int UpdateDevice(const std::string& address, const std::string& password);
    void LogLine(const std::string& text);

  private:
    int Counted(int result);

    std::ifstream script_;
    std::ofstream log_;
    bool ended_ = false;
};

}  // namespace ostrel
