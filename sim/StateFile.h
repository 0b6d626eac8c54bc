#pragma once

#include <string>
#include <vector>

#include "ApplianceSettings.h"
#include "FlashMemory.h"

namespace ostrel::sim {

// What ostrel-sim keeps of one appliance between runs.
struct ApplianceState {
    std::string address;
    ApplianceSettings settings;  // identity, record, factory defaults, restart time
    size_t flashPages = 0;       // saved only
    std::string flashDigest;     // saved only (FlashMemory::Digest)
};

// The state file: JSON, {"appliances": [{"address", "identity", "record",
// "factoryDefaults", "restartMs", "flash": {"pages", "digest"}}, ...]}.
// Records use the device configuration file's key names; addresses are dotted
// text, the MAC address "00-1B-7A-00-00-01", passwords their digests.

// Reads the file over `base` (one entry per appliance, in order): values the
// file carries replace those in base[i]; entries beyond base are ignored. A
// missing file is not an error (nothing changes). False with `error` set when
// the file cannot be read or parsed.
bool LoadState(const std::string& path, std::vector<ApplianceSettings>& base, std::string& error);

// Writes the file (through a temporary file renamed into place).
bool SaveState(const std::string& path, const std::vector<ApplianceState>& appliances,
               std::string& error);

}  // namespace ostrel::sim
