#pragma once

#include <cstdint>
#include <string>

namespace ostrel {

// A packed version holds a.b.c.d in one u32, a in the most significant byte.
// The appliance reports dotted texts; ParseVersionText packs them the way
// sscanf("%d.%d.%d.%d") reads them: fewer than four numbers give 0, b, c and
// d are cut to 8 bits, only the low 8 bits of a survive.
uint32_t ParseVersionText(const std::string& text);

// "%u.%u.%u.%u" from the most significant byte down.
std::string FormatVersion(uint32_t version);

// The first part only (bits 31-24 kept in place) and the first two parts
// (shifted down by 16).
constexpr uint32_t VersionFirstPart(uint32_t version) {
    return version & 0xFF000000u;
}
constexpr uint32_t VersionFirstTwoParts(uint32_t version) {
    return version >> 16;
}

// Hardware family of an appliance, read from its model text.
enum class HardwareFamily { None, CT1, CX1 };

// Substring tests in order, case-sensitive: "OstrelCT1" is CT1; otherwise
// "OstrelCX1" or "DERI1025" is CX1; otherwise none.
HardwareFamily DetectHardwareFamily(const std::string& modelName);

// Which rule decides whether an image of a layout kind may go onto an
// appliance of a family.
enum class CompatibilityRule { Refused, RuleA, RuleB };
CompatibilityRule RuleFor(HardwareFamily family, int layoutKind);

// Application rule: allowed when the image carries no first two parts, or
// they equal those of the installed firmware.
bool RuleAAllows(uint32_t imageVersion, const std::string& firmwareVersion);

// Outcome of the CX1 boot loader rule.
enum class RuleBOutcome { Allowed, FirmwareNotCompatible, LoaderNotReplaceable };
RuleBOutcome ApplyRuleB(uint32_t imageVersion, const std::string& firmwareVersion,
                        const std::string& loaderVersion);

// The part of the model text before its first space ("" when it has none).
std::string ModelWord(const std::string& modelName);

}  // namespace ostrel
