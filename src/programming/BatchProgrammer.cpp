#include "programming/BatchProgrammer.h"

#include "link/ZelkManager.h"
#include "programming/BatchFirmwareTable.h"
#include "programming/BatchScript.h"

namespace ostrel {

namespace {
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
    log_.open(logPath, std::ios::out | std::ios::trunc);
    if (!log_.is_open()) {
        // The batch runs on with the list alone; the operator learns why
        // there is no log.
        if (OnLogLine) {
            OnLogLine("Failed to create log file '" + logPath.string() + "'");
        }
    }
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
    if (UpdateDevice(line.Address, line.Password) == -1 &&
        Link->GetPrompter().ShowMessage("Cancel remaining updates?", "Update Cancelled",
                                        MessageButtons::YesNo,
                                        MessageIcon::None) == MessageAnswer::Yes) {
        ended_ = true;
        return false;
    }
    return true;
}

bool CBatchProgrammer::LogIn(const std::string& address, const std::string& password) {
    int attemptsLeft = LOGIN_ATTEMPTS;
    for (;;) {
        Link->QuietMode = 1;
        Link->Connect(address, MANAGEMENT_PORT, password, LOGIN_TIMEOUT_MS);
        Link->QuietMode = 0;
        if (Link->IsConnected()) {
            return true;
        }
        std::string text = Link->LastError;
        // A refused password will not be accepted on a second try.
        if (text.find("password") != std::string::npos) {
            attemptsLeft = 0;
        } else if (--attemptsLeft > 0) {
            text += RETRYING;
        }
        LogLine(text);
        if (attemptsLeft == 0) {
            return false;
        }
    }
}

int CBatchProgrammer::UpdateDevice(const std::string& address, const std::string& password) {
    if (!LogIn(address, password)) {
        ++FailedCount;
        return Counted(0);
    }
    const auto file = BatchFirmwareFile(Link->FirmwareVersion, Link->ModelName);
    if (!file) {
        ++FailedCount;
        return Counted(0);
    }
    const UpgradeOutcome outcome =
        RunUpgrade ? RunUpgrade((FirmwareFolder / *file).string(), SkipIfInstalled != 0)
                   : UpgradeOutcome{};
    if (outcome.Cancelled) {
        LogLine("Cancelled");
        return Counted(-1);
    }
    if (outcome.Skipped) {
        LogLine("Skipped");
        ++SkippedCount;
        return Counted(2);
    }
    if (outcome.Finished) {
        LogLine("Success");
        ++SuccessCount;
        return Counted(1);
    }
    LogLine("Failed");
    ++FailedCount;
    return Counted(0);
}

int CBatchProgrammer::Counted(int result) {
    if (OnCountersChanged) {
        OnCountersChanged();
    }
    return result;
}

}  // namespace ostrel
