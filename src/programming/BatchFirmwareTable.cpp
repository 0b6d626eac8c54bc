/*
 * Maps an appliance's firmware version and model text to a firmware file in a per-version folder,
 * and lists every file that mapping can produce. The list is built by calling the mapping itself,
 * so the two cannot drift apart.
 */
#include "programming/BatchFirmwareTable.h"

#include <algorithm>

#include "platform/DottedDecimal.h"

namespace ostrel {

std::optional<std::filesystem::path> BatchFirmwareFile(const std::string& firmwareVersion,
                                                       const std::string& modelName) {
    int32_t numbers[4] = {0, 0, 0, 0};
    // A version needs at least a major and a minor number.
    if (ScanDottedNumbers(firmwareVersion, numbers) < 2) {
        return std::nullopt;
    }
    const int32_t major = numbers[0];
    const int32_t minor = numbers[1];
    // Only majors 4 to 6 use this suffix. For example, "5.1" with a model containing "Core1" gives
    // v5_1/OstrelCXMoem_C1.bfu.
    const std::string core = modelName.find("Core1") != std::string::npos ? "_C1.bfu" : "_C0.bfu";
    auto file = [](const char* folder, const std::string& name) {
        return std::filesystem::path(folder) / name;
    };
    switch (major) {
        case 1:
            return file("v1_0", "ZELKOnOstrelCT1.bfu");
        case 2:
            return file("v2_0", "ZELK2OnOstrelCT1.bfu");
        case 3:
            // Only minor 1 is special here. Any other minor, such as 3.2, falls back to the .0
            // file.
            return minor == 1 ? file("v3_1", "QUOROnOstrelCT1oem.bfu")
                              : file("v3_0", "QUOROnOstrelCT1.bfu");
        case 4:
            return file("v4_0", "OstrelCXT" + core);
        case 5:
            return minor == 1 ? file("v5_1", "OstrelCXMoem" + core)
                              : file("v5_0", "OstrelCXM" + core);
        case 6:
            return file("v6_0", "OstrelCM2" + core);
        default:
            return std::nullopt;
    }
}

std::vector<std::filesystem::path> BatchFirmwareTableFiles() {
    // Every version the table knows, with and without "Core1" in the model.
    static const char* const versions[] = {"1.0", "2.0", "3.0", "3.1", "4.0", "5.0", "5.1", "6.0"};
    std::vector<std::filesystem::path> files;
    for (const char* version : versions) {
        for (const char* model : {"", "Core1"}) {
            const auto file = BatchFirmwareFile(version, model);
            // Majors 1 to 3 ignore the model, so both model texts yield the same path. The 16
            // calls leave 12 distinct files.
            if (file && std::find(files.begin(), files.end(), *file) == files.end()) {
                files.push_back(*file);
            }
        }
    }
    return files;
}

}  // namespace ostrel
