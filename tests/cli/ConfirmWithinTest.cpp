// config set/apply --confirm-within: a network change that goes back to the
// saved settings unless the appliance answers at its new address.
#include <gmock/gmock.h>

#include <sys/stat.h>

#include <filesystem>

#include "CliFixture.h"
#include "config/TempFolder.h"
#include "link/Frame.h"
#include "link/ZelkManager.h"
#include "platform/DottedDecimal.h"

namespace ostrel::clitest {
namespace {

using ::testing::HasSubstr;

class ConfirmWithinTest : public CliTest {
  protected:
    ConfirmWithinTest() { variables["XDG_STATE_HOME"] = (folder / "state").string(); }

    std::filesystem::path SavedFolder() const { return folder / "state" / "ostrel" / "saved"; }
    std::filesystem::path SavedFile() const { return SavedFolder() / "00-1B-7A-A8-01-32-1.ini"; }

    sim::VirtualAppliance& AddAppliance(sim::AddressChangeReach reach) {
        auto settings = sim::StandardSettings(APPLIANCE);
        settings.addressChangeReach = reach;
        return CliTest::AddAppliance(APPLIANCE, settings);
    }

    // The record as a read shows it (an empty server name reads as the
    // dotted TargetIP, which a record sent back then holds), without what
    // changes by itself (its run time).
    static DeviceConfigRecord Settled(DeviceConfigRecord record) {
        record.TargetDNSName = TargetNameAsRead(record);
        record.RunTime = 0;
        return record;
    }
};

// Moves makes the simulated appliance answer at whatever BoardIP it is given once it restarts. The
// change is confirmed after one restart, and the JSON reports both addresses and where the old
// settings were saved.
TEST_F(ConfirmWithinTest, AChangeThatWorksIsKeptAndReportedConfirmed) {
    auto& appliance = AddAppliance(sim::AddressChangeReach::Moves);
    EXPECT_EQ(Run({"--json", "config", "set", APPLIANCE, "BoardIP=192.168.1.77", "--confirm-within",
                   "120"}),
              cli::EXIT_DONE);
    EXPECT_EQ(LastLine(),
              R"({"ok":true,"command":"config set","address":"192.168.1.50",)"
              R"("changed":["BoardIP"],"outcome":"confirmed","oldAddress":"192.168.1.50",)"
              R"("newAddress":"192.168.1.77","savedFile":")" +
                  SavedFile().string() + "\",\"schema\":1}");
    EXPECT_EQ(appliance.Address(), "192.168.1.77");
    EXPECT_EQ(FormatDottedAddress(appliance->Record().BoardIP), "192.168.1.77");
    // A single restart means nothing was sent back. The revert case below counts two: one for the
    // change and one for the revert.
    EXPECT_EQ(SentCount(CMD_RESTART), 1);

    // The second change starts from the address the first one confirmed. 92 is the smallest window
    // the refusal cases accept, so this also checks that the lower bound is let through.
    EXPECT_EQ(
        Run({"config", "set", "192.168.1.77", "BoardIP=192.168.1.78", "--confirm-within", "92"}),
        cli::EXIT_DONE);
    EXPECT_THAT(Out(), HasSubstr("confirmed at 192.168.1.78\n"));
}

// With UseDHCP=1 the command cannot know the new address beforehand. The address reported as
// confirmed is the one the simulated dhcpAddress hands out.
TEST_F(ConfirmWithinTest, AChangeToDhcpIsConfirmedWhereTheApplianceAnswersByItsMac) {
    auto settings = sim::StandardSettings(APPLIANCE);
    settings.dhcpAddress = "192.168.1.60";
    auto& appliance = CliTest::AddAppliance(APPLIANCE, settings);
    EXPECT_EQ(Run({"config", "set", APPLIANCE, "UseDHCP=1", "--confirm-within", "120"}),
              cli::EXIT_DONE);
    EXPECT_THAT(Out(), HasSubstr("confirmed at 192.168.1.60\n"));
    EXPECT_EQ(appliance.Address(), "192.168.1.60");
}

TEST_F(ConfirmWithinTest, AnAddressWhereTheApplianceCannotBeReachedIsReverted) {
    auto& appliance = AddAppliance(sim::AddressChangeReach::StaysAtOldAddress);
    const DeviceConfigRecord old = appliance->Record();
    EXPECT_EQ(Run({"config", "set", APPLIANCE, "BoardIP=10.0.0.7", "--confirm-within", "120"}),
              cli::EXIT_FAILED);
    EXPECT_THAT(Err(), HasSubstr("reverted: no answer at 10.0.0.7 within 120 s; back at "
                                 "192.168.1.50\n"));
    EXPECT_EQ(appliance.Address(), APPLIANCE);
    // Settled drops the run time and reads the server name the same way on both sides. What is
    // left must match the record from before the change exactly.
    EXPECT_EQ(Settled(appliance->Record()), Settled(old));
    EXPECT_EQ(SentCount(CMD_RESTART), 2);

    // It answers at its old address, with its old record.
    EXPECT_EQ(Run({"config", "get", APPLIANCE}), cli::EXIT_DONE);
    EXPECT_THAT(Out(), HasSubstr("BoardIP = 192.168.1.50\n"));
}

// AnswersNowhere means neither the new nor the old address replies, so no revert can be sent. The
// result points at the saved file and the apply command that restores it by hand. It has no backAt
// field, because the appliance is back nowhere.
TEST_F(ConfirmWithinTest, AnApplianceThatAnswersNowhereIsReportedNotReverted) {
    AddAppliance(sim::AddressChangeReach::AnswersNowhere);
    EXPECT_EQ(
        Run({"--json", "config", "set", APPLIANCE, "BoardIP=10.0.0.7", "--confirm-within", "120"}),
        cli::EXIT_FAILED);
    const std::string last = LastLine();
    EXPECT_THAT(last, HasSubstr(R"("outcome":"not reverted")"));
    EXPECT_THAT(last, HasSubstr(R"("code":"not-reverted")"));
    EXPECT_THAT(last, HasSubstr(R"("error":"not reverted: the appliance answers nowhere; saved )"
                                R"(settings in )" +
                                SavedFile().string() + "\""));
    EXPECT_THAT(last, HasSubstr("ostrel config apply ADDRESS " + SavedFile().string()));
    EXPECT_THAT(last, ::testing::Not(HasSubstr("backAt")));
}

TEST_F(ConfirmWithinTest, TheSavedRecordIsForItsOwnerOnlyAndHoldsWhatAFileLacks) {
    auto& appliance = AddAppliance(sim::AddressChangeReach::Moves);
    const DeviceConfigRecord old = appliance->Record();
    ASSERT_EQ(
        Run({"config", "set", APPLIANCE, "SubnetMask=255.255.0.0", "--confirm-within", "120"}),
        cli::EXIT_DONE);
    struct stat folderStat {};
    struct stat fileStat {};
    ASSERT_EQ(::stat(SavedFolder().c_str(), &folderStat), 0);
    ASSERT_EQ(::stat(SavedFile().c_str(), &fileStat), 0);
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
    // file-type bits. The compare then checks exactly owner-only access, 0700 for the folder and
    // 0600 for the file.
    EXPECT_EQ(folderStat.st_mode & 07777, 0700u);
    EXPECT_EQ(fileStat.st_mode & 07777, 0600u);
    const std::string text = test::ReadBytes(SavedFile());
    EXPECT_THAT(text, HasSubstr("SubnetMask=255.255.255.0"));
    EXPECT_THAT(text, HasSubstr("MACAddress=00-1B-7A-A8-01-32"));
    EXPECT_THAT(text, HasSubstr("SerialNumber=" + old.SerialNumber));

    // The saved file gives the appliance its old settings back.
    EXPECT_EQ(Run({"config", "apply", APPLIANCE, SavedFile().string()}), cli::EXIT_DONE);
    EXPECT_EQ(appliance->Record().SubnetMask, old.SubnetMask);
}

// Each row gives the test name, the arguments appended after "config set APPLIANCE", and the
// stderr text expected after "ostrel: ".
struct RefusalCase {
    const char* name;
    std::vector<std::string> args;
    std::string error;
};

class ConfirmWithinRefusalTest : public ConfirmWithinTest,
                                 public ::testing::WithParamInterface<RefusalCase> {};

// An appliance is present, so an empty Sent() shows the refusal comes before any contact. A
// missing saved folder shows it also comes before anything is saved.
TEST_P(ConfirmWithinRefusalTest, IsAUsageErrorWithNothingSent) {
    AddAppliance(sim::AddressChangeReach::Moves);
    std::vector<std::string> args{"config", "set", APPLIANCE};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    EXPECT_EQ(Run(args), cli::EXIT_USAGE);
    EXPECT_EQ(Err(), "ostrel: " + GetParam().error + "\n");
    EXPECT_TRUE(Sent().empty());
    EXPECT_FALSE(std::filesystem::exists(SavedFolder()));
}

// Shared start of the window-size error. Each case appends its rejected value in single quotes.
const std::string TOO_FEW =
    "--confirm-within needs a whole number of seconds, at least 92 (the restart wait plus 2 s): ";

// The rows cover a change with no network key, 91 (one below the 92 minimum), a value with a unit,
// and a negative value given in the --confirm-within= form.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfirmWithinRefusalTest,
    ::testing::Values(
        RefusalCase{"NoNetworkKey",
                    {"UniqueName=lab", "TcpMTU=1400", "--confirm-within", "120"},
                    "--confirm-within is for changes of BoardIP, SubnetMask, DefGateway or "
                    "UseDHCP; this change touches none of them. Nothing has been sent."},
        RefusalCase{"BelowTheRestartWait",
                    {"BoardIP=10.0.0.7", "--confirm-within", "91"},
                    TOO_FEW + "'91'"},
        RefusalCase{"NotANumber", {"UseDHCP=1", "--confirm-within", "2m"}, TOO_FEW + "'2m'"},
        RefusalCase{
            "Negative", {"DefGateway=192.168.1.2", "--confirm-within=-120"}, TOO_FEW + "'-120'"}),
    [](const auto& info) { return std::string(info.param.name); });

// The file comes from config get, so it mirrors the appliance. With only UniqueName edited,
// --confirm-within is refused as usage and nothing reaches the appliance. Once BoardIP is edited
// too, the same apply is accepted and confirmed at the new address.
TEST_F(ConfirmWithinTest, ApplyOfAFileThatChangesNoNetworkKeySendsNoChange) {
    auto& appliance = AddAppliance(sim::AddressChangeReach::Moves);
    const auto ini = folder / "lab.ini";
    ASSERT_EQ(Run({"config", "get", APPLIANCE, "--ini", ini.string()}), cli::EXIT_DONE);
    std::string text = test::ReadBytes(ini);
    const std::string name = "UniqueName=" + appliance->Record().UniqueName;
    // This relies on get writing this exact line. If it is missing, find returns npos and replace
    // throws std::out_of_range, which fails the test.
    text.replace(text.find(name), name.size(), "UniqueName=other");
    test::WriteBytes(ini, text);
    // Clears the get's traffic so the two counts below cover only the refused apply.
    ClearSent();
    EXPECT_EQ(Run({"config", "apply", APPLIANCE, ini.string(), "--confirm-within", "120"}),
              cli::EXIT_USAGE);
    EXPECT_EQ(SentCount(CMD_SET_CONFIG), 0);
    EXPECT_EQ(SentCount(CMD_RESTART), 0);

    const std::string board = "BoardIP=192.168.1.50";
    text.replace(text.find(board), board.size(), "BoardIP=192.168.1.60");
    test::WriteBytes(ini, text);
    EXPECT_EQ(Run({"config", "apply", APPLIANCE, ini.string(), "--confirm-within", "120"}),
              cli::EXIT_DONE);
    EXPECT_THAT(Out(), HasSubstr("confirmed at 192.168.1.60\n"));
    EXPECT_EQ(appliance.Address(), "192.168.1.60");
}

}  // namespace
}  // namespace ostrel::clitest
