/*
 * Saves and restores the simulated appliances' settings as one JSON document. SaveState turns each
 * ApplianceState into an entry through IdentityToJson and RecordToJson, with addresses as dotted
 * text and MAC addresses as six hyphen-separated hex pairs, and replaces the file whole. LoadState
 * reads the file back under a size cap and lays each entry over the matching base settings through
 * SettingsFromJson and RecordFromJson, where an absent key keeps the base value. A malformed value
 * throws inside these helpers, and LoadState turns the exception into its error text without
 * touching base. The "address" and "flash" keys that SaveState writes are not read back.
 */
#include "StateFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "ConfigFields.h"
#include "config/AtomicFile.h"
#include "link/Sha.h"
#include "platform/DottedDecimal.h"
#include "platform/RegularFile.h"

namespace ostrel::sim {

namespace {

using nlohmann::json;

// Far more than the state of any set of simulated appliances.
constexpr uint64_t MAX_STATE_FILE_BYTES = 16u * 1024 * 1024;

// Eighteen bytes hold the seventeen characters and the terminator, in upper-case hex, e.g.
// {0x00,0x1B,0x7A,0,0,1} gives "00-1B-7A-00-00-01".
std::string FormatMac(const std::array<uint8_t, 6>& mac) {
    char text[18];
    std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    return text;
}

std::array<uint8_t, 6> ParseMac(const std::string& text) {
    std::array<unsigned, 6> parts{};
    char tail = 0;
    // The length check and the trailing %c work together. With one-digit groups, seventeen
    // characters leave something over for %c, so sscanf returns 7 and the text is refused. A count
    // of 6 means six groups that fill the text exactly.
    if (text.size() != 17 ||
        std::sscanf(text.c_str(), "%2x-%2x-%2x-%2x-%2x-%2x%c", &parts[0], &parts[1], &parts[2],
                    &parts[3], &parts[4], &parts[5], &tail) != 6) {
        throw std::invalid_argument("bad MAC address " + text);
    }
    std::array<uint8_t, 6> mac{};
    for (size_t i = 0; i < 6; ++i) {
        mac[i] = static_cast<uint8_t>(parts[i]);
    }
    return mac;
}

// A whole number within T's range. A fraction, or a number out of range, is
// refused rather than converted (a float beyond the range has no value as
// T), and so is anything else.
template <typename T>
T WholeNumber(const json& value, const std::string& name) {
    using Limits = std::numeric_limits<T>;
    // A non-negative number parsed from text is stored as unsigned and a negative one as integer,
    // so each value takes one branch. A float takes neither and is refused. Example: for uint8_t,
    // 300 passes the type test but exceeds 255 and throws "... from 0 to 255".
    if (value.is_number_unsigned()) {
        const uint64_t number = value.get<uint64_t>();
        if (number <= static_cast<uint64_t>(Limits::max())) {
            return static_cast<T>(number);
        }
    } else if (value.is_number_integer()) {
        // The unsigned case was tested first, so this branch sees only negative numbers. Their
        // lower bound is T's minimum, which for an unsigned T is 0 and refuses them all. The upper
        // test is reached only for non-negative values, so comparing them as uint64_t cannot wrap.
        const int64_t number = value.get<int64_t>();
        if (number >= static_cast<int64_t>(Limits::min()) &&
            (number < 0 || static_cast<uint64_t>(number) <= static_cast<uint64_t>(Limits::max()))) {
            return static_cast<T>(number);
        }
    }
    throw std::invalid_argument(name + " must be a whole number from " +
                                std::to_string(Limits::min()) + " to " +
                                std::to_string(Limits::max()));
}

// Turns a ParseIpv4 failure into an exception, which LoadState reports.
uint32_t ParseAddress(const std::string& text) {
    uint32_t ip = 0;
    if (!ParseIpv4(text, ip)) {
        throw std::invalid_argument("bad address " + text);
    }
    return ip;
}

// Tag1Text and SerialNumber are written apart from the writable field list. Each writable field's
// member type then picks its form: every uint32_t as a dotted address, every 6-byte array as a
// MAC, and anything else as a plain JSON value.
json RecordToJson(const DeviceConfigRecord& record) {
    json out = json::object();
    out["Tag1Text"] = record.Tag1Text;
    out["SerialNumber"] = record.SerialNumber;
    for (const auto& field : WritableConfigFields()) {
        std::visit(
            [&](auto member) {
                const auto& value = record.*member;
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, uint32_t>) {
                    out[field.name] = FormatDottedAddress(value);
                } else if constexpr (std::is_same_v<T, std::array<uint8_t, 6>>) {
                    out[field.name] = FormatMac(value);
                } else {
                    out[field.name] = value;
                }
            },
            field.field);
    }
    out["HasProxy"] = record.HasProxy;
    return out;
}

// Only keys that are present change the record, so a partial object edits just those fields. A
// value of the wrong JSON type makes get throw, and that is caught in LoadState.
void RecordFromJson(const json& in, DeviceConfigRecord& record) {
    if (!in.is_object()) {
        throw std::invalid_argument("a record must be an object");
    }
    if (in.contains("Tag1Text")) {
        record.Tag1Text = in.at("Tag1Text").get<std::string>();
    }
    if (in.contains("SerialNumber")) {
        record.SerialNumber = in.at("SerialNumber").get<std::string>();
    }
    if (in.contains("HasProxy")) {
        record.HasProxy = WholeNumber<int>(in.at("HasProxy"), "HasProxy");
    }
    for (const auto& field : WritableConfigFields()) {
        if (!in.contains(field.name)) {
            continue;
        }
        const json& value = in.at(field.name);
        std::visit(
            [&](auto member) {
                auto& target = record.*member;
                using T = std::decay_t<decltype(target)>;
                if constexpr (std::is_same_v<T, uint32_t>) {
                    target = ParseAddress(value.get<std::string>());
                } else if constexpr (std::is_same_v<T, std::array<uint8_t, 6>>) {
                    target = ParseMac(value.get<std::string>());
                } else if constexpr (std::is_integral_v<T>) {
                    target = WholeNumber<T>(value, field.name);
                } else {
                    target = value.get<T>();
                }
            },
            field.field);
    }
    // Passwords are kept only as digests, also when the file was edited by hand.
    record.Password = StoredPassword(record.Password);
    record.TargetPassword = StoredPassword(record.TargetPassword);
}

// ApplicationImage is written along with the three names that --fill can set.
json IdentityToJson(const Identity& identity) {
    return {{"ModelName", identity.ModelName},
            {"FirmwareVersion", identity.FirmwareVersion},
            {"LoaderVersion", identity.LoaderVersion},
            {"ApplicationImage", identity.ApplicationImage}};
}

void IdentityFromJson(const json& in, Identity& identity) {
    // Pairs each key with a pointer to its member. Absent keys leave the field, and a non-string
    // value throws.
    for (auto [key, field] : {std::pair{"ModelName", &identity.ModelName},
                              std::pair{"FirmwareVersion", &identity.FirmwareVersion},
                              std::pair{"LoaderVersion", &identity.LoaderVersion},
                              std::pair{"ApplicationImage", &identity.ApplicationImage}}) {
        if (in.contains(key)) {
            *field = in.at(key).get<std::string>();
        }
    }
}

// Each section is optional. "record" is read before "factoryDefaults" on purpose.
void SettingsFromJson(const json& in, ApplianceSettings& settings) {
    if (in.contains("identity")) {
        IdentityFromJson(in.at("identity"), settings.identity);
    }
    if (in.contains("record")) {
        RecordFromJson(in.at("record"), settings.record);
    }
    if (in.contains("factoryDefaults")) {
        // Defaults without earlier ones start from the record as just updated. Example: if
        // "record" changes the IP and "factoryDefaults" carries only Tag1Text, the defaults become
        // the new record with that Tag1Text.
        DeviceConfigRecord defaults = settings.factoryDefaults.value_or(settings.record);
        RecordFromJson(in.at("factoryDefaults"), defaults);
        settings.factoryDefaults = defaults;
    }
    if (in.contains("restartMs")) {
        settings.restartMs = WholeNumber<uint32_t>(in.at("restartMs"), "restartMs");
    }
}

}  // namespace

bool LoadState(const std::string& path, std::vector<ApplianceSettings>& base, std::string& error) {
    // Read as a regular file of bounded size: a named pipe or a device in its
    // place would otherwise block the simulator or fill its memory.
    std::string text;
    std::string reason;
    // The size cap turns an oversized file into Failed or NotRegular with `reason` set. Missing
    // returns true and leaves base as it was.
    switch (ReadRegularFile(path, text, reason, MAX_STATE_FILE_BYTES)) {
        case FileOpenResult::Ok:
            break;
        case FileOpenResult::Missing:
            return true;
        case FileOpenResult::NotRegular:
        case FileOpenResult::Failed:
            error = "cannot read " + path + ": " + reason;
            return false;
    }
    try {
        json document = json::parse(text);
        // at() throws when the key is absent, so a document without "appliances" is refused.
        const json& appliances = document.at("appliances");
        if (!appliances.is_array()) {
            throw std::invalid_argument("\"appliances\" must be an array");
        }
        // Entries are applied to a copy, so an exception at any entry leaves base entirely
        // unchanged.
        std::vector<ApplianceSettings> loaded = base;
        // Both bounds apply. With three appliances and a file of five entries, the first three are
        // updated. With a file of one entry, appliances 2 and 3 keep their base settings.
        for (size_t i = 0; i < appliances.size() && i < loaded.size(); ++i) {
            SettingsFromJson(appliances[i], loaded[i]);
        }
        base = std::move(loaded);
    } catch (const std::exception& e) {
        error = path + ": " + e.what();
        return false;
    }
    return true;
}

bool SaveState(const std::string& path, const std::vector<ApplianceState>& appliances,
               std::string& error) {
    json list = json::array();
    for (const auto& state : appliances) {
        json entry{{"address", state.address},
                   {"identity", IdentityToJson(state.settings.identity)},
                   {"record", RecordToJson(state.settings.record)},
                   {"restartMs", state.settings.restartMs},
                   {"flash", {{"pages", state.flashPages}, {"digest", state.flashDigest}}}};
        // The key is written only when defaults exist. When it is loaded back, the defaults start
        // from the record.
        if (state.settings.factoryDefaults) {
            entry["factoryDefaults"] = RecordToJson(*state.settings.factoryDefaults);
        }
        list.push_back(std::move(entry));
    }
    json document{{"appliances", list}};

    // The file holds password digests: a new one is readable by its owner
    // only, an existing one keeps its mode. The path is the operator's own
    // --state argument, so a link there names the file meant: the file it
    // points at is replaced and the link stays.
    std::error_code linkError;
    std::filesystem::path target(path);
    // If symlink_status fails, is_symlink is false, so the error is cleared and the plain path is
    // written.
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(target, linkError))) {
        // weakly_canonical resolves the whole chain of links even when the final file does not
        // exist yet.
        target = std::filesystem::weakly_canonical(target, linkError);
    } else {
        linkError.clear();  // no file yet, or not a link
    }
    // Uses an indent of two. With the replace handler, invalid UTF-8 in a text field comes out as
    // U+FFFD instead of making dump throw.
    const std::string text =
        document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    if (linkError || !ReplaceFileContent(target, text, 0600)) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace ostrel::sim
