/*
 * Reads, edits, checks, sends and verifies an appliance's configuration record through the link.
 * ConfigChange holds current_, the record as read, and wanted_, the record to send. Read or a file
 * exchange must fill current_ before Assign or TakeFile change wanted_. Send then hands wanted_ to
 * the link, and Verify reads the record back and names the keys the appliance acknowledged but did
 * not take. Typed KEY=VALUE texts pass ParseValue, which ParseAssignments also runs on a scratch
 * record to check them early. ExchangeConfigurationFile drives the window's file path: read a
 * device file or write a template, send, then switch the login password.
 */
#include "app/ConfigChange.h"

#include <strings.h>

#include <filesystem>

#include "config/ConfigFields.h"
#include "config/Ini.h"
#include "config/ValueList.h"
#include "link/Sha.h"
#include "link/ZelkManager.h"
#include "platform/DottedDecimal.h"
#include "platform/TextTrim.h"

namespace ostrel {

namespace {

using R = DeviceConfigRecord;

constexpr const char* RETRIEVE_FAILED =
    "Failed to retrieve configuration from device. Please reconnect and try again.";
constexpr const char* NOT_SENT = "The configuration was not sent";
constexpr const char* NOT_READ_BACK =
    "The configuration was sent, but it could not be read back to check it";
constexpr const char* CHANGED = "(changed)";
constexpr const char* HIDDEN = "(hidden)";
// The caption of the link's own refusals of a record.
constexpr const char* UPDATE_CAPTION = "Configuration update";

constexpr const char* CONFIG_FILE_FILTER = "ZELK Configuration Files (*.ini)|*.ini|";
constexpr const char* CONFIG_FILE_EXTENSION = "ini";
// A UniqueName starting with this (any letter case) names a value list.
constexpr const char* UNIQUE_NAME_LIST_PREFIX = "file@";
// Must stay the length of UNIQUE_NAME_LIST_PREFIX: it bounds the case-blind comparison and cuts
// the prefix off the list's name.
constexpr size_t UNIQUE_NAME_LIST_PREFIX_LENGTH = 5;

ConfigResult Refused(ConfigFailure failure, std::string reason) {
    return {failure, std::move(reason)};
}

ConfigResult ValueRefused(const ConfigKey& key, ValueProblem problem) {
    return Refused(ConfigFailure::BadValue,
                   std::string(key.Name) + ": " + ProblemText(key, problem));
}

// An optional sign and decimal digits, nothing else.
bool ParseInteger(const std::string& text, int64_t& value) {
    // At most 12 characters keeps std::stoll well inside the int64_t range. A lone sign is
    // refused; "+42" gives 42, while "4 2" and "0x10" are refused.
    if (text.empty() || text.size() > 12) {
        return false;
    }
    size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
    if (i == text.size()) {
        return false;
    }
    for (size_t j = i; j < text.size(); ++j) {
        if (text[j] < '0' || text[j] > '9') {
            return false;
        }
    }
    value = std::stoll(text);
    return true;
}

// Reads a value typed for a key into the record, with the pages' rules:
// strict dotted addresses, integer ranges, byte limits, blanks in the unique
// name become "_", passwords in their device form travel as digests.
ConfigResult ParseValue(const ConfigKey& key, const std::string& text, R& record) {
    // Read-only keys are refused before any parsing; the Mac kind is never settable and falls
    // through to the same refusal at the end.
    if (!key.Has(SETTABLE)) {
        return Refused(ConfigFailure::BadValue, std::string(key.Name) + " is read-only");
    }
    switch (key.Kind) {
        case KeyKind::Address: {
            uint32_t address = 0;
            if (!ParseIpv4(text, address)) {
                return Refused(ConfigFailure::BadValue, std::string(key.Name) + ": '" + text +
                                                            "' is not a dotted IPv4 address");
            }
            // key.Field is a variant of member pointers, and an Address key's must hold a uint32_t
            // member: std::get throws std::bad_variant_access on any other alternative.
            record.*std::get<uint32_t R::*>(key.Field) = address;
            return {};
        }
        case KeyKind::Number:
        case KeyKind::Flag: {
            int64_t value = 0;
            if (!ParseInteger(text, value)) {
                return ValueRefused(key, ValueProblem::NotInteger);
            }
            if (const ValueProblem problem = CheckNumber(key, value);
                problem != ValueProblem::None) {
                return ValueRefused(key, problem);
            }
            // Number and Flag fields are 16-bit, signed or unsigned; the value has passed
            // CheckNumber before it is narrowed by the cast.
            if (auto p = std::get_if<uint16_t R::*>(&key.Field)) {
                record.** p = static_cast<uint16_t>(value);
            } else if (auto q = std::get_if<int16_t R::*>(&key.Field)) {
                record.** q = static_cast<int16_t>(value);
            }
            return {};
        }
        case KeyKind::Text:
        case KeyKind::UniqueName: {
            // The unique name is converted to its device form first, so the byte limits are
            // checked on the text that is actually stored.
            const std::string value =
                key.Kind == KeyKind::UniqueName ? DeviceUniqueName(text) : text;
            if (const ValueProblem problem = CheckText(key, value); problem != ValueProblem::None) {
                return ValueRefused(key, problem);
            }
            record.*std::get<std::string R::*>(key.Field) = value;
            return {};
        }
        case KeyKind::Password:
            // Passwords get no length or range check: the typed text becomes its device form and
            // is stored through StoredPassword.
            record.*std::get<std::string R::*>(key.Field) =
                StoredPassword(DevicePasswordText(text));
            return {};
        case KeyKind::Mac:
            break;
    }
    return Refused(ConfigFailure::BadValue, std::string(key.Name) + " is read-only");
}

// A setting the appliance does not report keeps the value it was read with.
ConfigResult CheckReported(const ConfigKey& key, const R& current, const R& wanted) {
    // Only a changed value is refused; assigning an unreported setting the value it already has
    // passes.
    if (!IsReported(key, current) && NumberOf(current, key) != NumberOf(wanted, key)) {
        return Refused(
            ConfigFailure::NotReported,
            std::string(key.Name) + " is not reported by this appliance and cannot be set");
    }
    return {};
}

// Values the appliance sets itself: reported, never written.
bool IsApplianceOwn(const ConfigKey& key) {
    // Compares the variant of member pointers, so a key is matched by the record field it names
    // and not by its name.
    return key.Field == ConfigKeyField{&R::ConfigVersion} ||
           key.Field == ConfigKeyField{&R::SerialNumber} ||
           key.Field == ConfigKeyField{&R::RunTime};
}

bool IsProxyKey(const ConfigKey& key) {
    return key.Field == ConfigKeyField{&R::ProxyHost} ||
           key.Field == ConfigKeyField{&R::ProxyPort} ||
           key.Field == ConfigKeyField{&R::ProxyUser} ||
           key.Field == ConfigKeyField{&R::ProxyPassword};
}

}  // namespace

std::string ValueAsRead(const R& record, const ConfigKey& key) {
    // TargetDNSName is compared in its as-read form through TargetNameAsRead; every other key uses
    // its formatted value.
    if (key.Field == ConfigKeyField{&R::TargetDNSName}) {
        return TargetNameAsRead(record);
    }
    return FormatConfigValue(record, key);
}

bool NamesValueList(const std::string& uniqueName) {
    return strncasecmp(uniqueName.c_str(), UNIQUE_NAME_LIST_PREFIX,
                       UNIQUE_NAME_LIST_PREFIX_LENGTH) == 0;
}

std::vector<const ConfigKey*> KeysNotTaken(const R& before, const R& sent, const R& readBack) {
    std::vector<const ConfigKey*> keys;
    for (const auto& key : ConfigKeys()) {
        // A key is passed over when the appliance sets it itself, when the change left it
        // unchanged, when either record does not report it, or when it is a proxy key and the sent
        // record has HasProxy 0.
        if (IsApplianceOwn(key) || ValueAsRead(before, key) == ValueAsRead(sent, key) ||
            !IsReported(key, before) || !IsReported(key, sent) ||
            (IsProxyKey(key) && sent.HasProxy == 0)) {
            continue;
        }
        if (key.Kind == KeyKind::Password) {
            const std::string& reported = readBack.*std::get<std::string R::*>(key.Field);
            // A password only reads back as a digest. A reading that is no digest cannot be
            // compared and is passed over, and a digest that matches the sent one in any letter
            // case counts as taken.
            if (!IsPasswordDigest(reported) ||
                strcasecmp(reported.c_str(), StoredPassword(ValueAsRead(sent, key)).c_str()) == 0) {
                continue;
            }
        } else if (ValueAsRead(sent, key) == ValueAsRead(readBack, key)) {
            continue;
        }
        keys.push_back(&key);
    }
    return keys;
}

// For keys named X and Y the text ends "did not take these values: X, Y". With byLabel, a key's
// Label is used where it has one.
std::string NotTakenText(const std::vector<const ConfigKey*>& keys, bool byLabel) {
    std::string names;
    for (const ConfigKey* key : keys) {
        if (!names.empty()) {
            names += ", ";
        }
        names += byLabel && key->Label != nullptr ? key->Label : key->Name;
    }
    return "The Ostrel device acknowledged the configuration but did not take " +
           std::string(keys.size() == 1 ? "this value: " : "these values: ") + names;
}

ConfigResult ParseAssignments(const std::vector<std::string>& texts,
                              std::vector<ConfigAssignment>& assignments) {
    for (const std::string& text : texts) {
        const size_t eq = text.find('=');
        // A missing '=' or an empty key such as "=5" is refused; an empty value such as "X=" goes
        // on to ParseValue.
        if (eq == std::string::npos || eq == 0) {
            return Refused(ConfigFailure::NotAssignment, "'" + text + "' is not KEY=VALUE");
        }
        const ConfigKey* key = FindConfigKey(text.substr(0, eq));
        if (key == nullptr) {
            return Refused(ConfigFailure::UnknownKey, "unknown key '" + text.substr(0, eq) + "'");
        }
        // Each value is checked on a throwaway record; only the key and its raw text are kept, and
        // Assign parses that text again into wanted_.
        R scratch;
        if (ConfigResult parsed = ParseValue(*key, text.substr(eq + 1), scratch); !parsed.Ok()) {
            return parsed;
        }
        assignments.push_back({key, text.substr(eq + 1)});
    }
    return {};
}

ConfigResult ReadValuesFile(const std::string& text, const std::string& fileName,
                            std::vector<std::string>& assignments) {
    // Lines are gathered apart and appended only once the whole file has passed, so a bad line
    // leaves `assignments` untouched.
    std::vector<std::string> found;
    size_t start = 0;
    // `number` counts every line, comments and blanks included, so the error names the line as an
    // editor shows it. A final newline ends the loop because start then equals text.size().
    for (int number = 1; start < text.size(); ++number) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const std::string_view trimmed = TrimmedView(line);
        if (trimmed.empty() || trimmed.front() == '#') {
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos || TrimmedView(std::string_view(line).substr(0, eq)).empty()) {
            return Refused(ConfigFailure::NotAssignment, "line " + std::to_string(number) + " of " +
                                                             fileName + " is not KEY=VALUE");
        }
        // Only the key is trimmed and the '=' and value are kept as written, e.g. "  Port = 80"
        // becomes "Port= 80".
        found.push_back(Trimmed(std::string_view(line).substr(0, eq)) + line.substr(eq));
    }
    assignments.insert(assignments.end(), found.begin(), found.end());
    return {};
}

bool HoldsDeviceConfiguration(CIni& ini) {
    // A file counts as a device configuration only when it holds a non-empty TargetDNSName.
    return !ini.ReadText("TargetDNSName").empty();
}

ConfigChange::ConfigChange(CZelkManager& link) : link_(link) {}

ConfigResult ConfigChange::Read() {
    // On failure current_ and wanted_ keep whatever they held before.
    if (!link_.GetConfiguration()) {
        return Refused(ConfigFailure::ReadFailed, RETRIEVE_FAILED);
    }
    current_ = link_.DeviceConfig;
    // wanted_ starts as a copy, so every key that is not assigned is sent back as read.
    wanted_ = current_;
    return {};
}

ConfigResult ConfigChange::Assign(const std::vector<ConfigAssignment>& assignments) {
    // Assignments apply in order and a later one for the same key wins. The first failure returns
    // at once and leaves the earlier values in wanted_.
    for (const auto& [key, value] : assignments) {
        if (ConfigResult parsed = ParseValue(*key, value, wanted_); !parsed.Ok()) {
            return parsed;
        }
        if (ConfigResult reported = CheckReported(*key, current_, wanted_); !reported.Ok()) {
            return reported;
        }
    }
    return {};
}

ConfigResult ConfigChange::TakeFile(CIni& ini, bool checkRanges, bool takeListValue) {
    pendingList_.clear();
    // Each call starts again from the values read, so nothing from an earlier file or assignment
    // is carried over.
    wanted_ = current_;
    ExchangeConfigurationKeys(ini, true, wanted_);
    // The file's password is kept before it is turned into a digest; ExchangeConfigurationFile
    // passes it to the link for later logins.
    filePassword_ = wanted_.Password;
    // Passwords travel and are stored as digests; the file may hold either.
    wanted_.TargetPassword = StoredPassword(wanted_.TargetPassword);
    wanted_.Password = StoredPassword(wanted_.Password);

    // Whether the unique name draws from a value list is decided once, from the file's own value,
    // before the loop below.
    const bool fromList = NamesValueList(wanted_.UniqueName);
    for (const auto& key : ConfigKeys()) {
        if (!key.Has(SETTABLE) ||
            FormatConfigValue(current_, key) == FormatConfigValue(wanted_, key)) {
            continue;
        }
        if (key.Kind == KeyKind::UniqueName && fromList) {
            continue;  // the list's value is checked once it is taken
        }
        // Text keys are always checked. Number ranges and the reporting check only run with
        // checkRanges, which ExchangeConfigurationFile leaves off, so a device file's numbers are
        // sent as read.
        if (key.IsText() || checkRanges) {
            if (const ValueProblem problem = CheckValue(key, wanted_);
                problem != ValueProblem::None) {
                return ValueRefused(key, problem);
            }
        }
        if (checkRanges) {
            if (ConfigResult reported = CheckReported(key, current_, wanted_); !reported.Ok()) {
                return reported;
            }
        }
    }
    if (!fromList) {
        return {};
    }
    // The list is kept beside the configuration file: an installed program's
    // own folder is a system one that the operator neither fills nor may
    // write the assignments to.
    const std::string listName = wanted_.UniqueName.substr(UNIQUE_NAME_LIST_PREFIX_LENGTH);
    const std::filesystem::path folder = std::filesystem::path(ini.GetFileName()).parent_path();
    // A list outside the file's folder is read only when the outsideLists_ setting or the operator
    // allows it.
    if (!IsListInFolder(listName, folder) && !MayUseOutsideList(listName, folder)) {
        return Refused(ConfigFailure::BadValue,
                       "UniqueName: the value list '" + listName + "' is outside the folder of " +
                           ini.GetFileName() + "; lists are read only from that folder or below");
    }
    const std::string list = CIni::ResolveFileName(listName, 1, folder);
    // Without takeListValue the list is only remembered in pendingList_, and the unique name keeps
    // its current value, so Differences shows no change for it.
    if (!takeListValue) {
        pendingList_ = list;
        wanted_.UniqueName = current_.UniqueName;
        return {};
    }
    // The value drawn from the list gets the same check as a typed unique name.
    wanted_.UniqueName = TakeNextValueFromList(list, link_.GetPrompter());
    const ConfigKey& uniqueName = ConfigKeyOf(&R::UniqueName);
    if (const ValueProblem problem = CheckValue(uniqueName, wanted_);
        problem != ValueProblem::None) {
        return ValueRefused(uniqueName, problem);
    }
    return {};
}

bool ConfigChange::MayUseOutsideList(const std::string& listName,
                                     const std::filesystem::path& folder) {
    // A set choice of Allow or Deny answers without asking. Ask puts the question to the operator,
    // with No as the default answer.
    if (outsideLists_ != OutsideLists::Ask) {
        return outsideLists_ == OutsideLists::Allow;
    }
    return link_.GetPrompter().AskWithDefault(
               "The value list '" + listName + "' lies outside the folder " + folder.string() +
                   ".\nA configuration file from someone else may name any file this way.\n\n"
                   "Read the list and send its next value?",
               UPDATE_CAPTION, MessageButtons::YesNo, MessageIcon::Warning,
               MessageAnswer::No) == MessageAnswer::Yes;
}

std::vector<ConfigDifference> ConfigChange::Differences() const {
    std::vector<ConfigDifference> differences;
    for (const auto& key : ConfigKeys()) {
        if (!key.Has(SETTABLE)) {
            continue;
        }
        std::string before = FormatConfigValue(current_, key);
        std::string after = FormatConfigValue(wanted_, key);
        if (before == after) {
            continue;
        }
        // Password differences show only that they changed; neither the old nor the new digest is
        // shown.
        if (key.Kind == KeyKind::Password) {
            before = HIDDEN;
            after = CHANGED;
        }
        differences.push_back({key.Name, before, after});
    }
    return differences;
}

ConfigResult ConfigChange::Send() {
    // The link's DeviceConfig is overwritten with wanted_ before the send, whatever its outcome.
    link_.DeviceConfig = wanted_;
    if (!link_.SetConfiguration(false)) {
        return Refused(ConfigFailure::NotSent,
                       link_.LastError.empty() ? NOT_SENT : link_.LastError);
    }
    return {};
}

ConfigResult ConfigChange::Verify() {
    if (!link_.GetConfiguration()) {
        return Refused(ConfigFailure::ReadFailed, NOT_READ_BACK);
    }
    // Compares with current_ as the record before, so Read or a file exchange must have filled it
    // for this change.
    const auto keys = KeysNotTaken(current_, wanted_, link_.DeviceConfig);
    if (!keys.empty()) {
        return Refused(ConfigFailure::NotTaken, NotTakenText(keys, false));
    }
    return {};
}

int ConfigChange::ConfigureFromFile() {
    OpenFileRequest request;
    request.filter = CONFIG_FILE_FILTER;
    request.defaultExtension = CONFIG_FILE_EXTENSION;
    const std::string chosen = link_.GetPrompter().ChooseOpenFile(request);
    // An empty choice means the operator cancelled, and nothing is read, written or sent.
    if (chosen.empty()) {
        return 0;
    }
    CIni ini(chosen, CONFIG_FILE_SECTION, 1, link_.ProgramFolder);
    return ExchangeConfigurationFile(ini);
}

int ConfigChange::ExchangeConfigurationFile(CIni& ini) {
    // The record starts from the appliance's values; a failure leaves the
    // values it had.
    link_.GetConfiguration();
    current_ = link_.DeviceConfig;
    exchangedFile_ = ini.GetFileName();
    // Cleared so that the result of an earlier file's send is never reported for this one.
    fileSent_.reset();

    // A file holding a test server name is read; any other is made a template
    // of the appliance's values, which are sent back.
    const bool read = HoldsDeviceConfiguration(ini);
    // A file that is not text is neither read nor overwritten; the reason is shown and nothing is
    // sent.
    if (!ini.NotTextReason().empty()) {
        // Neither read nor made a template: the file stays as it is.
        link_.GetPrompter().ShowMessage(ini.NotTextReason(), UPDATE_CAPTION, MessageButtons::Ok,
                                        MessageIcon::None);
        return 0;
    }
    ConfigResult taken;
    if (read) {
        // A missing key gives 0, 0.0.0.0 or "", not the old value, and the
        // file's numbers are sent as read.
        taken = TakeFile(ini, false, true);
    } else {
        // A notice, not a failure: the template is written next.
        link_.GetPrompter().ShowMessage("Configuration file '" + ini.GetFileName() +
                                            "' could not be found. A default will be created.",
                                        APPLICATION_TITLE, MessageButtons::Ok,
                                        MessageIcon::Information);
        wanted_ = current_;
        // In template mode the appliance's values are written into the file, and a failed write
        // stops before anything is sent.
        if (!ExchangeConfigurationKeys(ini, false, wanted_)) {
            link_.GetPrompter().ShowMessage(
                "Configuration file '" + ini.GetFileName() + "' could not be written.",
                UPDATE_CAPTION, MessageButtons::Ok, MessageIcon::None);
            return 0;
        }
        filePassword_ = wanted_.Password;
        wanted_.TargetPassword = StoredPassword(wanted_.TargetPassword);
        wanted_.Password = StoredPassword(wanted_.Password);
    }
    // For a template, `taken` stays a default ConfigResult, so it is always sent.
    if (taken.Ok()) {
        // Its own messages report a failure; no restart follows.
        fileSent_ = Send();
    } else {
        link_.GetPrompter().ShowMessage(taken.Reason, UPDATE_CAPTION, MessageButtons::Ok,
                                        MessageIcon::None);
    }

    // Later logins use the password now set. A digest from the file (always so
    // in a template) is kept out of LoginPassword when it is the digest of the
    // password already in use: a login sends the digest of LoginPassword, so
    // the digest itself would be refused.
    if (!IsPasswordDigest(filePassword_) ||
        filePassword_ != PasswordDigest(link_.LoginPassword())) {
        link_.UsePassword(filePassword_);
    }
    // Returns 1 when the file was read as a device configuration, even if the send failed, and 0
    // when a template was written.
    return read ? 1 : 0;
}

}  // namespace ostrel
