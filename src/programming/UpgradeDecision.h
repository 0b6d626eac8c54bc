#pragma once

#include <cstdint>
#include <string>

namespace ostrel {

// What an appliance said about itself at its last login, as the upgrade
// rules read it.
struct ApplianceIdentity {
    std::string ModelName;
    std::string FirmwareVersion;
    std::string LoaderVersion;
    std::string RunningImage;
};

// Whether an image may go onto the appliance, by its hardware family and
// version rules; when not, the operator's message. `Hardware`: refused for
// the hardware family (an error), not for a version.
struct CompatibilityVerdict {
    bool Allowed = true;
    bool Hardware = false;
    std::string Message;
};
CompatibilityVerdict JudgeCompatibility(const ApplianceIdentity& appliance, int layoutKind,
                                        uint32_t imageVersion);

// The appliance runs the image's version already (the skip rule for
// application images). An appliance that runs its flash loader runs no
// application, whatever version it reports (an interrupted upgrade leaves it
// so): its firmware is never installed.
bool IsFirmwareInstalled(const std::string& firmwareVersion, const std::string& runningImage,
                         uint32_t imageVersion);
// The appliance's loader is the image's version already; an unknown loader
// version (empty, or not ending in a digit) never is.
bool IsLoaderInstalled(const std::string& loaderVersion, uint32_t imageVersion);
// The appliance runs its flash loader, which cannot then be rewritten.
bool IsFlashLoaderRunning(const std::string& runningImage);
inline constexpr const char* FLASH_LOADER_RUNNING =
    "Cannot reprogram the Flash Loader while it is running.\nPlease restart the device and try "
    "again.";
// "Bootloader V1.0.0.9 is already installed."
std::string LoaderInstalledText(const std::string& loaderVersion);

// What the programming engine will do with an image on an appliance, decided
// by the rules above in the order the engine applies them, before anything
// is erased.
enum class UpgradeVerdict {
    Write,            // the image is written (a boot loader image after two questions)
    Skip,             // the version is installed and skipping was asked for
    LoaderInstalled,  // a loader image whose version is installed: complete, nothing written
    Refused,          // Reason says why
};
struct UpgradeDecision {
    UpgradeVerdict Verdict = UpgradeVerdict::Write;
    bool Application = true;  // an application image (not a boot or flash loader)
    std::string Reason;
};
UpgradeDecision DecideUpgrade(const ApplianceIdentity& appliance, int layoutKind,
                              uint32_t imageVersion, bool skipIfInstalled);

}  // namespace ostrel
