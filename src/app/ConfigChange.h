#pragma once

// A change of an appliance's configuration record, the same for every front:
// read the record, make the wanted one (from KEY=VALUE assignments or a
// device configuration file), check it against the field catalogue, show
// the difference, send it. The window's Configure From File, `ostrel config
// set` and `ostrel config apply` all go through here; failures come back as
// typed results for the front to present.

#include <filesystem>
#include <optional>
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
    NotTaken,       // acknowledged, but a changed value does not read back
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

// Verify after write: the keys whose value changed from `before` (the record
// as read) to `sent` (the record acknowledged) but whose value `readBack`
// (the record read once after the acknowledgement) does not hold. Values are
// compared as a read leaves them (the URL trimmed, an empty one shown as the
// dotted TargetIP); a password only where `readBack` reports it as a digest.
// Not compared: a setting `before` or `sent` leaves unreported (IsReported;
// the pages disable those, and an unreported value is not written), the
// proxy without HasProxy (not written), and the appliance's own values (its
// version, serial number and run time). In catalogue order.
std::vector<const ConfigKey*> KeysNotTaken(const DeviceConfigRecord& before,
                                           const DeviceConfigRecord& sent,
                                           const DeviceConfigRecord& readBack);

// The value of `key` as a read of the record leaves it (FormatConfigValue,
// but the URL trimmed and an empty one shown as the dotted TargetIP), so
// that a record made from a file compares with one read from an appliance.
std::string ValueAsRead(const DeviceConfigRecord& record, const ConfigKey& key);

// What the operator is told about keys that did not take: by their names
// (the command line's keys), or by the pages' labels where they have one.
std::string NotTakenText(const std::vector<const ConfigKey*>& keys, bool byLabel);

// The KEY=VALUE lines of a values file (its text already decoded), so that
// new passwords need not stand in the process's arguments: blank lines and
// lines starting with "#" are skipped, a line's end (LF or CR LF) is not part
// of its value, and a value is otherwise taken exactly as written. A line
// without "=" is refused by its number, never by its text, which may hold a
// password.
ConfigResult ReadValuesFile(const std::string& text, const std::string& fileName,
                            std::vector<std::string>& assignments);

// Whether a device configuration file holds values (a non-empty
// TargetDNSName); any other is made a template by the window.
bool HoldsDeviceConfiguration(CIni& ini);

// Whether a unique name names a value list ("file@names.txt", any letter
// case) whose next value the appliance is to get.
bool NamesValueList(const std::string& uniqueName);

// What happens to a value list that lies outside its configuration file's
// folder: refused, asked about (default No), or used.
enum class OutsideLists { Refuse, Ask, Allow };

class ConfigChange {
  public:
    // Works on the link's record; the link is logged in to the appliance.
    explicit ConfigChange(CZelkManager& link);

    // Reads the appliance's record; the wanted record starts from it.
    ConfigResult Read();

    // Starts from records made elsewhere (the window's network page): the
    // record as read, and the one to send.
    void Take(const DeviceConfigRecord& current, const DeviceConfigRecord& wanted) {
        current_ = current;
        wanted_ = wanted;
    }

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
    // After Send: reads the record back once and compares the keys sent as
    // changed (KeysNotTaken). NotTaken names those that did not take;
    // ReadFailed when the record cannot be read back.
    ConfigResult Verify();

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
    // After ExchangeConfigurationFile: the file it used, and how sending its
    // record ended (none when nothing was sent).
    const std::string& ExchangedFile() const { return exchangedFile_; }
    const std::optional<ConfigResult>& FileSent() const { return fileSent_; }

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
    std::string exchangedFile_;
    std::optional<ConfigResult> fileSent_;
};

}  // namespace ostrel
