#pragma once

#include <cstdint>
#include <string>

#include "link/ZelkManager.h"

namespace ostrel::app {

// One operator's session with one appliance, as both the window and the
// command line hold it: logging in, restarting and waiting until the
// appliance answers again, returning it to factory defaults and reconnecting
// afterwards. Every front waits the same times, because they are decided
// here (and the link's own limits), not by the front.
//
// The steps are separate so that a front can show what it waits for between
// them (the window's wait windows); the whole sequences are there for fronts
// that show nothing in between.
//
// A quiet session (the command line, batch units) shows no message boxes of
// the link's own: the reason of a failure is returned by Failure() instead.
//
// What a session is for decides whose answers count (the link's AnswerRule).
// A session for reading (info, status, reading the configuration, the
// window's Connect page) may log in through a broadcast and takes whichever
// appliance answers; DeviceAddress then names it. A session for changing
// (upgrade, configuration changes, restart, factory reset) names one
// appliance: its login goes only to one host address, and the login answer
// and every reply after it must come from that address and the management
// port, even one ending in .255. LogIn leaves the link under the session's
// rule for what follows on it (the programming engine's own logins, the
// wait after a restart). The restart and factory-reset requests name one
// appliance in every session.
enum class SessionUse { Reading, Changing };

class DeviceSession {
  public:
    // How long an appliance is given to answer at its address again after a
    // factory reset (it may come back elsewhere: its factory settings use
    // DHCP).
    static constexpr uint32_t FACTORY_RESET_RECONNECT_MS = 10000;
    // How long an appliance is given to come back after a restart: the
    // link's longest restart time.
    static constexpr uint32_t RESTART_WAIT_MS = CZelkManager::LONGEST_RESTART_MS;

    DeviceSession(CZelkManager& link, bool quiet, SessionUse use = SessionUse::Reading);

    // Logs in to `address` on `port` with the password as the operator typed
    // it, wherever it was typed (a page, a password file, the environment, a
    // prompt): its device form is used, in which a space stands for '+'.
    bool LogIn(const std::string& address, const std::string& port, const std::string& password,
               uint32_t timeoutMs = CZelkManager::LOGIN_TIMEOUT_MS);
    // Logs in again with what the last login used.
    bool Refresh(uint32_t timeoutMs = CZelkManager::LOGIN_TIMEOUT_MS);
    // The address whose answer the last successful login took (for reading
    // through a broadcast: the appliance that answered).
    const std::string& AnsweredBy() const { return link_.DeviceAddress(); }

    // Reads the status record. An appliance running its flash loader has no
    // status to give: refused, with Failure() saying so and nothing sent.
    bool ReadStatus();

    // Sends the restart and waits for its acknowledgement.
    bool RequestRestart();
    // Keeps logging in until the appliance answers or `timeoutMs` have
    // passed (after the link's short pause for a restarting appliance).
    bool WaitUntilBack(uint32_t timeoutMs = RESTART_WAIT_MS);

    // Sends the factory reset and waits for its acknowledgement.
    bool RequestFactoryReset();
    // Logs in again at the same address after a factory reset.
    bool ReconnectAfterFactoryReset();

    // What the outcome of a whole restart or factory reset was.
    struct ChangeOutcome {
        bool Acknowledged = false;  // the appliance acknowledged the request
        bool Online = false;        // it answered a login again afterwards
    };
    // Restart, then wait until it answers again (unless !waitUntilBack).
    ChangeOutcome Restart(bool waitUntilBack);
    // Factory reset, then reconnect.
    ChangeOutcome FactoryReset();

    // Why the last step failed, for the operator: "Invalid password",
    // "Failed To Connect To Ostrel device", ...; empty after a success.
    const std::string& Failure() const { return failure_; }

    CZelkManager& Link() { return link_; }

  private:
    // Runs a link step with the link's own messages silenced when quiet.
    template <typename Step>
    bool Quietly(Step step);
    // Runs a login step; when the appliance did not answer it, the link's
    // reason becomes Failure().
    template <typename Login>
    bool Answered(Login login);
    bool Fail(const std::string& reason);

    CZelkManager& link_;
    bool quiet_;
    SessionUse use_;
    std::string failure_;
};

}  // namespace ostrel::app
