/*
 * Turns each typed outcome of the application layer (a configuration change, a version
 * confirmation, a firmware check, a guarded network change and a plan refusal) into one
 * ResultCode. Each overload switches over its outcome's enum. A value that no case lists ends in
 * Internal for a configuration result and in Ok for the others.
 */
#include "app/ResultCodeOf.h"

#include "app/ConfigChange.h"
#include "app/FirmwareTrust.h"
#include "app/GuardedNetworkChange.h"
#include "app/PlanRefusal.h"
#include "app/UpgradeRecord.h"

namespace ostrel::app {

ResultCode CodeOf(const ConfigResult& result) {
    switch (result.Failure) {
        case ConfigFailure::None:
            return ResultCode::Ok;
        case ConfigFailure::NotAssignment:
        case ConfigFailure::UnknownKey:
        case ConfigFailure::BadValue:
            // A bad key=value line, key or value is a usage error with exit status 2.
            return ResultCode::Usage;
        case ConfigFailure::ReadFailed:
            return ResultCode::NoAnswer;
        case ConfigFailure::NotReported:
            // A setting the appliance does not report cannot be changed, so the operation is
            // refused.
            return ResultCode::Refused;
        case ConfigFailure::NotSent:
        case ConfigFailure::NotTaken:
            return ResultCode::NotTaken;
    }
    return ResultCode::Internal;
}

ResultCode CodeOf(const VersionConfirmation& confirmation) {
    switch (confirmation.Result) {
        case VersionConfirmation::Verdict::Mismatch:
            return ResultCode::VersionMismatch;
        case VersionConfirmation::Verdict::NoAnswer:
            return ResultCode::NoAnswer;
        case VersionConfirmation::Verdict::Confirmed:
        // A version that was not checked counts as Ok.
        case VersionConfirmation::Verdict::NotChecked:
            break;
    }
    return ResultCode::Ok;
}

ResultCode CodeOf(const VerifiedFirmware& firmware) {
    // An unusable file is reported as BadFile before trust is looked at, so a file that is both
    // unusable and unsigned gives bad-file.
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
    // A failed guard is coded by the CodeOf overload that matches its Failure.
    return CodeOf(result.Failure);
}

ResultCode CodeOf(PlanRefusal refusal) {
    switch (refusal) {
        case PlanRefusal::BadFile:
            return ResultCode::BadFile;
        case PlanRefusal::NoFile:
        case PlanRefusal::Rules:
            // Both a missing file and the rules give Refused (exit status 1); only BadFile maps to
            // exit status 2.
            return ResultCode::Refused;
        case PlanRefusal::None:
            break;
    }
    return ResultCode::Ok;
}

}  // namespace ostrel::app
