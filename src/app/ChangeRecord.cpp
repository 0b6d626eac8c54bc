/*
 * Builds the history lines for configuration changes, restarts and factory resets. Each entry
 * starts from NewHistoryEntry with the command and the address the operation used, takes its MAC
 * address and serial number from the record read before the change through TakeIdentity, and then
 * gets Outcome and Reason from the result it is given. Configuration entries also carry the source
 * file's path and digest. Their reason names the changed keys, found by comparing the formatted
 * values of settable keys, and never the values themselves.
 */
#include "app/ChangeRecord.h"

#include "app/Sha256.h"
#include "config/ConfigFields.h"
#include "platform/MacAddressText.h"

namespace ostrel::app {

namespace {

// Joins the key names after one word, e.g. {"X", "Y"} gives "changed X, Y" and an empty list gives
// "nothing changed".
std::string ChangedText(const std::vector<std::string>& keys) {
    if (keys.empty()) {
        return "nothing changed";
    }
    std::string text = "changed";
    for (size_t i = 0; i < keys.size(); ++i) {
        text += (i == 0 ? " " : ", ") + keys[i];
    }
    return text;
}

HistoryEntry ConfigEntry(const std::string& command, const std::string& address,
                         const DeviceConfigRecord& before, const ConfigSource& source) {
    HistoryEntry entry = NewHistoryEntry(command, address);
    TakeIdentity(before, entry);
    entry.File = source.Path;
    entry.FileSha256 = source.Sha256;
    return entry;
}

}  // namespace

void TakeIdentity(const DeviceConfigRecord& record, HistoryEntry& entry) {
    // An all-zero MAC address marks a record that was never read, so Mac stays empty rather than
    // holding a row of zeros; the serial number is copied as it stands.
    const bool macRead = record.MACAddress != MacAddress{};
    entry.Mac = macRead ? FormatMacAddress(record.MACAddress) : "";
    entry.Serial = record.SerialNumber;
}

std::vector<std::string> ChangedKeys(const DeviceConfigRecord& before,
                                     const DeviceConfigRecord& wanted) {
    std::vector<std::string> keys;
    for (const auto& key : ConfigKeys()) {
        // Keys are compared by their formatted text, so two values that format alike count as
        // unchanged; read-only keys are never listed.
        if (key.Has(SETTABLE) && FormatConfigValue(before, key) != FormatConfigValue(wanted, key)) {
            keys.emplace_back(key.Name);
        }
    }
    return keys;
}

ConfigSource SourceOf(const std::filesystem::path& path) {
    ConfigSource source;
    source.Path = path.string();
    std::string reason;
    // The reason of a failed read is dropped: the entry simply carries whatever digest FileSha256
    // left in source.Sha256.
    FileSha256(path, source.Sha256, reason);
    return source;
}

HistoryEntry ConfigHistoryEntry(const std::string& command, const std::string& address,
                                const DeviceConfigRecord& before, const DeviceConfigRecord& wanted,
                                const ConfigResult& result, const ConfigSource& source) {
    HistoryEntry entry = ConfigEntry(command, address, before, source);
    entry.Outcome = result.Ok() ? OUTCOME_COMPLETE : OUTCOME_FAILED;
    entry.Reason = result.Ok() ? ChangedText(ChangedKeys(before, wanted)) : result.Reason;
    return entry;
}

HistoryEntry ConfigHistoryEntry(const std::string& command, const std::string& address,
                                const DeviceConfigRecord& before, const DeviceConfigRecord& wanted,
                                const GuardResult& result, const ConfigSource& source) {
    HistoryEntry entry = ConfigEntry(command, address, before, source);
    entry.Outcome = OutcomeName(result.Outcome);
    // A failed guarded change falls back to its report when the failure gives no reason of its
    // own.
    if (result.Outcome == GuardOutcome::Failed) {
        entry.Reason = result.Failure.Reason.empty() ? result.Report : result.Failure.Reason;
    } else {
        // Every other outcome ("confirmed", "reverted", ...) joins the changed keys and the
        // report, e.g. "changed X; " followed by the report's text.
        entry.Reason = ChangedText(ChangedKeys(before, wanted)) + "; " + result.Report;
    }
    return entry;
}

ConfigResult AppliedWithRestart(bool accepted, const std::string& refusal, bool readBack,
                                const std::vector<const ConfigKey*>& notTaken) {
    // The checks follow the order of Apply's steps, and the first failure wins: a refusal, then a
    // missing read-back, then keys not taken. An empty ConfigResult means the change went through.
    if (!accepted) {
        return {ConfigFailure::NotSent,
                refusal.empty() ? "the appliance did not accept the configuration" : refusal};
    }
    if (!readBack) {
        return {ConfigFailure::ReadFailed, "no answer after restart"};
    }
    if (!notTaken.empty()) {
        return {ConfigFailure::NotTaken, NotTakenText(notTaken, false)};
    }
    return {};
}

HistoryEntry DeviceChangeHistoryEntry(const std::string& command, const std::string& address,
                                      const DeviceConfigRecord& record, bool done,
                                      const std::string& reason) {
    HistoryEntry entry = NewHistoryEntry(command, address);
    TakeIdentity(record, entry);
    entry.Outcome = done ? OUTCOME_COMPLETE : OUTCOME_FAILED;
    entry.Reason = reason;
    return entry;
}

}  // namespace ostrel::app
