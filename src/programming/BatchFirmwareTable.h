#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// The firmware file a batch run installs on an appliance, relative to the
// firmware folder: chosen by the major and minor numbers of the appliance's
// firmware version ("%d.%d"; both must be present) and, for the newer
// families, by whether its model text names "Core1". Empty when the version
// cannot be read or has no file.
std::optional<std::filesystem::path> BatchFirmwareFile(const std::string& firmwareVersion,
                                                       const std::string& modelName);

// Every file BatchFirmwareFile can choose, relative to the firmware folder.
std::vector<std::filesystem::path> BatchFirmwareTableFiles();

}  // namespace ostrel
