#pragma once

#include <string>
#include <vector>

#include "cli/CliOutput.h"
#include "config/ConfigFields.h"

namespace ostrel::cli {

// A key's value as `config get --json` gives it: numbers as numbers,
// everything else as the text FormatConfigValue prints.
Json ConfigValueJson(const DeviceConfigRecord& record, const ConfigKey& key);

// Reads a value typed for a settable key into the record, with the pages'
// rules (strict dotted addresses, integer ranges, byte limits, blanks in the
// unique name become "_", passwords travel as digests). False with `error`
// set otherwise.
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
// The settable keys whose values differ; passwords show as "(changed)".
std::vector<ConfigDifference> DiffConfig(const DeviceConfigRecord& current,
                                         const DeviceConfigRecord& wanted);

}  // namespace ostrel::cli
