#pragma once

#include "cli/CliOutput.h"
#include "config/ConfigFields.h"

namespace ostrel::cli {

// A key's value as `config get --json` gives it: numbers as numbers,
// everything else as the text ShownConfigValue gives.
Json ConfigValueJson(const DeviceConfigRecord& record, const ConfigKey& key, bool showSecrets);

}  // namespace ostrel::cli
