// The history lines of configuration changes, restarts and factory resets,
// and which lines belong to one appliance.
#include <gtest/gtest.h>

#include "app/ChangeRecord.h"
#include "config/ConfigFields.h"

namespace ostrel::app {
namespace {

DeviceConfigRecord ReadRecord() {
    DeviceConfigRecord record;
    record.MACAddress = {0x00, 0x1B, 0x7A, 0x01, 0x02, 0x03};
    record.SerialNumber = "OS0001";
    record.UniqueName = "Lab-1";
    record.TcpMTU = 1460;
    record.Password = std::string(40, 'a');
    return record;
}

TEST(ChangeRecordTest, AConfigurationLineNamesTheChangedKeysButNoValue) {
    const DeviceConfigRecord before = ReadRecord();
    DeviceConfigRecord wanted = before;
    wanted.TcpMTU = 1400;
    wanted.Password = std::string(40, 'b');
    const HistoryEntry done = ConfigHistoryEntry(CONFIG_APPLY_COMMAND, "10.0.0.5", before, wanted,
                                                 ConfigResult{}, {"/etc/unit.ini", "ab12"});
    EXPECT_EQ(done.Command, "config apply");
    EXPECT_EQ(done.Appliance, "10.0.0.5");
    EXPECT_EQ(done.Mac, "00-1B-7A-01-02-03");
    EXPECT_EQ(done.Serial, "OS0001");
    EXPECT_EQ(done.File, "/etc/unit.ini");
    EXPECT_EQ(done.FileSha256, "ab12");
    EXPECT_EQ(done.Outcome, "complete");
    EXPECT_EQ(done.Reason, "changed TcpMTU, Password");

    const HistoryEntry failed =
        ConfigHistoryEntry(CONFIG_SET_COMMAND, "10.0.0.5", before, wanted,
                           ConfigResult{ConfigFailure::NotTaken, "TcpMTU did not take"});
    EXPECT_EQ(failed.Outcome, "failed");
    EXPECT_EQ(failed.Reason, "TcpMTU did not take");

    GuardResult reverted;
    reverted.Outcome = GuardOutcome::Reverted;
    reverted.Report = "reverted: no answer at 10.0.0.7 within 120 s; back at 10.0.0.5";
    EXPECT_EQ(ConfigHistoryEntry(CONFIG_SET_COMMAND, "10.0.0.5", before, wanted, reverted).Outcome,
              "reverted");
}

// A record never read (a restart of an appliance whose record did not come)
// leaves the MAC address and serial number empty, not zeros.
TEST(ChangeRecordTest, ARecordNeverReadGivesNoIdentity) {
    const HistoryEntry entry = DeviceChangeHistoryEntry(RESTART_COMMAND, "10.0.0.5",
                                                        DeviceConfigRecord{}, false, "no answer");
    EXPECT_EQ(entry.Mac, "");
    EXPECT_EQ(entry.Serial, "");
    EXPECT_EQ(entry.Outcome, "failed");
    EXPECT_EQ(entry.Reason, "no answer");
}

struct ApplyCase {
    const char* name;
    bool accepted;
    bool readBack;
    bool notTaken;
    ConfigFailure failure;
    std::string reason;
};

class AppliedWithRestartTest : public ::testing::TestWithParam<ApplyCase> {};

TEST_P(AppliedWithRestartTest, SaysWhyTheWindowsApplyFailed) {
    const ApplyCase& c = GetParam();
    std::vector<const ConfigKey*> keys;
    if (c.notTaken) {
        keys.push_back(&ConfigKeyOf(&DeviceConfigRecord::TcpMTU));
    }
    const ConfigResult result = AppliedWithRestart(c.accepted, "", c.readBack, keys);
    EXPECT_EQ(result.Failure, c.failure);
    EXPECT_EQ(result.Reason, c.reason);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AppliedWithRestartTest,
    ::testing::Values(ApplyCase{"Taken", true, true, false, ConfigFailure::None, ""},
                      ApplyCase{"Refused", false, false, false, ConfigFailure::NotSent,
                                "the appliance did not accept the configuration"},
                      ApplyCase{"NotBack", true, false, false, ConfigFailure::ReadFailed,
                                "no answer after restart"},
                      ApplyCase{"NotTaken", true, true, true, ConfigFailure::NotTaken,
                                NotTakenText({&ConfigKeyOf(&DeviceConfigRecord::TcpMTU)}, false)}),
    [](const auto& info) { return std::string(info.param.name); });

HistoryEntry Line(const std::string& address, const std::string& mac) {
    HistoryEntry entry = NewHistoryEntry("restart", address);
    entry.Mac = mac;
    return entry;
}

// One appliance's lines: by its MAC address wherever it was, and by its
// address where a line carries no MAC address; another appliance that had
// the address before is left out.
TEST(ChangeRecordTest, AnAppliancesLinesAreThoseOfItsMacOrOfItsAddressWithoutOne) {
    const std::vector<HistoryEntry> entries = {
        Line("10.0.0.5", "00-1B-7A-01-02-03"),  // it, here
        Line("10.0.0.9", "00:1b:7a:01:02:03"),  // it, elsewhere
        Line("10.0.0.5", ""),                   // here, identity unknown
        Line("10.0.0.5", "00-1B-7A-09-09-09"),  // another one, here before
        Line("10.0.0.6", ""),                   // another address
    };
    auto appliances = [](const std::vector<HistoryEntry>& chosen) {
        std::vector<std::string> list;
        for (const auto& entry : chosen) {
            list.push_back(entry.Appliance + " " + entry.Mac);
        }
        return list;
    };
    EXPECT_EQ(appliances(ApplianceHistory(entries, "10.0.0.5", "00-1B-7A-01-02-03")),
              (std::vector<std::string>{"10.0.0.5 00-1B-7A-01-02-03", "10.0.0.9 00:1b:7a:01:02:03",
                                        "10.0.0.5 "}));
    // Its MAC address unknown: every line of the address.
    EXPECT_EQ(appliances(ApplianceHistory(entries, "10.0.0.5", "")),
              (std::vector<std::string>{"10.0.0.5 00-1B-7A-01-02-03", "10.0.0.5 ",
                                        "10.0.0.5 00-1B-7A-09-09-09"}));
}

}  // namespace
}  // namespace ostrel::app
