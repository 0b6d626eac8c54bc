#include "app/ResultCode.h"

#include "app/ConfigChange.h"
#include "app/FirmwareTrust.h"
#include "app/GuardedNetworkChange.h"
#include "app/UpgradeRecord.h"
#include "app/UpgradeRun.h"
#include "link/ZelkManager.h"
#include "programming/ProgStages.h"

namespace ostrel::app {

const char* ResultCodeText(ResultCode code) {
    switch (code) {
        case ResultCode::Ok:
            return "";
        case ResultCode::Usage:
            return "usage";
        case ResultCode::BadFile:
            return "bad-file";
        case ResultCode::BadPassword:
            return "bad-password";
        case ResultCode::NoAnswer:
            return "no-answer";
        case ResultCode::UntrustedFile:
            return "untrusted-file";
        case ResultCode::Refused:
            return "refused";
        case ResultCode::Cancelled:
            return "cancelled";
        case ResultCode::NotTaken:
            return "not-taken";
        case ResultCode::FlashFailed:
            return "flash-failed";
        case ResultCode::VersionMismatch:
            return "version-mismatch";
        case ResultCode::Reverted:
            return "reverted";
        case ResultCode::NotReverted:
            return "not-reverted";
        case ResultCode::FileError:
            return "file-error";
        case ResultCode::Internal:
            return "internal";
        case ResultCode::UnitsFailed:
            return "units-failed";
        case ResultCode::Halted:
            return "halted";
        case ResultCode::Drift:
            return "drift";
    }
    return "internal";
}

const std::vector<ResultCode>& AllResultCodes() {
    static const std::vector<ResultCode> codes = {
        ResultCode::Usage,           ResultCode::BadFile,       ResultCode::BadPassword,
        ResultCode::NoAnswer,        ResultCode::UntrustedFile, ResultCode::Refused,
        ResultCode::Cancelled,       ResultCode::NotTaken,      ResultCode::FlashFailed,
        ResultCode::VersionMismatch, ResultCode::Reverted,      ResultCode::NotReverted,
        ResultCode::FileError,       ResultCode::Internal,      ResultCode::UnitsFailed,
        ResultCode::Drift,           ResultCode::Halted};
    return codes;
}

ResultCode LoginFailureCode(const CZelkManager& link) {
    switch (link.LastLoginEnd()) {
        case CZelkManager::LoginEnd::PasswordRefused:
            return ResultCode::BadPassword;
        case CZelkManager::LoginEnd::NotOneAppliance:
            return ResultCode::Refused;
        case CZelkManager::LoginEnd::Stopped:
            return ResultCode::Cancelled;
        case CZelkManager::LoginEnd::Accepted:
        case CZelkManager::LoginEnd::NoSocket:
        case CZelkManager::LoginEnd::NoAnswer:
            break;
    }
    return ResultCode::NoAnswer;
}

ResultCode CodeOf(const ConfigResult& result) {
    switch (result.Failure) {
        case ConfigFailure::None:
            return ResultCode::Ok;
        case ConfigFailure::NotAssignment:
        case ConfigFailure::UnknownKey:
        case ConfigFailure::BadValue:
            return ResultCode::Usage;
        case ConfigFailure::ReadFailed:
            return ResultCode::NoAnswer;
        case ConfigFailure::NotReported:
            return ResultCode::Refused;
        case ConfigFailure::NotSent:
        case ConfigFailure::NotTaken:
            return ResultCode::NotTaken;
    }
    return ResultCode::Internal;
}

ResultCode UpgradeEndCode(const UpgradeOutcome& outcome, ProgFailure failure,
                          const CZelkManager& link) {
    if (outcome.Stopped) {
        return ResultCode::Cancelled;
    }
    if (outcome.Result == UpgradeResult::Complete || outcome.Result == UpgradeResult::Skipped) {
        return ResultCode::Ok;
    }
    switch (failure) {
        case ProgFailure::Login:
            return LoginFailureCode(link);
        case ProgFailure::NoAnswer:
            return ResultCode::NoAnswer;
        case ProgFailure::Refused:
            return ResultCode::Refused;
        case ProgFailure::NotConfirmed:
            return ResultCode::Cancelled;
        case ProgFailure::BadImage:
            return ResultCode::BadFile;
        case ProgFailure::None:
        case ProgFailure::Flash:
            break;
    }
    return outcome.Result == UpgradeResult::Cancelled ? ResultCode::Cancelled
                                                      : ResultCode::FlashFailed;
}

ResultCode CodeOf(const VersionConfirmation& confirmation) {
    switch (confirmation.Result) {
        case VersionConfirmation::Verdict::Mismatch:
            return ResultCode::VersionMismatch;
        case VersionConfirmation::Verdict::NoAnswer:
            return ResultCode::NoAnswer;
        case VersionConfirmation::Verdict::Confirmed:
        case VersionConfirmation::Verdict::NotChecked:
            break;
    }
    return ResultCode::Ok;
}

ResultCode CodeOf(const VerifiedFirmware& firmware) {
    if (!firmware.Check.Usable) {
        return ResultCode::BadFile;
    }
    return firmware.TrustAllows() ? ResultCode::Ok : ResultCode::UntrustedFile;
}

ResultCode CodeOf(const GuardResult& result) {
    switch (result.Outcome) {
        case GuardOutcome::Confirmed:
            return ResultCode::Ok;
        case GuardOutcome::Reverted:
            return ResultCode::Reverted;
        case GuardOutcome::NotReverted:
            return ResultCode::NotReverted;
        case GuardOutcome::Failed:
            break;
    }
    return CodeOf(result.Failure);
}

}  // namespace ostrel::app
