/*
 * Gives result codes their stable text and derives codes from a link's last login and from how an
 * upgrade engine ended. UpgradeEndCode checks the stop flag first, then the final stage, then the
 * kind of failure, and hands login failures to LoginFailureCode.
 */
#include "app/ResultCode.h"

#include "link/ZelkManager.h"
#include "programming/ProgStages.h"

namespace ostrel::app {

// A value outside the listed enumerators falls through to "internal".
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
        case ResultCode::Problems:
            return "problems";
    }
    return "internal";
}

const std::vector<ResultCode>& AllResultCodes() {
    // Built once, on the first call. Ok is left out, and Drift comes before Halted, unlike the
    // enum's order.
    static const std::vector<ResultCode> codes = {
        ResultCode::Usage,           ResultCode::BadFile,       ResultCode::BadPassword,
        ResultCode::NoAnswer,        ResultCode::UntrustedFile, ResultCode::Refused,
        ResultCode::Cancelled,       ResultCode::NotTaken,      ResultCode::FlashFailed,
        ResultCode::VersionMismatch, ResultCode::Reverted,      ResultCode::NotReverted,
        ResultCode::FileError,       ResultCode::Internal,      ResultCode::UnitsFailed,
        ResultCode::Drift,           ResultCode::Halted,        ResultCode::Problems};
    return codes;
}

ResultCode LoginFailureCode(const CZelkManager& link) {
    // Accepted, NoSocket and NoAnswer all fall through to NoAnswer, so calling this after a
    // successful login also gives NoAnswer.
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

ResultCode UpgradeEndCode(int finalStage, bool stopped, ProgFailure failure,
                          const CZelkManager& link) {
    // A stop wins even when the final stage is complete.
    if (stopped) {
        return ResultCode::Cancelled;
    }
    // An upgrade that was skipped counts as a success.
    if (finalStage == STAGE_COMPLETE || finalStage == STAGE_SKIPPED) {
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
            // A confirmation that was not given is reported as Cancelled.
            return ResultCode::Cancelled;
        case ProgFailure::BadImage:
            return ResultCode::BadFile;
        case ProgFailure::None:
        case ProgFailure::Flash:
            break;
    }
    // With no typed failure, or a Flash failure, a final stage of STAGE_CANCELLED still gives
    // Cancelled even without the stop flag; any other stage gives FlashFailed.
    return finalStage == STAGE_CANCELLED ? ResultCode::Cancelled : ResultCode::FlashFailed;
}

}  // namespace ostrel::app
