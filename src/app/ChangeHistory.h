#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/UtcTime.h"

namespace ostrel::app {

// One operation that changed an appliance, as the history keeps it.
struct HistoryEntry {
    std::string Time;      // RFC 3339, UTC
    std::string Operator;  // the user name
    std::string Host;
    std::string Appliance;  // the address the operation named
    std::string Mac;        // empty when the record could not be read
    std::string Serial;
    std::string Command;  // "upgrade", "config set", "restart", ...
    std::string File;     // the firmware or configuration file, if any
    std::string FileSha256;
    std::string Key;  // signing key id, "unsigned (override)" or empty
    std::string VersionBefore;
    std::string VersionAfter;
    std::string Outcome;  // "complete", "failed", "skipped", "cancelled", ...
    std::string Reason;
};

// Fills Time, Operator and Host for an operation happening now.
HistoryEntry NewHistoryEntry(const std::string& command, const std::string& appliance);

// $XDG_STATE_HOME/ostrel/history.jsonl ($HOME/.local/state when the variable
// is unset or not an absolute path), the variables read through `variable`;
// empty when neither is set (no history is kept then).
using VariableReader = std::function<std::optional<std::string>(const std::string& name)>;
std::filesystem::path HistoryPath(const VariableReader& variable);
// The same from the process's environment.
std::filesystem::path DefaultHistoryPath();

// The append-only record of every change this user made to an appliance:
// one JSON line per operation. Several programs may append at once (an
// Ansible run starts many): each line goes in one write under a lock on the
// file and is synced before the call returns. Nothing is ever rewritten or
// cut; a damaged line is passed over by the reader with a warning.
class ChangeHistory {
  public:
    explicit ChangeHistory(std::filesystem::path path = DefaultHistoryPath())
        : path_(std::move(path)) {}
    const std::filesystem::path& Path() const { return path_; }

    // Appends the entry (the folder made, owner-only, when missing). False
    // with `error` naming the file and the reason.
    bool Append(const HistoryEntry& entry, std::string& error) const;

    struct Reading {
        std::vector<HistoryEntry> Entries;  // in the file's order
        // "history.jsonl line 7 is damaged; passed over", one per such line.
        std::vector<std::string> Warnings;
        std::string Error;  // the file could not be read (a missing file is empty, not an error)
    };
    Reading Read() const;

  private:
    std::filesystem::path path_;
};

// Appends the line of a change already made to the history at `path`:
// empty when it is written, else the warning for the operator ("cannot
// write the history ...: reason"). A history that cannot be written never
// undoes or fails the change itself.
std::string RecordChange(const std::filesystem::path& path, const HistoryEntry& entry);

// Which entries an operator asks for: those of one appliance (its address,
// or its MAC in any usual spelling) and from a moment on.
struct HistoryFilter {
    std::string Appliance;
    std::optional<SystemTime> Since;
};
std::vector<HistoryEntry> FilterHistory(const std::vector<HistoryEntry>& entries,
                                        const HistoryFilter& filter);

// The entries of one appliance, in the file's order: those carrying its MAC
// address (in any usual spelling), and those naming its address that carry
// no MAC address or when `mac` is empty (another appliance may have had the
// address before).
std::vector<HistoryEntry> ApplianceHistory(const std::vector<HistoryEntry>& entries,
                                           const std::string& address, const std::string& mac);

}  // namespace ostrel::app
