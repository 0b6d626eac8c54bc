/*
 * Runs the login, read, restart and factory-reset steps of a session over the link, and records
 * why the last step failed as a text and a ResultCode. Login steps go through Answered, which
 * clears the old failure, runs the step (through Quietly, so the link's messages are silenced when
 * quiet) and turns a missing answer into the link's own reason. LogIn, LogInAgain and Read repeat
 * for the policy's number of tries, and Read logs in again first when a lost answer closed the
 * link. Restart and FactoryReset chain a request with the wait or reconnect, and only after an
 * acknowledgement.
 */
#include "app/DeviceSession.h"

#include "link/Sha.h"
#include "programming/UpgradeDecision.h"

namespace ostrel::app {

namespace {
// Used only when the link leaves no LastError of its own.
constexpr const char* NO_ANSWER = "Failed To Connect To Ostrel device";
constexpr const char* RESTART_NOT_ACKNOWLEDGED = "The appliance did not acknowledge the restart";
constexpr const char* RESET_NOT_ACKNOWLEDGED =
    "The appliance did not acknowledge the factory reset";
constexpr const char* NO_STATUS =
    "Failed to retrieve status from device. Please reconnect and try again.";

// ReadStatus returns this without sending anything when the running image is the flash loader.
std::string LoaderRunningMessage(const std::string& address) {
    return "The appliance at " + address +
           " runs its flash loader, which has no status to report. Restart it, or run the "
           "upgrade again if one was interrupted.";
}
}  // namespace

DeviceSession::DeviceSession(CZelkManager& link, bool quiet, SessionUse use, RetryPolicy retries)
    : link_(link), quiet_(quiet), use_(use), retries_(retries) {
    // A zero TryTimeoutMs leaves the link's answer wait as it was.
    if (retries_.TryTimeoutMs != 0) {
        link_.SetAnswerWait(retries_.TryTimeoutMs);
    }
}

template <typename Step>
bool DeviceSession::Quietly(Step step) {
    if (!quiet_) {
        return step();
    }
    // The scope object lives only until this one step returns.
    CZelkManager::QuietScope quiet(link_);
    return step();
}

template <typename Login>
bool DeviceSession::Answered(Login login) {
    // Cleared first, so that a successful login leaves Failure() empty and FailureCode() Ok.
    failure_.clear();
    failureCode_ = ResultCode::Ok;
    if (!Quietly(login)) {
        std::string reason = link_.LastError.empty() ? NO_ANSWER : link_.LastError;
        // Nobody could have answered: say why nothing went out.
        if (!link_.LoginSendFailure().empty()) {
            reason += ": " + link_.LoginSendFailure();
        }
        return Fail(reason, LoginFailureCode(link_));
    }
    return true;
}

bool DeviceSession::Fail(const std::string& reason, ResultCode code) {
    failure_ = reason;
    failureCode_ = code;
    return false;
}

bool DeviceSession::LogIn(const std::string& address, const std::string& port,
                          const std::string& password, uint32_t timeoutMs) {
    const std::string typed = DevicePasswordText(password);
    // Set before the first try; the rule stays on the link after LogIn returns, for every later
    // exchange on it.
    link_.SetAnswerRule(use_ == SessionUse::Changing ? CZelkManager::AnswerRule::DeviceAddressOnly
                                                     : CZelkManager::AnswerRule::AnyOnBroadcast);
    // Every try waits the same time: the policy's own wait, else timeoutMs.
    const uint32_t wait = retries_.WaitPerTry(timeoutMs);
    // The count goes down by one after each failed try. With Tries() giving 3, the tries run at 3,
    // 2 and 1, and the third failure returns false. A count of 1 or less still makes exactly one
    // try. LoginMayBeRetried can end the loop earlier.
    for (int tries = retries_.Tries();; --tries) {
        if (Answered([&] { return link_.Connect(address, port, typed, wait); })) {
            return true;
        }
        if (tries <= 1 || !LoginMayBeRetried(link_)) {
            return false;
        }
    }
}

bool DeviceSession::LogInAgain() {
    // The wait per try comes from the standard login timeout, because no caller passes one here.
    const uint32_t wait = retries_.WaitPerTry(CZelkManager::LOGIN_TIMEOUT_MS);
    for (int tries = retries_.Tries();; --tries) {
        if (Refresh(wait)) {
            return true;
        }
        if (tries <= 1 || !LoginMayBeRetried(link_)) {
            return false;
        }
    }
}

bool DeviceSession::Read(const std::function<bool()>& exchange) {
    for (int tries = retries_.Tries();; --tries) {
        if (Quietly(exchange)) {
            return true;
        }
        // An aborted link ends the tries, even when the policy allows more.
        if (tries <= 1 || link_.Aborted()) {
            return false;
        }
        // A lost answer closed the link.
        if (!link_.IsConnected() && !LogInAgain()) {
            return false;
        }
    }
}

ConfigResult DeviceSession::ReadConfiguration(ConfigChange& change) {
    ConfigResult result;
    // The lambda keeps the last attempt's ConfigResult, so the caller gets the reason even when
    // every try failed; Read's own bool is not needed.
    Read([&] { return (result = change.Read()).Ok(); });
    return result;
}

ConfigResult DeviceSession::VerifyConfiguration(ConfigChange& change) {
    ConfigResult result;
    // Only a record that could not be read back is worth reading again.
    Read([&] { return (result = change.Verify()).Failure != ConfigFailure::ReadFailed; });
    return result;
}

bool DeviceSession::Refresh(uint32_t timeoutMs) {
    return Answered([&] { return link_.Reconnect(timeoutMs); });
}

bool DeviceSession::ReadStatus() {
    failure_.clear();
    failureCode_ = ResultCode::Ok;
    // Checked before anything is sent. The failure is already cleared, so only this refusal is
    // recorded.
    if (IsFlashLoaderRunning(link_.RunningImage)) {
        return Fail(LoaderRunningMessage(link_.DeviceAddress()), ResultCode::Refused);
    }
    // Fail always returns false, so a failed read records NO_STATUS and the whole expression is
    // still false.
    return Read([&] { return link_.GetStatus(); }) || Fail(NO_STATUS, ResultCode::NoAnswer);
}

bool DeviceSession::RequestRestart() {
    failure_.clear();
    failureCode_ = ResultCode::Ok;
    // The scope covers the restart request only, not the wait afterwards.
    CZelkManager::OneApplianceScope oneAppliance(link_);
    return link_.Restart(true) || Fail(RESTART_NOT_ACKNOWLEDGED, ResultCode::NoAnswer);
}

bool DeviceSession::WaitUntilBack(uint32_t timeoutMs) {
    return Answered([&] { return link_.WaitAndReconnect(timeoutMs); });
}

bool DeviceSession::RequestFactoryReset() {
    failure_.clear();
    failureCode_ = ResultCode::Ok;
    CZelkManager::OneApplianceScope oneAppliance(link_);
    return link_.SetFactoryDefaults(true) || Fail(RESET_NOT_ACKNOWLEDGED, ResultCode::NoAnswer);
}

bool DeviceSession::ReconnectAfterFactoryReset() {
    // FACTORY_RESET_RECONNECT_MS gives the appliance 10000 ms at its old address.
    return Refresh(FACTORY_RESET_RECONNECT_MS);
}

DeviceSession::ChangeOutcome DeviceSession::Restart(bool waitUntilBack) {
    ChangeOutcome outcome;
    outcome.Acknowledged = RequestRestart();
    // Without an acknowledgement there is no wait, and Online stays false.
    if (outcome.Acknowledged && waitUntilBack) {
        outcome.Online = WaitUntilBack();
    }
    return outcome;
}

DeviceSession::ChangeOutcome DeviceSession::FactoryReset() {
    ChangeOutcome outcome;
    outcome.Acknowledged = RequestFactoryReset();
    // Online is true only when the reconnect after an acknowledged reset succeeds.
    if (outcome.Acknowledged) {
        outcome.Online = ReconnectAfterFactoryReset();
    }
    return outcome;
}

}  // namespace ostrel::app
