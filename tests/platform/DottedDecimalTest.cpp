/*
 * Checks dotted-decimal parsing. ScanDottedNumbers reads up to four numbers the way a C format
 * scan would. DottedAddressValue packs four of them into one 32-bit value, FormatDottedAddress
 * turns it back into text, and HasLeadingZero finds numbers written with a leading 0.
 */
#include "platform/DottedDecimal.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(DottedDecimal, ScansLikeTheCFormatFourNumbers) {
    // Blanks before a number are skipped, a sign is taken, and trailing text is ignored. The count
    // stops at the first part that does not fit, so "5 .2.0.1" gives 1 because a blank comes
    // before the dot.
    struct Case {
        const char* text;
        int count;
        int32_t first;
    } cases[] = {
        {"192.168.1.5", 4, 192}, {" 10. 0. 0. 1xyz", 4, 10}, {"1.2.3", 3, 1},    {"", 0, 0},
        {"host.lab", 0, 0},      {"-1.2.3.4", 4, -1},        {"5 .2.0.1", 1, 5}, {"+7.0.0.0", 4, 7},
    };
    for (const auto& c : cases) {
        int32_t n[4] = {0, 0, 0, 0};
        EXPECT_EQ(ScanDottedNumbers(c.text, n), c.count) << c.text;
        EXPECT_EQ(n[0], c.first) << c.text;
    }
}

TEST(DottedDecimal, AddressValueTakesEachNumberModulo256) {
    EXPECT_EQ(DottedAddressValue("192.168.1.5"), 0xC0A80105u);
    EXPECT_EQ(DottedAddressValue("256.1.1.257"), 0x00010101u);
    EXPECT_EQ(DottedAddressValue("1.2.3"), 0u);
    EXPECT_EQ(DottedAddressValue("garbage"), 0u);
    EXPECT_EQ(FormatDottedAddress(0xC0A80105u), "192.168.1.5");
    EXPECT_EQ(FormatDottedAddress(0), "0.0.0.0");
}

TEST(DottedDecimal, ANumberWithALeadingZeroIsFound) {
    struct Case {
        const char* text;
        bool leadingZero;
    };
    // Only a 0 that starts a number and is followed by another digit counts, so a lone 0 does not,
    // and neither does the 0 inside host0.
    const Case cases[] = {
        {"0127.0.0.1", true},     {"010.020.030.007", true},
        {"10.0.0.01", true},      {"127.0.0.1", false},
        {"10.0.0.0", false},      {"0.0.0.0", false},
        {"192.168.0.98", false},  {"", false},
        {"host0.example", false}, {"00", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HasLeadingZero(c.text), c.leadingZero) << c.text;
    }
    EXPECT_EQ(LeadingZeroMessage("0127.0.0.1"), "0127.0.0.1: leading zeros are not allowed");
}

}  // namespace
}  // namespace ostrel
