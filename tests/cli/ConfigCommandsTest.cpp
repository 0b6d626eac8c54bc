/*
 * Tests config set, config get and config apply through the in-process command line. For each
 * command they check three things: the text or JSON lines printed, which request commands reached
 * the simulated appliance, and the record the appliance holds afterwards. Rejected inputs must
 * fail with the usage code before anything is sent. Changes the appliance does not take must fail
 * with the refused or not-taken code. The same field-limit table drives both set and apply, and an
 * INI file is first written by config get and then edited in place before it is applied.
 */
#include <gmock/gmock.h>

#include <cctype>
#include <fstream>
#include <sstream>

#include "CliFixture.h"
#include "config/TempFolder.h"
#include "link/Frame.h"
#include "support/FieldLimitCases.h"

namespace ostrel::clitest {
namespace {

using ::testing::HasSubstr;

using test::ReadBytes;

TEST_F(CliTest, ConfigSetTwiceWithTheSameValueSendsOneRecord) {
    auto& appliance = AddAppliance(APPLIANCE);
    // "Lab 7" is stored as "Lab_7": the space becomes an underscore, and both the difference event
    // and the record show the stored form.
    EXPECT_EQ(Run({"--json", "config", "set", APPLIANCE, "UniqueName=Lab 7"}), cli::EXIT_DONE);
    EXPECT_EQ(
        OutLines(),
        (std::vector<std::string>{
            R"({"event":"difference","key":"UniqueName","old":"Ostrel-50","new":"Lab_7"})",
            R"({"ok":true,"command":"config set","address":"192.168.1.50","changed":["UniqueName"],"schema":1})"}));
    EXPECT_EQ(appliance->Record().UniqueName, "Lab_7");

    // The repeated value normalises to the same "Lab_7", so changed is empty. Because no ClearSent
    // was called, the count of 1 covers both runs.
    EXPECT_EQ(Run({"--json", "config", "set", APPLIANCE, "UniqueName=Lab 7"}), cli::EXIT_DONE);
    EXPECT_EQ(OutLines(), std::vector<std::string>{R"({"ok":true,"command":"config set",)"
                                                   R"("address":"192.168.1.50","changed":[],"schema":1})"});
    EXPECT_EQ(SentCount(CMD_SET_CONFIG), 1);
    EXPECT_EQ(Run({"config", "set", APPLIANCE, "UniqueName=Lab 7"}), cli::EXIT_DONE);
    // The plain-text form of the same no-op run prints a single line.
    EXPECT_EQ(Out(), "Nothing to change\n");
}

TEST_F(CliTest, DryRunShowsTheDifferenceAndSendsNoChangingRequest) {
    auto& appliance = AddAppliance(APPLIANCE);
    EXPECT_EQ(Run({"config", "set", APPLIANCE, "TcpMTU=1400", "Password=new pass", "--dry-run"}),
              cli::EXIT_DONE);
    EXPECT_EQ(Out(),
              "TcpMTU: 1460 -> 1400\nPassword: (hidden) -> (changed)\nDry run: nothing sent\n");
    // A dry run logs in and reads the configuration but sends no set request, and the new password
    // is shown only as (hidden) -> (changed).
    EXPECT_EQ(Sent(), (std::vector<uint16_t>{CMD_LOGIN, CMD_GET_CONFIG}));
    EXPECT_EQ(appliance->Record().TcpMTU, 1460);

    EXPECT_EQ(Run({"--json", "config", "set", APPLIANCE, "TcpMTU=1400", "--dry-run"}),
              cli::EXIT_DONE);
    // The JSON summary marks dryRun and still lists the key that would change.
    EXPECT_EQ(LastLine(), R"({"ok":true,"command":"config set","address":"192.168.1.50",)"
                          R"("changed":["TcpMTU"],"dryRun":true,"schema":1})");
}

struct BadValueCase {
    std::string assignment;
    std::string error;
};

// "TcpMTU=100" reads as TcpMTU_100; anything but letters and digits becomes
// an underscore.
std::string CaseName(const std::string& assignment) {
    // For example, "BoardIP=10.0.0" becomes "BoardIP_10_0_0", a name gtest accepts.
    std::string name;
    for (char c : assignment) {
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
}

void PrintTo(const BadValueCase& c, std::ostream* out) {
    *out << '"' << c.assignment << '"';
}

class ConfigValueTest : public CliTest, public ::testing::WithParamInterface<BadValueCase> {};

TEST_P(ConfigValueTest, RefusesBeforeAnythingIsSent) {
    AddAppliance(APPLIANCE);
    // A valid assignment comes first, so one bad assignment must refuse the whole command, not
    // just itself.
    EXPECT_EQ(Run({"--json", "config", "set", APPLIANCE, "UniqueName=ok", GetParam().assignment}),
              cli::EXIT_USAGE);
    EXPECT_EQ(LastLine(),
              R"({"ok":false,"command":"config set","address":"192.168.1.50","error":")" +
                  GetParam().error + "\",\"code\":\"usage\",\"schema\":1}");
    // Nothing at all is sent, not even a login, so validation happens before the appliance is
    // contacted.
    EXPECT_TRUE(Sent().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigValueTest,
    ::testing::Values(
        BadValueCase{"Colour=blue", "unknown key 'Colour'"},
        BadValueCase{"TcpMTU", "'TcpMTU' is not KEY=VALUE"},
        BadValueCase{"TcpMTU=100", "TcpMTU: Enter an integer between 500 and 1526."},
        BadValueCase{"TcpRxWinSize=1999", "TcpRxWinSize: Enter an integer between 2000 and 65535."},
        BadValueCase{"TcpTxWinSize=65536",
                     "TcpTxWinSize: Enter an integer between 2000 and 65535."},
        BadValueCase{"WebserverPort=80a", "WebserverPort: Enter an integer."},
        BadValueCase{"UseDHCP=2", "UseDHCP: Enter an integer between 0 and 1."},
        BadValueCase{"BoardIP=10.0.0", "BoardIP: '10.0.0' is not a dotted IPv4 address"},
        BadValueCase{"SerialNumber=X1", "SerialNumber is read-only"},
        BadValueCase{"MACAddress=00-11-22-33-44-55", "MACAddress is read-only"}),
    [](const ::testing::TestParamInfo<BadValueCase>& info) {
        return CaseName(info.param.assignment);
    });

TEST_F(CliTest, ASettingTheApplianceDoesNotReportIsRefused) {
    // The appliance reports NoNetMon as -1 and marks one tag as unsupported. Setting that key must
    // then fail with the refused code and never send a set request.
    auto settings = sim::StandardSettings(APPLIANCE);
    settings.unsupportedConfigTags = {26};
    settings.record.NoNetMon = -1;
    AddAppliance(APPLIANCE, settings);
    EXPECT_EQ(Run({"--json", "config", "set", APPLIANCE, "NoNetMon=1"}), cli::EXIT_FAILED);
    EXPECT_EQ(LastLine(),
              R"({"ok":false,"command":"config set","address":"192.168.1.50",)"
              R"("error":"NoNetMon is not reported by this appliance and cannot be set","code":"refused","schema":1})");
    EXPECT_EQ(SentCount(CMD_SET_CONFIG), 0);
}

TEST_F(CliTest, ARecordTheApplianceRefusesFailsWithItsReason) {
    auto& appliance = AddAppliance(APPLIANCE);
    // The appliance answers the set request with a rejection. The difference is still printed, the
    // rejection text arrives as a message event, the code is not-taken, and the record keeps
    // Ostrel-50.
    appliance->SetRejectConfig(true);
    EXPECT_EQ(Run({"--json", "config", "set", APPLIANCE, "UniqueName=lab"}), cli::EXIT_FAILED);
    const std::string rejected =
        "Configuration rejected by Ostrel device - contact technical support";
    EXPECT_EQ(OutLines(),
              (std::vector<std::string>{
                  R"({"event":"difference","key":"UniqueName","old":"Ostrel-50","new":"lab"})",
                  R"({"event":"message","text":")" + rejected + R"("})",
                  R"({"ok":false,"command":"config set","address":"192.168.1.50",)"
                  R"("changed":["UniqueName"],"error":")" +
                      rejected + R"(","code":"not-taken","schema":1})"}));
    EXPECT_EQ(appliance->Record().UniqueName, "Ostrel-50");
}

TEST_F(CliTest, ConfigGetPrintsEveryKeyAndWritesTheTemplate) {
    AddAppliance(APPLIANCE);
    auto ini = folder / "unit.ini";
    EXPECT_EQ(Run({"config", "get", APPLIANCE, "--ini", ini.string()}), cli::EXIT_DONE);
    // The printed listing uses "Key = value", while the written file below uses "Key=value" under
    // its section header.
    EXPECT_THAT(Out(), HasSubstr("BoardIP = 192.168.1.50\nSubnetMask = 255.255.255.0\n"));
    EXPECT_THAT(Out(), HasSubstr("MACAddress = 00-1B-7A-A8-01-32\nSerialNumber = OSC0A80132\n"));
    const std::string file = ReadBytes(ini);
    EXPECT_THAT(file, HasSubstr("[OstrelCtCommission]\nBoardIP=192.168.1.50\n"));
    EXPECT_THAT(file, HasSubstr("NoNetMon=0\nDefDuplex=1\nSimTesting=0\nDisWebConfig=0\n"));

    EXPECT_EQ(Run({"--json", "config", "get", APPLIANCE}), cli::EXIT_DONE);
    EXPECT_THAT(LastLine(),
                HasSubstr(R"({"ok":true,"command":"config get","address":"192.168.1.50",)"
                          R"("answeredBy":"192.168.1.50",)"
                          R"("config":{"BoardIP":"192.168.1.50",)"));
    EXPECT_THAT(LastLine(), HasSubstr(R"("TcpMTU":1460,)"));
}

TEST_F(CliTest, ApplyingTheWrittenTemplateChangesNothingAndAnEditChangesOneKey) {
    auto& appliance = AddAppliance(APPLIANCE);
    auto ini = folder / "unit.ini";
    ASSERT_EQ(Run({"config", "get", APPLIANCE, "--ini", ini.string()}), cli::EXIT_DONE);
    // Clearing here makes the counts below cover only the apply runs, not the get.
    ClearSent();
    EXPECT_EQ(Run({"--json", "config", "apply", APPLIANCE, ini.string()}), cli::EXIT_DONE);
    EXPECT_EQ(LastLine(), R"({"ok":true,"command":"config apply","address":"192.168.1.50",)"
                          R"("changed":[],"schema":1})");
    EXPECT_EQ(SentCount(CMD_SET_CONFIG), 0);

    std::string text = ReadBytes(ini);
    text.replace(text.find("UniqueName=Ostrel-50"), 20, "UniqueName=file@names.txt");
    std::ofstream(ini) << text;
    WriteFile("names.txt", "alpha\nbeta\n");
    EXPECT_EQ(Run({"--json", "config", "apply", APPLIANCE, ini.string(), "--dry-run"}),
              cli::EXIT_DONE);
    EXPECT_EQ(SentCount(CMD_SET_CONFIG), 0);
    // A dry run must leave no names.txt.asg file next to the list file.
    EXPECT_FALSE(std::filesystem::exists(folder / "names.txt.asg"));
    EXPECT_EQ(Run({"--json", "config", "apply", APPLIANCE, ini.string()}), cli::EXIT_DONE);
    EXPECT_EQ(LastLine(), R"({"ok":true,"command":"config apply","address":"192.168.1.50",)"
                          R"("changed":["UniqueName"],"schema":1})");
    EXPECT_EQ(appliance->Record().UniqueName, "alpha");
    EXPECT_EQ(SentCount(CMD_SET_CONFIG), 1);
}

TEST_F(CliTest, ApplyRefusesUnreadableFilesAndOutOfRangeValues) {
    AddAppliance(APPLIANCE);
    EXPECT_EQ(Run({"--json", "config", "apply", APPLIANCE, (folder / "none.ini").string()}),
              cli::EXIT_USAGE);
    EXPECT_THAT(LastLine(), HasSubstr(R"("error":"cannot read ')"));
    // A key missing from the file reads as 0, which is out of range too.
    auto partial = WriteFile("partial.ini", "[OstrelCtCommission]\nTargetDNSName=server\n");
    // Only TargetDNSName is present, and TcpRxWinSize is the key reported out of range at 0.
    EXPECT_EQ(Run({"--json", "config", "apply", APPLIANCE, partial.string()}), cli::EXIT_USAGE);
    EXPECT_THAT(LastLine(),
                HasSubstr(R"("error":"TcpRxWinSize: Enter an integer between 2000 and 65535.","code":"usage","schema":1})"));
    auto ini = folder / "bad.ini";
    ASSERT_EQ(Run({"config", "get", APPLIANCE, "--ini", ini.string()}), cli::EXIT_DONE);
    std::string text = ReadBytes(ini);
    // 11 is the length of "TcpMTU=1460". The value 9000 is above the 1526 limit.
    text.replace(text.find("TcpMTU=1460"), 11, "TcpMTU=9000");
    std::ofstream(ini) << text;
    EXPECT_EQ(Run({"--json", "config", "apply", APPLIANCE, ini.string()}), cli::EXIT_USAGE);
    EXPECT_THAT(LastLine(),
                HasSubstr(R"("error":"TcpMTU: Enter an integer between 500 and 1526.","code":"usage","schema":1})"));
    EXPECT_EQ(SentCount(CMD_SET_CONFIG), 0);
}

// The texts the network page holds to their field's limit (the same table
// runs through the page): one past the limit is refused as an out-of-range
// number is, before anything is changed.
// The most bytes an INI file's value holds.
constexpr int INI_VALUE_BYTES = 255;

class FieldLimitTest : public CliTest,
                       public ::testing::WithParamInterface<testsupport::FieldLimitCase> {
  protected:
    // Accepted cases must send exactly one set request and leave the field, reached through the
    // member pointer, equal to the value. Refused cases must print the usage error as "key:
    // refusal" and send no set request.
    void ExpectRefusedOrSent(int status, const std::string& command) {
        const auto& c = GetParam();
        if (c.Accepted()) {
            EXPECT_EQ(status, cli::EXIT_DONE) << LastLine();
            EXPECT_EQ(SentCount(CMD_SET_CONFIG), 1);
            EXPECT_EQ((*appliances.at(APPLIANCE))->Record().*c.field.member, c.Value());
            return;
        }
        EXPECT_EQ(status, cli::EXIT_USAGE);
        EXPECT_EQ(LastLine(), R"({"ok":false,"command":")" + command +
                                  R"(","address":"192.168.1.50","error":")" + c.field.key + ": " +
                                  c.Refusal() + "\",\"code\":\"usage\",\"schema\":1}");
        EXPECT_EQ(SentCount(CMD_SET_CONFIG), 0);
    }
};

TEST_P(FieldLimitTest, ConfigSet) {
    AddAppliance(APPLIANCE);
    const auto& c = GetParam();
    const int status =
        Run({"--json", "config", "set", APPLIANCE, std::string(c.field.key) + "=" + c.Value()});
    ExpectRefusedOrSent(status, "config set");
    // A refused set must send nothing at all, which is stricter than the no-set-request check
    // shared with apply.
    if (!c.Accepted()) {
        EXPECT_TRUE(Sent().empty());
    }
}

TEST_P(FieldLimitTest, ConfigApply) {
    AddAppliance(APPLIANCE);
    const auto& c = GetParam();
    auto ini = folder / "unit.ini";
    ASSERT_EQ(Run({"config", "get", APPLIANCE, "--ini", ini.string()}), cli::EXIT_DONE);
    std::string text = ReadBytes(ini);
    // Searching for "\nKEY=" anchors the match at the start of a line, so a key ending another
    // key's name cannot match. The +1 steps past the newline.
    const size_t at = text.find("\n" + std::string(c.field.key) + "=") + 1;
    // Replaces from the key to the end of its line, whatever the old value's length.
    text.replace(at, text.find('\n', at) - at, std::string(c.field.key) + "=" + c.Value());
    std::ofstream(ini) << text;
    ClearSent();
    const int status = Run({"--json", "config", "apply", APPLIANCE, ini.string()});
    // A value longer than 255 bytes is read back cut to 255 'x' bytes and applied, so such a case
    // succeeds even when config set would refuse the full value.
    if (c.length > INI_VALUE_BYTES) {
        // The file cannot hold the value: it is read cut to what it holds.
        EXPECT_EQ(status, cli::EXIT_DONE);
        EXPECT_EQ((*appliances.at(APPLIANCE))->Record().*c.field.member,
                  std::string(INI_VALUE_BYTES, 'x'));
        return;
    }
    ExpectRefusedOrSent(status, "config apply");
}

// The name generator takes each case's own Name, so every limit case appears as a separate test
// for both set and apply.
INSTANTIATE_TEST_SUITE_P(Limits, FieldLimitTest,
                         ::testing::ValuesIn(testsupport::FieldLimitCases(true)),
                         [](const auto& info) { return info.param.Name(); });

}  // namespace
}  // namespace ostrel::clitest
