#pragma once

// Helpers of the firmware page and upgrade dialog tests: an application
// image the simulated appliance accepts, written as a .bfu file.

#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <string>
#include <vector>

#include "firmware/BfuWriter.h"
#include "firmware/Firmware.h"
#include "platform/Prompter.h"
#include "sim/ApplianceSettings.h"

namespace ostrel::guitest {

inline constexpr const char* APPLIANCE_ADDRESS = "192.168.1.50";
// The standard appliance runs 5.2.0.17; the image carries 5.2.0.20.
// How long a test waits for an upgrade run on real threads to end.
inline constexpr int RUN_TIMEOUT_MS = 30000;
inline constexpr uint32_t IMAGE_VERSION = 0x05020014;
inline constexpr const char* IMAGE_VERSION_TEXT = "5.2.0.20";
inline constexpr uint32_t IMAGE_ADDRESS = 0x10000;
inline constexpr int IMAGE_PAGES = 3;

// Writes an application image of `pages` pages at IMAGE_ADDRESS (page n
// filled with 0x21 + n) to `path`.
inline void WriteImageFile(const std::string& path, Prompter& prompter, int pages,
                           uint32_t version = IMAGE_VERSION) {
    CFirmware image(prompter);
    image.Version = version;
    for (int page = 0; page < pages; ++page) {
        std::vector<uint8_t> bytes(BIN_BLOCK_SIZE, static_cast<uint8_t>(0x21 + page));
        image.AddData(IMAGE_ADDRESS + static_cast<uint32_t>(page) * BIN_BLOCK_SIZE, bytes.data(),
                      BIN_BLOCK_SIZE);
    }
    WriteFileBytes(path, MakeBfu(image, 0));
}

// Writes an application image of IMAGE_PAGES pages into `folder` and returns
// its path.
inline std::string WriteUpgradeImage(const QTemporaryDir& folder, Prompter& prompter,
                                     uint32_t version = IMAGE_VERSION,
                                     const std::string& name = "Ctl_V5_2_0_20.bfu") {
    std::string path = folder.filePath(QString::fromStdString(name)).toStdString();
    WriteImageFile(path, prompter, IMAGE_PAGES, version);
    return path;
}

// A standard appliance that reports the image's version after the upgrade.
inline sim::ApplianceSettings UpgradableSettings() {
    auto settings = sim::StandardSettings(APPLIANCE_ADDRESS);
    settings.nextFirmwareVersion = IMAGE_VERSION_TEXT;
    return settings;
}

}  // namespace ostrel::guitest
