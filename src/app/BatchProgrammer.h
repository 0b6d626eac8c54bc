#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/BatchLogFile.h"
#include "app/BatchRun.h"

namespace ostrel {

class CZelkManager;

// The work of the batch programming dialog, without its window: reads the
// script one line per call, logs in to each appliance it names, picks the
// firmware file for the appliance's model and version from the firmware
// folder, has the upgrade run, and keeps the three counters. Every line it
// reports goes to the list (OnLogLine) and to "BatchLog.txt" in the firmware
// folder. The walk itself is the command line's too (app::BatchRun), with
// one unit at a time on the window's link.
class CBatchProgrammer {
  public:
    static constexpr const char* LOG_FILE_NAME = app::BATCH_LOG_FILE_NAME;
    // Batch logins always use the standard management port.
    static constexpr const char* MANAGEMENT_PORT = ostrel::MANAGEMENT_PORT;
    static constexpr uint32_t LOGIN_TIMEOUT_MS = app::BATCH_LOGIN_TIMEOUT_MS;
    static constexpr int LOGIN_ATTEMPTS = app::BATCH_LOGIN_ATTEMPTS;

    using UpgradeRunner = app::UnitUpgrader;

    CBatchProgrammer(CZelkManager& link, std::filesystem::path firmwareFolder,
                     std::string scriptPath, int skipIfInstalled);
    ~CBatchProgrammer();

    CZelkManager* Link;
    std::filesystem::path FirmwareFolder;
    std::string ScriptPath;
    int SkipIfInstalled;
    int SuccessCount = 0;
    int FailedCount = 0;
    int SkippedCount = 0;

    // Where the batch's units are kept on record (the window gives the
    // user's history; unset, they are not), and the firmware files read
    // before the first unit.
    std::optional<std::filesystem::path> HistoryPath;
    const app::BatchFirmware* Firmware = nullptr;
    // Canary units and a failure limit (none by default).
    app::BatchGuard Guard;

    std::function<void(const std::string&)> OnLogLine;
    std::function<void()> OnCountersChanged;
    UpgradeRunner RunUpgrade;

    // Creates the log anew and reads the script. True when the script could
    // be read, so that lines can be processed. With no script path nothing
    // is created.
    bool Open();
    // Handles exactly one script line. True while the batch goes on; false
    // once it has ended (end of script, or the operator chose to cancel the
    // remaining updates).
    bool ProcessNextLine();
    bool Ended() const { return ended_; }
    // Ends the batch where it stands: closes the log.
    void Close();

    // One appliance, outside the script: BATCH_UNIT_SUCCESS, _FAILED,
    // _SKIPPED or _CANCELLED (by the operator).
    int UpdateDevice(const std::string& address, const std::string& password);
    void LogLine(const std::string& text);

  private:
    int Counted(int result);
    app::BatchHooks Hooks();

    std::unique_ptr<app::BatchRun> run_;
    app::BatchLogFile log_;
    bool ended_ = false;
};

}  // namespace ostrel
