#include "programming/BatchFirmwareTable.h"

#include <cstdio>

namespace ostrel {

std::optional<std::filesystem::path> BatchFirmwareFile(const std::string& firmwareVersion,
                                                       const std::string& modelName) {
    int major = 0;
    int minor = 0;
    if (std::sscanf(firmwareVersion.c_str(), "%d.%d", &major, &minor) != 2) {
        return std::nullopt;
    }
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

}  // namespace ostrel
