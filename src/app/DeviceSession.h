#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/ConfigChange.h"
#include "app/ResultCode.h"
#include "app/RetryPolicy.h"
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
//
// How often a login and a read are tried is the session's RetryPolicy: the
// command line and batches try again after a loss, the window's pages keep
// their single try (the default).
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

    // A policy with its own wait per try sets it on the link
    // (CZelkManager::SetAnswerWait) for what follows on it.
    DeviceSession(CZelkManager& link, bool quiet, SessionUse use = SessionUse::Reading,
                  RetryPolicy retries = RetryPolicy::SingleTry());

    // Logs in to `address` on `port` with the password as the operator typed
    // it, wherever it was typed (a page, a password file, the environment, a
    // prompt): its device form is used, in which a space stands for '+'.
    // Tried as the policy says (each try waits the policy's time, else
    // `timeoutMs`); a refused password is not tried again.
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

    // Runs `exchange`, one request that changes nothing and its answer (true
    // when the answer came), as the policy says: after a loss, which closes
    // the link, it logs in again (its login tried as LogIn's) and tries
    // again. Ends at the first answer, after the last try, or when the login
    // again fails for good (a refused password).
    bool Read(const std::function<bool()>& exchange);
    // The appliance's configuration record into `change` (ConfigChange::Read),
    // tried as Read tries.
    ConfigResult ReadConfiguration(ConfigChange& change);
    // After ConfigChange::Send: the read back and comparison
    // (ConfigChange::Verify), its read tried as Read tries. The record is
    // never sent again here.
    ConfigResult VerifyConfiguration(ConfigChange& change);

    const RetryPolicy& Retries() const { return retries_; }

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
    // The same as a stable code (bad-password, no-answer, ...); Ok after a
    // success.
    ResultCode FailureCode() const { return failureCode_; }

    CZelkManager& Link() { return link_; }

  private:
    // Runs a link step with the link's own messages silenced when quiet.
    template <typename Step>
    bool Quietly(Step step);
    // Runs a login step; when the appliance did not answer it, the link's
    // reason becomes Failure().
    template <typename Login>
    bool Answered(Login login);
    bool Fail(const std::string& reason, ResultCode code);
    // Logs in again with what the last login used, tried as LogIn's.
    bool LogInAgain();

    CZelkManager& link_;
    bool quiet_;
    SessionUse use_;
    RetryPolicy retries_;
    std::string failure_;
    ResultCode failureCode_ = ResultCode::Ok;
};

}  // namespace ostrel::app
