/*
 * Runs IsApplianceAddress over a table of texts, one parameterized case per row, and expects each
 * row's verdict. Four dotted numbers up to 255 pass, and so do host names of letters, digits and
 * inner hyphens. Three or five numbers, a number over 255, a trailing dot, an underscore, a
 * leading hyphen, an inner blank, non-ASCII bytes, a 64-character label and the empty text all
 * fail.
 */
#include "app/AddressInput.h"

#include <gtest/gtest.h>

#include <string>

namespace ostrel {
namespace {

// One row: name becomes the case's suffix in the test output, text is what the check is given, and
// accepted is its expected answer.
struct AddressCase {
    const char* name;
    std::string text;
    bool accepted;
};

class ApplianceAddressTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(ApplianceAddressTest, AcceptsOnlyACompleteIpv4AddressOrAHostName) {
    EXPECT_EQ(IsApplianceAddress(GetParam().text), GetParam().accepted);
}

// The lambda hands each row's name to gtest as the case name, so names must stay valid identifiers
// with no blanks or punctuation.
INSTANTIATE_TEST_SUITE_P(Texts, ApplianceAddressTest,
                         ::testing::Values(AddressCase{"Dotted", "192.168.1.50", true},
                                           AddressCase{"LimitedBroadcast", "255.255.255.255", true},
                                           AddressCase{"HostName", "appliance-7.lab.example", true},
                                           AddressCase{"SingleLabel", "ostrel", true},
                                           AddressCase{"ThreeNumbers", "127.0.0", false},
                                           AddressCase{"FiveNumbers", "1.2.3.4.5", false},
                                           AddressCase{"NumberTooBig", "256.1.2.3", false},
                                           AddressCase{"TrailingDot", "192.168.1.50.", false},
                                           AddressCase{"Underscore", "lab_unit", false},
                                           AddressCase{"LeadingHyphen", "-lab", false},
                                           AddressCase{"BlankInside", "192.168. 1.50", false},
                                           AddressCase{"NotAscii", "caf\xC3\xA9.lab", false},
                                           AddressCase{"LabelOf64", std::string(64, 'a'), false},
                                           AddressCase{"Empty", "", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ostrel
