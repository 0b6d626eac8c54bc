#pragma once

// The history lines of the changes other than upgrades, the same for every
// front: configuration changes (the command line's `config set` and `config
// apply`, the window's Apply and Configure From File), restarts and factory
// resets. Each line names the appliance by the address the operation used
// and, where the operation read its record before the change, by its MAC
// address and serial number.

#include <filesystem>
#include <string>
#include <vector>

#include "app/ChangeHistory.h"
#include "app/ConfigChange.h"
#include "app/GuardedNetworkChange.h"
#include "link/DeviceRecords.h"

namespace ostrel::app {

// The names of the operations in the history, as the command line names them.
inline constexpr const char* CONFIG_SET_COMMAND = "config set";
inline constexpr const char* CONFIG_APPLY_COMMAND = "config apply";
inline constexpr const char* RESTART_COMMAND = "restart";
inline constexpr const char* FACTORY_RESET_COMMAND = "factory-reset";

// The outcomes of a change that is not an upgrade (an upgrade's are its
// ResultName), beside a guarded change's OutcomeName.
inline constexpr const char* OUTCOME_COMPLETE = "complete";
inline constexpr const char* OUTCOME_FAILED = "failed";

// Puts the MAC address and serial number of `record` into `entry`; a record
// that was never read (no serial number, an all-zero MAC address) leaves
// them empty.
void TakeIdentity(const DeviceConfigRecord& record, HistoryEntry& entry);

// The names of the settable keys whose values differ between the two records,
// in catalogue order (names only: a value may be a password).
std::vector<std::string> ChangedKeys(const DeviceConfigRecord& before,
                                     const DeviceConfigRecord& wanted);

// A configuration file a change came from: its path and SHA-256 as it was
// read (FileSha256). Empty for a change typed in.
struct ConfigSource {
    std::string Path;
    std::string Sha256;
};
// The source for the file at `path`; its digest empty when it cannot be read.
ConfigSource SourceOf(const std::filesystem::path& path);

// The history line of one change of an appliance's configuration record:
// `before` is the record as read (its identity), `wanted` the one sent. A
// change that went through ends "complete" with the reason "changed KEY,
// KEY"; one that did not, "failed" with `result`'s reason.
HistoryEntry ConfigHistoryEntry(const std::string& command, const std::string& address,
                                const DeviceConfigRecord& before, const DeviceConfigRecord& wanted,
                                const ConfigResult& result, const ConfigSource& source = {});
// The same for a guarded change of the network settings: its outcome's name
// ("confirmed", "reverted", "not reverted", "failed") and its report.
HistoryEntry ConfigHistoryEntry(const std::string& command, const std::string& address,
                                const DeviceConfigRecord& before, const DeviceConfigRecord& wanted,
                                const GuardResult& result, const ConfigSource& source = {});

// How the window's Apply ended for the history: it sends the record (which
// the appliance `accepted` or refused, the link saying why in `refusal`),
// restarts the appliance and reads the record back (`readBack`), where the
// keys `notTaken` did not take.
ConfigResult AppliedWithRestart(bool accepted, const std::string& refusal, bool readBack,
                                const std::vector<const ConfigKey*>& notTaken);

// The history line of a restart or factory reset of the appliance at
// `address` (`record` as read before, for its identity): "complete" with
// `reason` when `done`, else "failed".
HistoryEntry DeviceChangeHistoryEntry(const std::string& command, const std::string& address,
                                      const DeviceConfigRecord& record, bool done,
                                      const std::string& reason);

}  // namespace ostrel::app
