#include "programming/BatchFirmwareTable.h"

#include "platform/DottedDecimal.h"

namespace ostrel {

std::optional<std::filesystem::path> BatchFirmwareFile(const std::string& firmwareVersion,
                                                       const std::string& modelName) {
    int32_t numbers[4] = {0, 0, 0, 0};
    if (ScanDottedNumbers(firmwareVersion, numbers) < 2) {
        return std::nullopt;
    }
    const int32_t major = numbers[0];
    const int32_t minor = numbers[1];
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
