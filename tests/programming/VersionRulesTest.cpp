/*
 * Pins down the version rules used before programming: parsing dotted version text into a packed
 * 32-bit value and formatting it back, deriving a hardware family and model word from model text,
 * the table that picks a compatibility rule for each family and image layout, and the two rules
 * themselves. Each case is a fixed input and expected output, so a change to any rule shows up as
 * a failing case.
 */
#include "programming/VersionRules.h"

#include <gtest/gtest.h>

#include "firmware/Firmware.h"

namespace ostrel {
namespace {

TEST(VersionRules, ParseAndFormatVersionText) {
    // Each of the four parts becomes one byte: 17 is 0x11, 300 keeps only its low byte 0x2C, and
    // 257 becomes 0x01. Text with fewer than four parts, or with a letter straight after a number,
    // packs to 0. Spaces and text after the fourth part are accepted.
    struct Case {
        const char* text;
        uint32_t packed;
    } cases[] = {
        {"5.2.0.17", 0x05020011},
        {"1.2.3", 0},
        {"", 0},
        {"4.300.1.1", 0x042C0101},
        {" 3. 1. 0. 5 beta", 0x03010005},
        {"4.2", 0},
        {"257.0.0.1", 0x01000001},
        {"2.0b", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseVersionText(c.text), c.packed) << c.text;
    }
    EXPECT_EQ(FormatVersion(0x05020011), "5.2.0.17");
    EXPECT_EQ(FormatVersion(0), "0.0.0.0");
}

TEST(VersionRules, HardwareFamilyFromTheModelText) {
    // The CT1 prefix wins over the DERI1025 marker, matching is case-sensitive, and ModelWord
    // gives the text before the first space, or empty when there is no space.
    EXPECT_EQ(DetectHardwareFamily("OstrelCT1 (rev 2)"), HardwareFamily::CT1);
    EXPECT_EQ(DetectHardwareFamily("OstrelCT1 DERI1025"), HardwareFamily::CT1);
    EXPECT_EQ(DetectHardwareFamily("OstrelCX1"), HardwareFamily::CX1);
    EXPECT_EQ(DetectHardwareFamily("Unit DERI1025"), HardwareFamily::CX1);
    EXPECT_EQ(DetectHardwareFamily("ostrelct1"), HardwareFamily::None);
    EXPECT_EQ(DetectHardwareFamily(""), HardwareFamily::None);
    EXPECT_EQ(ModelWord("OstrelCT1 (rev 2)"), "OstrelCT1");
    EXPECT_EQ(ModelWord("OstrelCX1"), "");
}

TEST(VersionRules, RuleTableByFamilyAndLayout) {
    using R = CompatibilityRule;
    const R ct1[] = {R::Refused, R::RuleA, R::RuleA, R::Refused, R::Refused};
    const R cx1[] = {R::Refused, R::Refused, R::Refused, R::RuleB, R::RuleA};
    // Indexing the arrays by kind relies on the layout constants running from 0 to 4. A family of
    // None is refused for every layout.
    for (int kind = LAYOUT_OTHER; kind <= LAYOUT_ZERO_OR_HIGH; ++kind) {
        EXPECT_EQ(RuleFor(HardwareFamily::CT1, kind), ct1[kind]) << kind;
        EXPECT_EQ(RuleFor(HardwareFamily::CX1, kind), cx1[kind]) << kind;
        EXPECT_EQ(RuleFor(HardwareFamily::None, kind), R::Refused) << kind;
    }
}

TEST(VersionRules, RuleAComparesTheFirstTwoParts) {
    EXPECT_TRUE(RuleAAllows(0x03000200, "3.0.1.7"));
    EXPECT_FALSE(RuleAAllows(0x03000200, "3.1.0.0"));
    // A packed value of 0 allows any text.
    EXPECT_TRUE(RuleAAllows(0, "9.9.9.9"));
    EXPECT_TRUE(RuleAAllows(0x00000105, "4.2"));   // first two parts 0
    EXPECT_FALSE(RuleAAllows(0x04020000, "4.2"));  // two-part text packs to 0
}

TEST(VersionRules, RuleBForTheCx1BootLoader) {
    EXPECT_EQ(ApplyRuleB(0x04000003, "5.1.0.2", "1.0.0.9"), RuleBOutcome::Allowed);
    EXPECT_EQ(ApplyRuleB(0x04000003, "3.9.0.0", "1.0.0.9"), RuleBOutcome::FirmwareNotCompatible);
    EXPECT_EQ(ApplyRuleB(0x04000003, "5.1.0.2", "5.0.0.1"), RuleBOutcome::LoaderNotReplaceable);
    EXPECT_EQ(ApplyRuleB(0x04000003, "6.0.0.0", ""),
              RuleBOutcome::Allowed);  // empty loader counts as 4
    EXPECT_EQ(ApplyRuleB(0x00FFFFFF, "1.0.0.0", "9.0.0.0"), RuleBOutcome::Allowed);
}

}  // namespace
}  // namespace ostrel
