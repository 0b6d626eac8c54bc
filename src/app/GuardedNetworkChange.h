#pragma once

// A change of an appliance's network settings that undoes itself unless the
// appliance answers at its new address: the record is saved first, the
// change is sent and the appliance restarted; when no login at the new
// address succeeds in time, the appliance is looked for at its old address
// (and by its MAC address), given its saved record back and restarted. The
// outcome says only what was verified. `ostrel config set/apply
// --confirm-within` and the window's network page use it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/ConfigChange.h"
#include "link/DeviceRecords.h"

namespace ostrel {
class CZelkManager;
}

namespace ostrel::app {

// How long the appliance is given to answer at its new address, when not
// told otherwise, and the shortest time accepted: the restart wait plus 2 s.
inline constexpr uint32_t DEFAULT_CONFIRM_SECONDS = 120;
uint32_t SmallestConfirmSeconds();

// Reads SECONDS of --confirm-within: a whole number of seconds, not less than
// SmallestConfirmSeconds(). False with the operator's reason otherwise.
bool ParseConfirmSeconds(const std::string& text, uint32_t& seconds, std::string& reason);

// Whether going from `before` to `after` touches the settings that decide
// where the appliance answers (BoardIP, SubnetMask, DefGateway, UseDHCP).
bool ChangesNetworkAddress(const DeviceConfigRecord& before, const DeviceConfigRecord& after);
// Whether one of `assignments` names one of those settings.
bool NamesNetworkAddress(const std::vector<ConfigAssignment>& assignments);
// The usage error when the change touches none of them.
std::string NotANetworkChangeText();

// Where saved records go: $XDG_STATE_HOME/ostrel/saved, else
// $HOME/.local/state/ostrel/saved. Empty when neither variable is set.
std::filesystem::path SavedSettingsFolder(
    const std::function<std::optional<std::string>(const std::string&)>& getVariable);

// Writes `record` as a device configuration file (its 23 keys) plus the
// fields such a file lacks (MAC address, serial number, version, proxy,
// DSCP), readable by its owner only, in `folder` (made readable by its owner
// only). The file's name is new: the MAC address and a number. False with
// `reason` when it could not be written.
bool SaveRecord(const DeviceConfigRecord& record, const std::filesystem::path& folder,
                std::filesystem::path& file, std::string& reason);

enum class GuardOutcome {
    Failed,       // the change was not sent, or not taken (nothing restarted)
    Confirmed,    // the appliance answered at its new address
    Reverted,     // it did not; it answers at its old address with its old record
    NotReverted,  // it answers nowhere, or did not take its old record back
};

struct GuardResult {
    GuardOutcome Outcome = GuardOutcome::Failed;
    // Why the change failed (Failed).
    ConfigResult Failure;
    std::string OldAddress;
    // The new fixed address; with DHCP the address the appliance answered
    // at (empty when it did not).
    std::string NewAddress;
    // Where the appliance answers after a revert.
    std::string BackAt;
    std::filesystem::path SavedFile;
    uint32_t Seconds = DEFAULT_CONFIRM_SECONDS;
    // What the operator is told: "confirmed at 10.0.0.7", "reverted: no
    // answer at 10.0.0.7 within 120 s; back at 10.0.0.5", "not reverted: the
    // appliance answers nowhere; saved settings in FILE".
    std::string Report;
    // How to recover by hand (NotReverted).
    std::vector<std::string> RecoverySteps;

    bool Ok() const { return Outcome == GuardOutcome::Confirmed; }
};

// The outcome's name in results: "confirmed", "reverted", "not reverted",
// "failed".
const char* OutcomeName(GuardOutcome outcome);

class GuardedNetworkChange {
  public:
    // `change` has read the record and holds the wanted one; the link is
    // logged in to the appliance for changing.
    GuardedNetworkChange(CZelkManager& link, const ConfigChange& change, uint32_t seconds);
    // The same for a record made elsewhere (the window's network page):
    // `before` as read from the appliance, `wanted` to be sent whole.
    GuardedNetworkChange(CZelkManager& link, const DeviceConfigRecord& before,
                         const DeviceConfigRecord& wanted, uint32_t seconds);

    // Saves the record into `savedFolder`, sends the change, restarts the
    // appliance and confirms or reverts it.
    GuardResult Run(const std::filesystem::path& savedFolder);

  private:
    // Logs in at `address` (empty: FindByMac) until `windowMs` have passed
    // since `start` on the link's clock; true when the appliance that answered
    // there carries the MAC address read before the change.
    bool FindAt(const std::string& address, const std::string& password, uint32_t start,
                uint32_t windowMs);
    // Broadcast logins until one is answered by the appliance whose record
    // carries the MAC address; the link then names that appliance alone.
    bool FindByMac(const std::string& password, uint32_t start, uint32_t windowMs);
    // Sends `record`, restarts and checks that the appliance answers with it
    // where it says; false when it cannot be verified.
    bool Restore(const DeviceConfigRecord& record, const std::string& password,
                 std::string& backAt);

    CZelkManager& link_;
    ConfigChange change_;
    DeviceConfigRecord before_;
    DeviceConfigRecord wanted_;
    uint32_t seconds_;
};

}  // namespace ostrel::app
