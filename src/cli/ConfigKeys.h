#pragma once

#include "cli/CliOutput.h"
#include "config/ConfigFields.h"

namespace ostrel::cli {

// A key's value as `config get --json` gives it: numbers as numbers,
// everything else as the text FormatConfigValue prints.
Json ConfigValueJson(const DeviceConfigRecord& record, const ConfigKey& key);

}  // namespace ostrel::cli
