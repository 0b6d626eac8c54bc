#pragma once

// The stable result codes of the command line's JSON results (and of the
// Ansible module): each failure carries one beside its English text, and
// each code decides the exit status. Scripts match the code, never the text,
// which may be reworded. The code is decided here from the typed outcomes of
// the application layer; fronts only print it.

#include <vector>

namespace ostrel {
class CZelkManager;
enum class ProgFailure;
}  // namespace ostrel

namespace ostrel::app {

// The version of the result line's layout ("schema" in every JSON result).
// Raised only when a key changes its meaning or goes away; new keys and
// new codes keep it.
inline constexpr int RESULT_SCHEMA = 1;

enum class ResultCode {
    Ok,               // done (also "nothing to change" and "skipped")
    Usage,            // bad arguments, options or typed values; nothing sent
    BadFile,          // an input file cannot be read or is not what it should be
    BadPassword,      // the appliance refused the password
    NoAnswer,         // the appliance did not answer (or nothing could be sent)
    UntrustedFile,    // the firmware file has no valid signature by a trusted key
    Refused,          // the appliance's state or a rule refused the operation
    Cancelled,        // a question was answered No, or the operation was interrupted
    NotTaken,         // the appliance did not take a configuration change
    FlashFailed,      // erasing, writing or validating the firmware failed
    VersionMismatch,  // after the upgrade the appliance runs another version
    Reverted,         // a network change was not confirmed and was undone
    NotReverted,      // a network change was not confirmed and could not be undone
    FileError,        // a file of the utility's own could not be written or read
    Internal,         // an unexpected error
    UnitsFailed,      // a batch ended with units failed
    Halted,           // a batch stopped at its failure limit
    Drift,            // appliances differ from the inventory
    Problems,         // the doctor found a problem on this machine
};

// The code's stable text ("no-answer"); empty for Ok.
const char* ResultCodeText(ResultCode code);

// The exit status of a command that ended with `code`.
constexpr int ExitStatusOf(ResultCode code) {
    switch (code) {
        case ResultCode::Ok:
            return 0;
        case ResultCode::Usage:
        case ResultCode::BadFile:
            return 2;
        case ResultCode::UnitsFailed:
        case ResultCode::Drift:
            return 3;
        case ResultCode::Halted:
            return 4;
        default:
            return 1;
    }
}

// Every code, in the order of the README's table.
const std::vector<ResultCode>& AllResultCodes();

// Why the last login of `link` failed: a refused password, no answer (or
// nothing could be sent), a target that is not one appliance, a stop.
ResultCode LoginFailureCode(const CZelkManager& link);
// How an upgrade run on `link` ended (UpgradeOutcome::Code): Cancelled
// after a stop; Ok when the engine's final stage is complete or skipped;
// else by the engine's failure.
ResultCode UpgradeEndCode(int finalStage, bool stopped, ProgFailure failure,
                          const CZelkManager& link);

}  // namespace ostrel::app
