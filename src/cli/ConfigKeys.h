#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "cli/CliOutput.h"
#include "link/DeviceRecords.h"

namespace ostrel::cli {

enum class KeyKind { Address, Number, Flag, Text, UniqueName, Password, Mac };

// One key of the device configuration file (or a read-only key of `get`),
// with the record field it maps to and the range the pages accept.
struct ConfigKey {
    const char* Name;
    KeyKind Kind;
    std::variant<uint32_t DeviceConfigRecord::*, uint16_t DeviceConfigRecord::*,
                 int16_t DeviceConfigRecord::*, std::string DeviceConfigRecord::*, std::monostate>
        Field;
    bool Writable;
    int64_t Min = 0;
    int64_t Max = 0;
    // Bytes a text key's record field holds (0: no limit of its own).
    int LimitBytes = 0;
};

// The 23 keys of the device configuration file in their order, then the
// read-only keys.
const std::vector<ConfigKey>& ConfigKeys();
// By name, ignoring letter case (as INI key names are); null when unknown.
const ConfigKey* FindConfigKey(const std::string& name);

// The value as `get` prints it: addresses dotted, the MAC as 00-11-22-33-44-55.
std::string FormatConfigValue(const DeviceConfigRecord& record, const ConfigKey& key);
// The same as a JSON value: numbers as numbers, everything else as text.
Json ConfigValueJson(const DeviceConfigRecord& record, const ConfigKey& key);

// Reads a value typed for a writable key into the record, with the pages'
// rules (strict dotted addresses, integer ranges, blanks in the unique name
// become "_", passwords travel as digests). False with `error` set otherwise.
bool ParseConfigValue(const ConfigKey& key, const std::string& text, DeviceConfigRecord& record,
                      std::string& error);
// Checks the record's value of a key against the pages' range (numbers) or
// the bytes its field holds (texts).
bool CheckConfigRange(const ConfigKey& key, const DeviceConfigRecord& record, std::string& error);
// False (with `error`) when the value is being changed on a setting the
// appliance does not report (TcpMTU 0, a negative flag): the pages disable
// those controls.
bool CheckReported(const ConfigKey& key, const DeviceConfigRecord& current,
                   const DeviceConfigRecord& wanted, std::string& error);

struct ConfigDifference {
    std::string Key;
    std::string Old;
    std::string New;
};
// The writable keys whose values differ; passwords show as "(changed)".
std::vector<ConfigDifference> DiffConfig(const DeviceConfigRecord& current,
                                         const DeviceConfigRecord& wanted);

}  // namespace ostrel::cli
