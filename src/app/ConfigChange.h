#pragma once

// A change of an appliance's configuration record, the same for every front:
// read the record, make the wanted one (from KEY=VALUE assignments or a
// device configuration file), check it against the field catalogue, show
// the difference, send it. The window's Configure From File, `ostrel config
// set` and `ostrel config apply` all go through here; failures come back as
// typed results for the front to present.

#include <filesystem>
#include <string>
#include <vector>

#include "link/DeviceRecords.h"

namespace ostrel {

class CIni;
class CZelkManager;
struct ConfigKey;

enum class ConfigFailure {
    None,
    NotAssignment,  // an assignment is not KEY=VALUE
    UnknownKey,     // no such configuration key
    BadValue,       // read-only key, malformed or out-of-range value, text too long
    ReadFailed,     // the appliance's record could not be read
    NotReported,    // a setting the appliance does not report would change
    NotSent,        // the record could not go out or was not taken
};

struct ConfigResult {
    ConfigFailure Failure = ConfigFailure::None;
    // What the operator is told.
    std::string Reason;

    bool Ok() const { return Failure == ConfigFailure::None; }
    // The value was refused before anything was read or sent because of what
    // was typed or written in the file (as opposed to the appliance's state).
    bool IsInputError() const {
        return Failure == ConfigFailure::NotAssignment || Failure == ConfigFailure::UnknownKey ||
               Failure == ConfigFailure::BadValue;
    }
};

struct ConfigAssignment {
    const ConfigKey* Key;
    std::string Value;
};

struct ConfigDifference {
    std::string Key;
    std::string Old;
    std::string New;
};

// Reads "KEY=VALUE" texts and checks each value with the pages' rules (strict
// dotted addresses, integer ranges, byte limits), before anything is read
// from an appliance.
ConfigResult ParseAssignments(const std::vector<std::string>& texts,
                              std::vector<ConfigAssignment>& assignments);

// Whether a device configuration file holds values (a non-empty
// TargetDNSName); any other is made a template by the window.
bool HoldsDeviceConfiguration(CIni& ini);

// What happens to a value list that lies outside its configuration file's
// folder: refused, asked about (default No), or used.
enum class OutsideLists { Refuse, Ask, Allow };

class ConfigChange {
  public:
    // Works on the link's record; the link is logged in to the appliance.
    explicit ConfigChange(CZelkManager& link);

    // Reads the appliance's record; the wanted record starts from it.
    ConfigResult Read();

    // Puts typed values into the wanted record; a setting the appliance does
    // not report cannot be changed.
    ConfigResult Assign(const std::vector<ConfigAssignment>& assignments);

    // Puts the values of a device configuration file into the wanted record:
    // passwords become digests, and a unique name "file@LIST" takes the next
    // value of LIST (beside the file) when `takeListValue`, else keeps the
    // appliance's and PendingList names the list. Every value that changes
    // is checked: texts against their field's byte limit and, with
    // `checkRanges`, numbers against their range and settings the appliance
    // does not report (the window sends a file's numbers as read).
    ConfigResult TakeFile(CIni& ini, bool checkRanges, bool takeListValue);

    // The settable keys whose values differ; passwords show as "(hidden)"
    // -> "(changed)".
    std::vector<ConfigDifference> Differences() const;

    // Sends the wanted record, whole, with no restart.
    ConfigResult Send();

    const DeviceConfigRecord& Current() const { return current_; }
    const DeviceConfigRecord& Wanted() const { return wanted_; }
    // The value list whose next value the unique name was not given ("" when
    // none); see TakeFile.
    const std::string& PendingList() const { return pendingList_; }

    // How TakeFile treats a value list outside the file's folder (Ask unless
    // set; the window asks, the command line refuses unless told to allow).
    void SetOutsideLists(OutsideLists policy) { outsideLists_ = policy; }

    // The window's Configure From File: asks for a file, then
    // ExchangeConfigurationFile. 0 when the choice was cancelled.
    int ConfigureFromFile();
    // Reads the appliance's record; a file that holds values is sent (its
    // texts checked against their byte limits first), any other becomes a
    // template of the appliance's values that is sent back. Later logins use
    // the file's password. 1 in read mode, 0 for a template.
    int ExchangeConfigurationFile(CIni& ini);

  private:
    // Whether a list outside the file's folder may be used (OutsideLists).
    bool MayUseOutsideList(const std::string& listName, const std::filesystem::path& folder);
    CZelkManager& link_;
    DeviceConfigRecord current_;
    DeviceConfigRecord wanted_;
    std::string pendingList_;
    OutsideLists outsideLists_ = OutsideLists::Ask;
    // The device password as the file (or template) holds it.
    std::string filePassword_;
};

}  // namespace ostrel
