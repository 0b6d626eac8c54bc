#pragma once

// The one catalogue of the configuration record's keys: for each key its
// record tag and field, its kind, the range or byte limit the utility
// accepts, how the pages name it, and where it is used (the device
// configuration file, `ostrel config get/set`). The network and test pages,
// the configuration file and the command line all check values through it.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "link/DeviceRecords.h"

namespace ostrel {

class CIni;

enum class KeyKind { Address, Number, Flag, Text, UniqueName, Password, Mac };

// Where a key is used.
enum KeyUse : unsigned {
    IN_FILE = 1,   // one of the 23 keys of a device configuration file
    SHOWN = 2,     // printed by `ostrel config get`
    SETTABLE = 4,  // changed by `ostrel config set` and `config apply`
};

using ConfigKeyField =
    std::variant<uint32_t DeviceConfigRecord::*, uint16_t DeviceConfigRecord::*,
                 int16_t DeviceConfigRecord::*, std::string DeviceConfigRecord::*, std::monostate>;

struct ConfigKey {
    const char* Name;  // the key of the file and the command line
    uint16_t Tag;      // the record's tag
    KeyKind Kind;
    ConfigKeyField Field;
    // How the pages name the value in their messages ("URL", "Board
    // Address"); null when no page names it.
    const char* Label;
    unsigned Use;
    // Numbers: the range the pages accept (Min == Max == 0: none).
    int64_t Min = 0;
    int64_t Max = 0;
    // Texts: the bytes the record field holds (0: no limit of its own, as for
    // passwords, which travel as digests). A number typed in a box of its
    // own: the characters the box takes.
    int Limit = 0;

    bool Has(KeyUse use) const { return (Use & use) != 0; }
    bool IsNumber() const { return Kind == KeyKind::Number || Kind == KeyKind::Flag; }
    bool IsText() const { return Kind == KeyKind::Text || Kind == KeyKind::UniqueName; }
};

// Every key: the 23 of the configuration file in their order, then the ones
// `config get` also prints, then the rest.
const std::vector<ConfigKey>& ConfigKeys();
// By name, ignoring letter case (as INI key names are); null when unknown.
const ConfigKey* FindConfigKey(const std::string& name);
// The key of a record field (every field named here has one).
const ConfigKey& ConfigKeyOf(ConfigKeyField field);

// Why a value is not accepted.
enum class ValueProblem { None, NotInteger, OutOfRange, TooLong };

// The number against the key's range.
ValueProblem CheckNumber(const ConfigKey& key, int64_t value);
// The text (UTF-8) against the bytes the key's field holds.
ValueProblem CheckText(const ConfigKey& key, const std::string& text);
// The record's value of the key against its range or limit.
ValueProblem CheckValue(const ConfigKey& key, const DeviceConfigRecord& record);
// What the pages say about the problem: "Enter an integer.", "Enter an
// integer between 500 and 1526.", "Enter no more than 255 characters.".
std::string ProblemText(const ConfigKey& key, ValueProblem problem);
// The refusal of a text longer than `limit` bytes.
std::string TooLongText(int limit);

// The value as a number (0 for keys that hold none).
int64_t NumberOf(const DeviceConfigRecord& record, const ConfigKey& key);
// The value as `config get` prints it: addresses dotted, the MAC address as
// 00-11-22-33-44-55, numbers in decimal.
std::string FormatConfigValue(const DeviceConfigRecord& record, const ConfigKey& key);

// The value as shown to the operator: FormatConfigValue, except that a
// password (which the appliance reports as its digest, and which logs in as
// well as the password itself) shows as "(set)" or "(empty)" unless
// `showSecrets`.
std::string ShownConfigValue(const DeviceConfigRecord& record, const ConfigKey& key,
                             bool showSecrets);

// A unique name as the appliance keeps it: blanks become "_".
std::string DeviceUniqueName(const std::string& typed);

// Whether the appliance reports the key's setting in `record`: TcpMTU 0, a
// negative signed flag and DefaultDSCP 0xFFFF are "not reported", and the
// pages disable them.
bool IsReported(const ConfigKey& key, const DeviceConfigRecord& record);

// The section of a device configuration file.
inline constexpr const char* CONFIG_FILE_SECTION = "OstrelCtCommission";

// An address key: written as "%u.%u.%u.%u"; read with the dotted-decimal
// rule (0 for a missing or malformed value).
void ExchangeAddressKey(CIni& ini, bool read, uint32_t& field, const std::string& key);

// Exchanges the 23 keys of a device configuration file with the record, in
// their order: read mode replaces each field by the file's value (a missing
// key gives 0, 0.0.0.0 or ""), write mode writes each field as a template.
// Passwords and unique-name lists are the caller's business. Write mode
// replaces the file once, readable by its owner only; false when that failed
// (the file is then as it was).
bool ExchangeConfigurationKeys(CIni& ini, bool read, DeviceConfigRecord& config);

}  // namespace ostrel
