/*
 * Reads the version texts that appliances report, recognises the hardware family from the model
 * name, and maps each family and image layout to the rule that JudgeCompatibility applies. A
 * version is packed into one 32-bit number, one byte for each of the last three dotted parts and
 * the first part in the highest bits, and the rules compare versions through their leading parts.
 */
#include "programming/VersionRules.h"

#include "firmware/Firmware.h"

#include "platform/DottedDecimal.h"

namespace ostrel {

uint32_t ParseVersionText(const std::string& text) {
    int32_t n[4] = {0, 0, 0, 0};
    // Text from which fewer than four numbers are scanned reads as version 0.
    if (ScanDottedNumbers(text, n) < 4) {
        return 0;
    }
    uint32_t a = static_cast<uint32_t>(n[0]);
    uint32_t b = static_cast<uint32_t>(n[1]) & 0xFFu;
    uint32_t c = static_cast<uint32_t>(n[2]) & 0xFFu;
    uint32_t d = static_cast<uint32_t>(n[3]) & 0xFFu;
    return ((a * 256u + b) * 256u + c) * 256u + d;
}

std::string FormatVersion(uint32_t version) {
    return FormatDottedAddress(version);
}

HardwareFamily DetectHardwareFamily(const std::string& modelName) {
    // CT1 is tested first, so a name that holds both family strings counts as CT1.
    if (modelName.find("OstrelCT1") != std::string::npos) {
        return HardwareFamily::CT1;
    }
    if (modelName.find("OstrelCX1") != std::string::npos ||
        modelName.find("DERI1025") != std::string::npos) {
        return HardwareFamily::CX1;
    }
    return HardwareFamily::None;
}

CompatibilityRule RuleFor(HardwareFamily family, int layoutKind) {
    switch (family) {
        case HardwareFamily::CT1:
            if (layoutKind == LAYOUT_LOW || layoutKind == LAYOUT_AT_64K) {
                return CompatibilityRule::RuleA;
            }
            return CompatibilityRule::Refused;
        case HardwareFamily::CX1:
            if (layoutKind == LAYOUT_TOP_PAGE) {
                return CompatibilityRule::RuleB;
            }
            if (layoutKind == LAYOUT_ZERO_OR_HIGH) {
                return CompatibilityRule::RuleA;
            }
            return CompatibilityRule::Refused;
        case HardwareFamily::None:
            break;
    }
    return CompatibilityRule::Refused;
}

bool RuleAAllows(uint32_t imageVersion, const std::string& firmwareVersion) {
    uint32_t wanted = VersionFirstTwoParts(imageVersion);
    // An image whose first two parts are zero may replace any firmware.
    return wanted == 0 || VersionFirstTwoParts(ParseVersionText(firmwareVersion)) == wanted;
}

RuleBOutcome ApplyRuleB(uint32_t imageVersion, const std::string& firmwareVersion,
                        const std::string& loaderVersion) {
    uint32_t imageFirst = VersionFirstPart(imageVersion);
    if (imageFirst == 0) {
        return RuleBOutcome::Allowed;
    }
    uint32_t firmwareFirst = VersionFirstPart(ParseVersionText(firmwareVersion));
    if (firmwareFirst != 0x04000000u && firmwareFirst != 0x05000000u &&
        firmwareFirst != 0x06000000u) {
        return RuleBOutcome::FirmwareNotCompatible;
    }
    uint32_t loaderFirst = VersionFirstPart(ParseVersionText(loaderVersion));
    // An unknown loader first part, or 0x01000000, is treated as 0x04000000 before the comparison.
    if (loaderFirst == 0 || loaderFirst == 0x01000000u) {
        loaderFirst = 0x04000000u;
    }
    return loaderFirst == imageFirst ? RuleBOutcome::Allowed : RuleBOutcome::LoaderNotReplaceable;
}

std::string ModelWord(const std::string& modelName) {
    size_t space = modelName.find(' ');
    // Empty when the name has no space, which leaves the hardware message without a model word.
    return space == std::string::npos ? std::string() : modelName.substr(0, space);
}

}  // namespace ostrel
