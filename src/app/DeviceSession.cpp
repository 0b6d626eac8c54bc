#include "app/DeviceSession.h"

#include "link/Sha.h"

namespace ostrel::app {

namespace {
constexpr const char* NO_ANSWER = "Failed To Connect To Ostrel device";
constexpr const char* RESTART_NOT_ACKNOWLEDGED = "The appliance did not acknowledge the restart";
constexpr const char* RESET_NOT_ACKNOWLEDGED =
    "The appliance did not acknowledge the factory reset";
}  // namespace

DeviceSession::DeviceSession(CZelkManager& link, bool quiet) : link_(link), quiet_(quiet) {}

template <typename Step>
bool DeviceSession::Quietly(Step step) {
    if (!quiet_) {
        return step();
    }
    CZelkManager::QuietScope quiet(link_);
    return step();
}

template <typename Login>
bool DeviceSession::Answered(Login login) {
    failure_.clear();
    if (!Quietly(login)) {
        return Fail(link_.LastError.empty() ? NO_ANSWER : link_.LastError);
    }
    return true;
}

bool DeviceSession::Fail(const std::string& reason) {
    failure_ = reason;
    return false;
}

bool DeviceSession::LogIn(const std::string& address, const std::string& port,
                          const std::string& password, uint32_t timeoutMs) {
    const std::string typed = DevicePasswordText(password);
    return Answered([&] { return link_.Connect(address, port, typed, timeoutMs); });
}

bool DeviceSession::Refresh(uint32_t timeoutMs) {
    return Answered([&] { return link_.Reconnect(timeoutMs); });
}

bool DeviceSession::RequestRestart() {
    failure_.clear();
    return link_.Restart(true) || Fail(RESTART_NOT_ACKNOWLEDGED);
}

bool DeviceSession::WaitUntilBack(uint32_t timeoutMs) {
    return Answered([&] { return link_.WaitAndReconnect(timeoutMs); });
}

bool DeviceSession::RequestFactoryReset() {
    failure_.clear();
    return link_.SetFactoryDefaults(true) || Fail(RESET_NOT_ACKNOWLEDGED);
}

bool DeviceSession::ReconnectAfterFactoryReset() {
    return Refresh(FACTORY_RESET_RECONNECT_MS);
}

DeviceSession::ChangeOutcome DeviceSession::Restart(bool waitUntilBack) {
    ChangeOutcome outcome;
    outcome.Acknowledged = RequestRestart();
    if (outcome.Acknowledged && waitUntilBack) {
        outcome.Online = WaitUntilBack();
    }
    return outcome;
}

DeviceSession::ChangeOutcome DeviceSession::FactoryReset() {
    ChangeOutcome outcome;
    outcome.Acknowledged = RequestFactoryReset();
    if (outcome.Acknowledged) {
        outcome.Online = ReconnectAfterFactoryReset();
    }
    return outcome;
}

}  // namespace ostrel::app
