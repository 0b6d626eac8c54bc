/*
 * Runs a batch firmware job. ProcessNextLine reads one script line per call and logs remarks.
 * Appliance lines go to UpdateDevice, which runs RunBatchUnit and bumps the matching counter.
 * RunBatchUnit logs in through LogInUnit, picks the file with BatchFirmwareFile and calls the
 * supplied upgrade runner. Open comes first, and once ended_ is set, whether by end of script, a
 * confirmed cancel or Close, no further line is processed.
 */
#include "programming/BatchProgrammer.h"

#include "link/ZelkManager.h"
#include "programming/BatchFirmwareTable.h"
#include "programming/BatchScript.h"

namespace ostrel {

namespace {
// This is appended to a login error only when another attempt follows.
constexpr const char* RETRYING = " - Retrying..";
constexpr const char* END_OF_SCRIPT = "End of batch file";
}  // namespace

CBatchProgrammer::CBatchProgrammer(CZelkManager& link, std::filesystem::path firmwareFolder,
                                   std::string scriptPath, int skipIfInstalled)
    : Link(&link),
      FirmwareFolder(std::move(firmwareFolder)),
      ScriptPath(std::move(scriptPath)),
      SkipIfInstalled(skipIfInstalled) {}

bool CBatchProgrammer::Open() {
    if (ScriptPath.empty()) {
        return false;
    }
    const std::filesystem::path logPath = FirmwareFolder / LOG_FILE_NAME;
    // Truncating means each Open replaces the log of the previous batch.
    log_.open(logPath, std::ios::out | std::ios::trunc);
    if (!log_.is_open()) {
        // The batch runs on with the list alone; the operator learns why
        // there is no log.
        if (OnLogLine) {
            OnLogLine("Failed to create log file '" + logPath.string() + "'");
        }
    }
    // If the script fails to open, the emptied log has already been created.
    script_.open(ScriptPath);
    return script_.is_open();
}

void CBatchProgrammer::Close() {
    ended_ = true;
    script_.close();
    log_.close();
}

void CBatchProgrammer::LogLine(const std::string& text) {
    if (OnLogLine) {
        OnLogLine(text);
    }
    if (log_.is_open()) {
        log_ << text << '\n';
        log_.flush();
    }
}

bool CBatchProgrammer::ProcessNextLine() {
    if (ended_) {
        return false;
    }
    std::string raw;
    // An unopened script and end of file both end the batch with a single end line. Later calls
    // return at the ended_ check and log nothing more.
    if (!script_.is_open() || !std::getline(script_, raw)) {
        LogLine(END_OF_SCRIPT);
        ended_ = true;
        return false;
    }
    const BatchLine line = ParseBatchLine(raw);
    if (!line.IsAppliance) {
        LogLine(line.Text);
        return true;
    }
    LogLine(line.Address);
    // The prompt appears only after a cancelled unit, thanks to short-circuiting. Answering No
    // moves on to the next script line.
    if (UpdateDevice(line.Address, line.Password) == -1 &&
        Link->GetPrompter().ShowMessage("Cancel remaining updates?", "Update Cancelled",
                                        MessageButtons::YesNo,
                                        MessageIcon::None) == MessageAnswer::Yes) {
        ended_ = true;
        return false;
    }
    return true;
}

namespace {

// Logs in with up to LOGIN_ATTEMPTS attempts, logging each failure.
bool LogInUnit(CZelkManager& link, const std::string& port, const std::string& address,
               const std::string& password, const std::function<void(const std::string&)>& log) {
    int attemptsLeft = CBatchProgrammer::LOGIN_ATTEMPTS;
    for (;;) {
        link.QuietMode = 1;
        link.Connect(address, port, password, CBatchProgrammer::LOGIN_TIMEOUT_MS);
        link.QuietMode = 0;
        if (link.IsConnected()) {
            return true;
        }
        std::string text = link.LastError;
        // A refused password will not be accepted on a second try.
        if (text.find("password") != std::string::npos) {
            attemptsLeft = 0;
        } else if (--attemptsLeft > 0) {
            text += RETRYING;
        }
        log(text);
        if (attemptsLeft == 0) {
            return false;
        }
    }
}

}  // namespace

int RunBatchUnit(CZelkManager& link, const std::filesystem::path& firmwareFolder,
                 const std::string& port, const std::string& address, const std::string& password,
                 bool skipIfInstalled, const UpgradeRunner& runUpgrade,
                 const std::function<void(const std::string&)>& logLine) {
    if (!LogInUnit(link, port, address, password, logLine)) {
        return BATCH_UNIT_FAILED;
    }
    // A version with no file counts as failed without any log line.
    const auto file = BatchFirmwareFile(link.FirmwareVersion, link.ModelName);
    if (!file) {
        return BATCH_UNIT_FAILED;
    }
    // Without a runner every flag stays false, so the unit is reported as failed. Cancelled is
    // checked before Skipped and Finished, so it wins when several are set.
    const UpgradeOutcome outcome =
        runUpgrade ? runUpgrade((firmwareFolder / *file).string(), skipIfInstalled)
                   : UpgradeOutcome{};
    if (outcome.Cancelled) {
        logLine("Cancelled");
        return BATCH_UNIT_CANCELLED;
    }
    if (outcome.Skipped) {
        logLine("Skipped");
        return BATCH_UNIT_SKIPPED;
    }
    if (outcome.Finished) {
        logLine("Success");
        return BATCH_UNIT_SUCCESS;
    }
    logLine("Failed");
    return BATCH_UNIT_FAILED;
}

int CBatchProgrammer::UpdateDevice(const std::string& address, const std::string& password) {
    const int result = RunBatchUnit(*Link, FirmwareFolder, MANAGEMENT_PORT, address, password,
                                    SkipIfInstalled != 0, RunUpgrade,
                                    [this](const std::string& text) { LogLine(text); });
    // A cancelled unit raises no counter, yet Counted still notifies.
    switch (result) {
        case BATCH_UNIT_SUCCESS:
            ++SuccessCount;
            break;
        case BATCH_UNIT_SKIPPED:
            ++SkippedCount;
            break;
        case BATCH_UNIT_FAILED:
            ++FailedCount;
            break;
        default:
            break;
    }
    return Counted(result);
}

int CBatchProgrammer::Counted(int result) {
    if (OnCountersChanged) {
        OnCountersChanged();
    }
    return result;
}

}  // namespace ostrel
