#include <gtest/gtest.h>

#include <vector>

#include "programming/BatchFirmwareTable.h"
#include "programming/BatchScript.h"

namespace ostrel {
namespace {

struct LineCase {
    const char* line;
    bool appliance;
    const char* text;
    const char* address;
    const char* password;
};

TEST(BatchScript, LinesSplitIntoRemarksAddressesAndPasswords) {
    const std::vector<LineCase> cases = {
        {"Upgrade of the lab appliances", false, "Upgrade of the lab appliances", "", ""},
        {"  \t heading with blanks around \r", false, "heading with blanks around", "", ""},
        {"", false, "", "", ""},
        {" \t\r", false, "", "", ""},
        {"# 192.168.1.50", false, "# 192.168.1.50", "", ""},
        {"192.168.1.50", true, "192.168.1.50", "192.168.1.50", ""},
        {"192.168.1.50 secret", true, "192.168.1.50 secret", "192.168.1.50", "secret"},
        {"  192.168.1.50   \t secret  ", true, "192.168.1.50   \t secret", "192.168.1.50",
         "secret"},
        {"192.168.1.50 secret and more words", true, "192.168.1.50 secret and more words",
         "192.168.1.50", "secret"},
        // Only a blank separates: a tab keeps the whole line as the address.
        {"192.168.1.50\tsecret", true, "192.168.1.50\tsecret", "192.168.1.50\tsecret", ""},
        {"192.168.1.50 pass\tword more", true, "192.168.1.50 pass\tword more", "192.168.1.50",
         "pass\tword"},
        {"10 green bottles", true, "10 green bottles", "10", "green"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        BatchLine parsed = ParseBatchLine(c.line);
        EXPECT_EQ(parsed.IsAppliance, c.appliance);
        EXPECT_EQ(parsed.Text, c.text);
        EXPECT_EQ(parsed.Address, c.address);
        EXPECT_EQ(parsed.Password, c.password);
    }
}

TEST(BatchScript, TrimRemovesEveryKindOfWhiteSpace) {
    EXPECT_EQ(TrimWhiteSpace(" \t\v\f\r\nword word\r\n\t "), "word word");
    EXPECT_EQ(TrimWhiteSpace("\t \r\n"), "");
    EXPECT_EQ(TrimWhiteSpace("x"), "x");
}

struct TableCase {
    const char* version;
    const char* model;
    const char* file;  // "" for no file
};

TEST(BatchFirmwareTable, FileByMajorMinorAndCore) {
    const std::vector<TableCase> cases = {
        {"1.0.0.1", "OstrelCT1", "v1_0/ZELKOnOstrelCT1.bfu"},
        {"1.9", "OstrelCT1 Core1", "v1_0/ZELKOnOstrelCT1.bfu"},
        {"2.4.0.0", "", "v2_0/ZELK2OnOstrelCT1.bfu"},
        {"3.1.0.4", "", "v3_1/QUOROnOstrelCT1oem.bfu"},
        {"3.2.0.0", "", "v3_0/QUOROnOstrelCT1.bfu"},
        {"3.0.0.0", "", "v3_0/QUOROnOstrelCT1.bfu"},
        {"4.0.1.2", "OstrelCX Core1", "v4_0/OstrelCXT_C1.bfu"},
        {"4.0.1.2", "OstrelCX", "v4_0/OstrelCXT_C0.bfu"},
        {"5.1.0.0", "OstrelCX (Core1)", "v5_1/OstrelCXMoem_C1.bfu"},
        {"5.1.0.0", "OstrelCX core1", "v5_1/OstrelCXMoem_C0.bfu"},
        {"5.0.2.1", "OstrelCX Core1 rev 2", "v5_0/OstrelCXM_C1.bfu"},
        {"5.0.2.1", "OstrelCX", "v5_0/OstrelCXM_C0.bfu"},
        {"5.2.0.17", "OstrelCT1 Appliance", "v5_0/OstrelCXM_C0.bfu"},
        {"6.3.0.0", "OstrelCM2 Core1", "v6_0/OstrelCM2_C1.bfu"},
        {"6.3.0.0", "OstrelCM2", "v6_0/OstrelCM2_C0.bfu"},
        {"7.0.0.0", "OstrelCX", ""},
        {"0.9.0.0", "OstrelCX", ""},
        {"5", "OstrelCX", ""},
        {"5.", "OstrelCX", ""},
        {"", "OstrelCX", ""},
        {"Unknown", "OstrelCX", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " / " + c.model);
        auto file = BatchFirmwareFile(c.version, c.model);
        if (*c.file == '\0') {
            EXPECT_FALSE(file.has_value());
        } else {
            ASSERT_TRUE(file.has_value());
            EXPECT_EQ(file->generic_string(), c.file);
        }
    }
}

}  // namespace
}  // namespace ostrel
