/*
 * Checks MAC address text. FormatMacAddress writes six uppercase hex pairs joined by dashes.
 * ScanMacAddress reads up to six dash-separated groups and returns how many it read.
 */
#include "platform/MacAddressText.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(MacAddressText, FormatsSixUppercaseHexPairs) {
    EXPECT_EQ(FormatMacAddress({0x00, 0x1B, 0x7A, 0xA8, 0x01, 0x32}), "00-1B-7A-A8-01-32");
    EXPECT_EQ(FormatMacAddress({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), "FF-FF-FF-FF-FF-FF");
}

struct ScanCase {
    const char* name;
    const char* text;
    int groups;
    MacAddress mac;
};

class ScanMacAddressTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanMacAddressTest, ReadsGroupsUntilTheFirstThatDoesNotFit) {
    // mac starts zeroed, so the bytes after the last group read are expected to be zero.
    MacAddress mac{};
    EXPECT_EQ(ScanMacAddress(GetParam().text, mac), GetParam().groups);
    EXPECT_EQ(mac, GetParam().mac);
}

// A group takes at most two hex digits, so in 123 the 12 is read and the following 3 is no dash,
// which ends the scan. With colons only the first 00 is read.
INSTANTIATE_TEST_SUITE_P(
    Texts, ScanMacAddressTest,
    ::testing::Values(
        ScanCase{"Formatted", "00-1B-7A-A8-01-32", 6, {0x00, 0x1B, 0x7A, 0xA8, 0x01, 0x32}},
        ScanCase{"LowerCaseAndSingleDigits", "0-1-2-3-4-a", 6, {0, 1, 2, 3, 4, 0x0A}},
        ScanCase{
            "BlanksBeforeGroupsAndTrailingText", " 01- 02-03-04-05-06xyz", 6, {1, 2, 3, 4, 5, 6}},
        ScanCase{"ThreeDigitsEndTheGroup", "123-45-67-89-AB-CD", 1, {0x12, 0, 0, 0, 0, 0}},
        ScanCase{"ColonsAreNoSeparator", "00:1B:7A:A8:01:32", 1, {0, 0, 0, 0, 0, 0}},
        ScanCase{"FiveGroups", "01-02-03-04-05", 5, {1, 2, 3, 4, 5, 0}},
        ScanCase{"Empty", "", 0, {0, 0, 0, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ostrel
