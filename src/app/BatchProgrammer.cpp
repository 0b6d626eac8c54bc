/*
 * Drives the window's batch one script line per call through app::BatchRun, running one unit at a
 * time on the dialog's single link. Open starts a fresh log, then reads and checks the script and
 * builds the run with hooks that send upgrades to RunUpgrade, log lines to both OnLogLine and
 * BatchLog.txt, and finished units to the three counters. ProcessNextLine is meant to follow Open;
 * once it returns false, or once Close has run, ended_ makes later calls do nothing. UpdateDevice
 * runs one appliance outside the script and counts it in the same way.
 */
#include "app/BatchProgrammer.h"

#include <vector>

#include "programming/BatchScript.h"

#include "link/ZelkManager.h"

namespace ostrel {

CBatchProgrammer::CBatchProgrammer(CZelkManager& link, std::filesystem::path firmwareFolder,
                                   std::string scriptPath, int skipIfInstalled)
    : Link(&link),
      FirmwareFolder(std::move(firmwareFolder)),
      ScriptPath(std::move(scriptPath)),
      SkipIfInstalled(skipIfInstalled) {}

CBatchProgrammer::~CBatchProgrammer() = default;

app::BatchHooks CBatchProgrammer::Hooks() {
    app::BatchHooks hooks;
    // Every unit's work runs directly on the one shared link, on the caller's thread.
    hooks.UseLink = [this](app::BatchUnit&, const std::function<void(CZelkManager&)>& work) {
        work(*Link);
    };
    hooks.Upgrade = [this](app::BatchUnit&, CZelkManager&, const std::string& file, bool skip) {
        return RunUpgrade ? RunUpgrade(file, skip) : app::UnitUpgrade{};
    };
    hooks.OnLogLine = [this](const std::string& text, const std::string&) { LogLine(text); };
    hooks.OnUnitDone = [this](app::BatchUnit& unit) { Counted(unit.Result); };
    // Asked after each cancelled unit: Yes ends the whole batch, No goes on with the next line.
    hooks.EndAfterCancel = [this](const app::BatchUnit&) {
        return Link->GetPrompter().ShowMessage("Cancel remaining updates?", "Update Cancelled",
                                               MessageButtons::YesNo,
                                               MessageIcon::None) == MessageAnswer::Yes;
    };
    return hooks;
}

bool CBatchProgrammer::Open() {
    if (ScriptPath.empty()) {
        return false;
    }
    // The log is opened emptied (resume false), so each Open starts a fresh log before the script
    // is even read.
    if (std::string message; !log_.Open(FirmwareFolder, false, message)) {
        // The batch runs on with the list alone; the operator learns why
        // there is no log.
        if (OnLogLine) {
            OnLogLine(message);
        }
    }
    std::vector<std::string> lines;
    std::string error;
    switch (app::ReadBatchScript(ScriptPath, lines, error)) {
        case BatchScriptRead::Read:
            break;
        // An unreadable script returns false without logging anything here; only a refused script
        // logs the check's error, such as a duplicate address.
        case BatchScriptRead::Unreadable:
            return false;
        case BatchScriptRead::Refused:
            // Nothing of it is run; the list and the log say why.
            LogLine(error);
            return false;
    }
    app::BatchSettings settings;
    settings.Folder = FirmwareFolder;
    settings.Port = MANAGEMENT_PORT;
    settings.SkipIfInstalled = SkipIfInstalled != 0;
    // One unit at a time, since every unit shares the window's single link.
    settings.Parallel = 1;
    settings.Recording.HistoryPath = HistoryPath;
    settings.Recording.Firmware = Firmware;
    settings.Guard = Guard;
    run_ = std::make_unique<app::BatchRun>(std::move(lines), settings, Hooks());
    return true;
}

void CBatchProgrammer::Close() {
    ended_ = true;
    if (run_) {
        run_->End();
    }
    log_.Close();
}

void CBatchProgrammer::LogLine(const std::string& text) {
    if (OnLogLine) {
        OnLogLine(text);
    }
    log_.Line(text);
}

bool CBatchProgrammer::ProcessNextLine() {
    if (ended_) {
        return false;
    }
    // Without a run (Open failed or was never called), the first call logs the end of the script
    // and ends the batch.
    if (!run_) {
        LogLine(app::END_OF_BATCH_SCRIPT);
        ended_ = true;
        return false;
    }
    if (!run_->ProcessNextLine()) {
        ended_ = true;
        return false;
    }
    return true;
}

int CBatchProgrammer::UpdateDevice(const std::string& address, const std::string& password) {
    const int result = app::RunBatchUnit(*Link, FirmwareFolder, MANAGEMENT_PORT, address, password,
                                         SkipIfInstalled != 0, RunUpgrade,
                                         [this](const std::string& text) { LogLine(text); });
    return Counted(result);
}

// A result other than success, skipped or failed (a cancelled unit, for example) changes no
// counter, but OnCountersChanged is still called.
int CBatchProgrammer::Counted(int result) {
    switch (result) {
        case app::BATCH_UNIT_SUCCESS:
            ++SuccessCount;
            break;
        case app::BATCH_UNIT_SKIPPED:
            ++SkippedCount;
            break;
        case app::BATCH_UNIT_FAILED:
            ++FailedCount;
            break;
        default:
            break;
    }
    if (OnCountersChanged) {
        OnCountersChanged();
    }
    return result;
}

}  // namespace ostrel
