/*
 * Turns what an appliance reported at its login into upgrade verdicts. JudgeCompatibility picks a
 * rule from the hardware family and the image layout and words any refusal, while the small
 * predicates test whether the image's version is already installed and whether the flash loader is
 * running. DecideUpgrade applies these in the order the programming engine applies them, so a
 * front can predict the engine's outcome before anything is erased. Every function works only on
 * its arguments.
 */
#include "programming/UpgradeDecision.h"

#include <cctype>

#include "firmware/Firmware.h"
#include "programming/VersionRules.h"

namespace ostrel {

CompatibilityVerdict JudgeCompatibility(const ApplianceIdentity& appliance, int layoutKind,
                                        uint32_t imageVersion) {
    CompatibilityVerdict verdict;
    // Each refusal returns a copy of the verdict with Allowed cleared. Hardware marks a family
    // refusal, which the engine shows as an error instead of queueing it as a version refusal.
    auto refuse = [&](std::string message, bool hardware) {
        verdict.Allowed = false;
        verdict.Hardware = hardware;
        verdict.Message = std::move(message);
        return verdict;
    };
    // A model name that matches no family gets the Refused rule, so unknown hardware is always
    // refused as a hardware error.
    switch (RuleFor(DetectHardwareFamily(appliance.ModelName), layoutKind)) {
        case CompatibilityRule::Refused:
            return refuse("The selected firmware is not compatible with " +
                              ModelWord(appliance.ModelName) + " hardware",
                          true);
        case CompatibilityRule::RuleA:
            if (!RuleAAllows(imageVersion, appliance.FirmwareVersion)) {
                return refuse("Cannot replace the current Tavrolin (V" + appliance.FirmwareVersion +
                                  ") with V" + FormatVersion(imageVersion),
                              false);
            }
            return verdict;
        case CompatibilityRule::RuleB:
            switch (ApplyRuleB(imageVersion, appliance.FirmwareVersion, appliance.LoaderVersion)) {
                case RuleBOutcome::Allowed:
                    return verdict;
                case RuleBOutcome::FirmwareNotCompatible:
                    return refuse("The selected file is not compatible with Tavrolin V" +
                                      appliance.FirmwareVersion,
                                  false);
                case RuleBOutcome::LoaderNotReplaceable:
                    return refuse("Cannot replace bootloader V" + appliance.LoaderVersion +
                                      " with V" + FormatVersion(imageVersion),
                                  false);
            }
    }
    // Reached only when the rule or the RuleB outcome matches none of the cases above.
    return refuse("The selected firmware is not compatible with this hardware", true);
}

bool IsFirmwareInstalled(const std::string& firmwareVersion, const std::string& runningImage,
                         uint32_t imageVersion) {
    return !IsFlashLoaderRunning(runningImage) && ParseVersionText(firmwareVersion) == imageVersion;
}

bool IsLoaderInstalled(const std::string& loaderVersion, uint32_t imageVersion) {
    // A loader text with fewer than four numbers parses as 0, so it matches only an image of
    // version 0. A trailing non-digit is turned away before any parsing.
    if (loaderVersion.empty() || !std::isdigit(static_cast<unsigned char>(loaderVersion.back()))) {
        return false;
    }
    return ParseVersionText(loaderVersion) == imageVersion;
}

bool IsFlashLoaderRunning(const std::string& runningImage) {
    static const std::string FLASH_LOADER = "flashloader";
    // The match is exact but ignores case: "FlashLoader" matches, while "flashloader2" fails here
    // on its length.
    if (runningImage.size() != FLASH_LOADER.size()) {
        return false;
    }
    for (size_t i = 0; i < runningImage.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(runningImage[i])) != FLASH_LOADER[i]) {
            return false;
        }
    }
    return true;
}

std::string LoaderInstalledText(const std::string& loaderVersion) {
    return "Bootloader V" + loaderVersion + " is already installed.";
}

UpgradeDecision DecideUpgrade(const ApplianceIdentity& appliance, int layoutKind,
                              uint32_t imageVersion, bool skipIfInstalled) {
    UpgradeDecision decision;
    auto refuse = [&](const std::string& reason) {
        decision.Verdict = UpgradeVerdict::Refused;
        decision.Reason = reason;
        return decision;
    };
    // Judged once for every layout, although each branch consults it at its own point in the
    // order.
    const CompatibilityVerdict compatible = JudgeCompatibility(appliance, layoutKind, imageVersion);
    switch (layoutKind) {
        // A boot loader image is checked for compatibility first, then for an installed loader,
        // then for a running flash loader, as BootLoaderSteps does.
        case LAYOUT_LOW:
            // The boot loader, rewritten by the running firmware itself.
            decision.Application = false;
            if (!compatible.Allowed) {
                return refuse(compatible.Message);
            }
            if (IsLoaderInstalled(appliance.LoaderVersion, imageVersion)) {
                decision.Verdict = UpgradeVerdict::LoaderInstalled;
                return decision;
            }
            if (IsFlashLoaderRunning(appliance.RunningImage)) {
                return refuse(FLASH_LOADER_RUNNING);
            }
            return decision;
        // A top-page loader image reports LoaderInstalled even when it would be incompatible,
        // because StartLoaderStage checks the installed loader before compatibility.
        case LAYOUT_TOP_PAGE:
            decision.Application = false;
            if (IsLoaderInstalled(appliance.LoaderVersion, imageVersion)) {
                decision.Verdict = UpgradeVerdict::LoaderInstalled;
                return decision;
            }
            return compatible.Allowed ? decision : refuse(compatible.Message);
        default:
            // Skip wins over a refusal here, because LoadStage skips before the loader stage
            // judges compatibility.
            if (skipIfInstalled && IsFirmwareInstalled(appliance.FirmwareVersion,
                                                       appliance.RunningImage, imageVersion)) {
                decision.Verdict = UpgradeVerdict::Skip;
                return decision;
            }
            return compatible.Allowed ? decision : refuse(compatible.Message);
    }
}

}  // namespace ostrel
