// The device configuration file against simulated appliances on the virtual
// network: templates, reading, passwords and unique names from value lists.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/ConfigChange.h"
#include "config/Ini.h"
#include "config/TempFolder.h"
#include "config/ValueList.h"
#include "link/Frame.h"
#include "link/ZelkManager.h"
#include "platform/ScriptedPrompter.h"
#include "platform/VirtualClock.h"
#include "platform/VirtualNetwork.h"
#include "sim/VirtualAppliance.h"

namespace ostrel {
namespace {

using test::ReadBytes;
using test::TempFolder;
using test::WriteBytes;

// Section holding every key the tests read or write; ReadableFile and the template test both put
// their lines under it.
constexpr const char* kSection = "OstrelCtCommission";
constexpr const char* kFirstAddress = "192.168.1.20";
constexpr const char* kSecondAddress = "192.168.1.21";
// Login password of the first appliance; DistinctSettings stores only its digest in Password, so
// ConnectTo(first, ...) must pass the plain text.
constexpr const char* kFirstPassword = "secret";

// An appliance whose every setting differs from the standard one.
sim::ApplianceSettings DistinctSettings(const std::string& address) {
    sim::ApplianceSettings settings = sim::StandardSettings(address);
    DeviceConfigRecord& r = settings.record;
    r.DHCPServer = 0x0A000001;
    r.WebserverPort = 8080;
    r.GroupName = "agents-east";
    r.UniqueName = "first-unit";
    r.TargetIP = 0xC6336401;
    r.TargetDNSName = "results.example.test";
    r.TargetPort = 8443;
    r.TargetPassword = PasswordDigest("agent-secret");
    r.UseDHCP = 1;
    r.TcpRxWinSize = 16384;
    r.TcpTxWinSize = 4096;
    r.TcpMTU = 1400;
    r.AutoFWUpd = 1;
    r.ManualMSS = 1;
    r.Password = PasswordDigest(kFirstPassword);
    r.NoNetMon = 1;
    r.DefDuplex = 0;
    r.SimTesting = 1;
    r.DisWebConfig = 1;
    return settings;
}

// The fields that have a key in the file.
void ExpectFileFieldsEqual(const DeviceConfigRecord& a, const DeviceConfigRecord& b) {
    // UniqueName is left out because the second appliance gets its name from a list. MACAddress
    // and SerialNumber are left out because they have no key, so the file cannot carry them.
    EXPECT_EQ(a.BoardIP, b.BoardIP);
    EXPECT_EQ(a.SubnetMask, b.SubnetMask);
    EXPECT_EQ(a.DefGateway, b.DefGateway);
    EXPECT_EQ(a.DNSServer, b.DNSServer);
    EXPECT_EQ(a.DHCPServer, b.DHCPServer);
    EXPECT_EQ(a.WebserverPort, b.WebserverPort);
    EXPECT_EQ(a.GroupName, b.GroupName);
    EXPECT_EQ(a.TargetIP, b.TargetIP);
    EXPECT_EQ(a.TargetDNSName, b.TargetDNSName);
    EXPECT_EQ(a.TargetPort, b.TargetPort);
    EXPECT_EQ(a.TargetPassword, b.TargetPassword);
    EXPECT_EQ(a.UseDHCP, b.UseDHCP);
    EXPECT_EQ(a.TcpRxWinSize, b.TcpRxWinSize);
    EXPECT_EQ(a.TcpTxWinSize, b.TcpTxWinSize);
    EXPECT_EQ(a.TcpMTU, b.TcpMTU);
    EXPECT_EQ(a.AutoFWUpd, b.AutoFWUpd);
    EXPECT_EQ(a.ManualMSS, b.ManualMSS);
    EXPECT_EQ(a.Password, b.Password);
    EXPECT_EQ(a.NoNetMon, b.NoNetMon);
    EXPECT_EQ(a.DefDuplex, b.DefDuplex);
    EXPECT_EQ(a.SimTesting, b.SimTesting);
    EXPECT_EQ(a.DisWebConfig, b.DisWebConfig);
}

class ConfigFileTest : public ::testing::Test {
  protected:
    void SetUp() override { link.ProgramFolder = folder.Path(); }

    void ConnectTo(sim::VirtualAppliance& appliance, const std::string& password = "") {
        // Port "20010" and a 2000 timeout on the virtual clock; an ASSERT in a helper returns only
        // from the helper, so the calling test goes on after a failed connect.
        ASSERT_TRUE(link.Connect(appliance.Address(), "20010", password, 2000));
    }
    // Configure From File with `file` chosen in the file dialog.
    int Apply(const std::string& file) {
        // The queued name answers the next file dialog, and an empty name plays a cancel. In these
        // tests the result is 0 for a cancel or a template and 1 for a file that is read.
        prompter.QueueFile(file);
        return ConfigChange(link).ConfigureFromFile();
    }
    // A file that is read (it names a test server) holding `lines` besides.
    std::string ReadableFile(const std::string& lines) {
        // Each call overwrites the same unit.ini. A non-empty TargetDNSName is what makes the file
        // read instead of being filled as a template.
        const std::string file = folder.File("unit.ini");
        WriteBytes(file,
                   std::string("[") + kSection + "]\nTargetDNSName=results.example.test\n" + lines);
        return file;
    }
    std::string NotFound(const std::string& file) {
        // Information message shown when a template is filled from the connected appliance.
        return "Configuration file '" + file + "' could not be found. A default will be created.";
    }

    // Members are built in declaration order, and each one needs those above it: the network needs
    // the clock, the host needs the network, the link needs the host, clock and prompter, and the
    // appliances need the network.
    VirtualClock clock;
    VirtualNetwork network{clock};
    VirtualHost host{network, "192.168.1.10"};
    ScriptedPrompter prompter;
    CZelkManager link{host, clock, prompter};
    TempFolder folder;
    sim::VirtualAppliance first{network, kFirstAddress, DistinctSettings(kFirstAddress)};
    // Built without settings, unlike first, so its record differs from the template values.
    sim::VirtualAppliance second{network, kSecondAddress};
};

TEST_F(ConfigFileTest, CancellingTheFileChoiceSendsNothing) {
    ConnectTo(first, kFirstPassword);
    EXPECT_EQ(Apply(""), 0);
    ASSERT_EQ(prompter.FileRequests().size(), 1u);
    // The dialog offers only .ini files and appends that extension.
    EXPECT_EQ(prompter.FileRequests()[0].filter, "ZELK Configuration Files (*.ini)|*.ini|");
    EXPECT_EQ(prompter.FileRequests()[0].defaultExtension, "ini");
    EXPECT_EQ(first->RequestCount(CMD_SET_CONFIG), 0);
    EXPECT_TRUE(prompter.MessageTexts().empty());
}

// A text longer than its field would lock the appliance's answer out of what
// the utility reads: it is refused, naming the key, and nothing is sent. The
// file's numbers are still sent as read (the missing ones as 0).
TEST_F(ConfigFileTest, ATextLongerThanItsFieldIsRefusedAndNothingIsSent) {
    ConnectTo(first, kFirstPassword);
    // 64 characters is one more than the 63 the message allows. Apply still returns 1, yet no
    // SET_CONFIG request reaches the appliance.
    EXPECT_EQ(Apply(ReadableFile("GroupName=" + std::string(64, 'g') + "\n")), 1);
    ASSERT_EQ(prompter.Messages().size(), 1u);
    EXPECT_EQ(prompter.Messages()[0].text, "GroupName: Enter no more than 63 characters.");
    EXPECT_EQ(prompter.Messages()[0].caption, "Configuration update");
    EXPECT_EQ(first->RequestCount(CMD_SET_CONFIG), 0);

    // Exactly 63 characters passes, and the MTU of 9000 arrives unchanged.
    EXPECT_EQ(Apply(ReadableFile("GroupName=" + std::string(63, 'g') + "\nTcpMTU=9000\n")), 1);
    EXPECT_EQ(first->RequestCount(CMD_SET_CONFIG), 1);
    EXPECT_EQ(first->Record().GroupName, std::string(63, 'g'));
    EXPECT_EQ(first->Record().TcpMTU, 9000);
}

TEST_F(ConfigFileTest, ATemplateFromOneApplianceConfiguresTheNext) {
    // A file without a test server name becomes a template; its other lines stay.
    const std::string file = folder.File("unit.ini");
    WriteBytes(file, "; site template\n[OstrelCtCommission]\nTargetDNSName=\nBoardIP=1.2.3.4\n");
    ConnectTo(first, kFirstPassword);
    // Captured before the apply, to show that the record sent back equals what was read.
    const DeviceConfigRecord firstRecord = first->Record();
    EXPECT_EQ(Apply(file), 0);
    EXPECT_EQ(prompter.MessageTexts(), std::vector<std::string>{NotFound(file)});
    EXPECT_EQ(prompter.Messages().front().icon, MessageIcon::Information);
    EXPECT_EQ(first->RequestCount(CMD_SET_CONFIG), 1);
    // Filling a template sends the configuration but does not restart the appliance.
    EXPECT_EQ(first->RequestCount(CMD_RESTART), 0);
    EXPECT_EQ(first->Record(), firstRecord);  // its own values came back
    EXPECT_EQ(ReadBytes(file),
              "; site template\n"
              "[OstrelCtCommission]\n"
              "TargetDNSName=results.example.test\n"
              "BoardIP=192.168.1.20\n"
              "SubnetMask=255.255.255.0\n"
              "DefGateway=192.168.1.1\n"
              "DNSServer=192.168.1.1\n"
              "DHCPServer=10.0.0.1\n"
              "WebserverPort=8080\n"
              "GroupName=agents-east\n"
              "UniqueName=first-unit\n"
              "TargetIP=198.51.100.1\n"
              "TargetPort=8443\n"
              "TargetPassword=" +
                  PasswordDigest("agent-secret") +
                  "\n"
                  "UseDHCP=1\n"
                  "TcpRxWinSize=16384\n"
                  "TcpTxWinSize=4096\n"
                  "TcpMTU=1400\n"
                  "AutoFWUpd=1\n"
                  "ManualMSS=1\n"
                  "Password=" +
                  PasswordDigest(kFirstPassword) +
                  "\n"
                  "NoNetMon=1\n"
                  "DefDuplex=0\n"
                  "SimTesting=1\n"
                  "DisWebConfig=1\n");
    // The digest in the template is the one of the password in use: later
    // logins still work.
    EXPECT_EQ(link.LoginPassword(), kFirstPassword);
    EXPECT_TRUE(link.Reconnect(2000));

    // Unique names come from a list (prefix in any letter case).
    CIni(file, kSection, 1, folder.Path()).WriteText("UniqueName", "FILE@names.txt");
    WriteBytes(folder.File("names.txt"), "unit-A\nunit-B\n");
    prompter.Clear();
    ConnectTo(second);
    const DeviceConfigRecord secondBefore = second->Record();
    // Now 1: the template filled TargetDNSName, so the file is read instead of filled again.
    EXPECT_EQ(Apply(file), 1);
    EXPECT_TRUE(prompter.MessageTexts().empty());
    const DeviceConfigRecord secondAfter = second->Record();
    // Every keyed field, including the password digest, now equals the first appliance's values.
    ExpectFileFieldsEqual(secondAfter, firstRecord);
    EXPECT_EQ(secondAfter.UniqueName, "unit-A");
    EXPECT_EQ(secondAfter.MACAddress, secondBefore.MACAddress);  // no key: kept
    EXPECT_EQ(secondAfter.SerialNumber, secondBefore.SerialNumber);
}

TEST_F(ConfigFileTest, MissingKeysAreSentAsZero) {
    ConnectTo(second);
    // Besides TargetDNSName, only these two keys are present; every other field must arrive as 0
    // or empty.
    EXPECT_EQ(Apply(ReadableFile("SubnetMask=255.255.0.0\nGroupName=g\n")), 1);
    const DeviceConfigRecord sent = second->Record();
    EXPECT_EQ(sent.BoardIP, 0u);
    EXPECT_EQ(sent.SubnetMask, 0xFFFF0000u);
    EXPECT_EQ(sent.DisWebConfig, 0);
    EXPECT_EQ(sent.NoNetMon, 0);
    EXPECT_EQ(sent.UniqueName, "");
    EXPECT_EQ(sent.GroupName, "g");
    // No Password key means an empty login password from then on.
    EXPECT_EQ(link.LoginPassword(), "");
}

struct PasswordCase {
    const char* name;
    std::string inFile;
    std::string sent;
};

TEST_F(ConfigFileTest, PasswordsAreSentAsDigestsAndBecomeTheLoginPassword) {
    // Forty characters are taken as an existing digest and sent unchanged. Other text is digested
    // before sending, and an empty value stays empty.
    const std::string digest(40, 'A');
    const PasswordCase cases[] = {
        {"plain text", "n3w pass", PasswordDigest("n3w pass")},
        {"40 characters", digest, digest},
        {"empty", "", ""},
    };
    for (const PasswordCase& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectTo(second);
        EXPECT_EQ(
            Apply(ReadableFile("Password=" + c.inFile + "\nTargetPassword=" + c.inFile + "\n")), 1);
        EXPECT_EQ(second->Record().Password, c.sent);
        EXPECT_EQ(second->Record().TargetPassword, c.sent);
        // The link logs in with the text from the file, not with the digest sent.
        EXPECT_EQ(link.LoginPassword(), c.inFile);
        // Clears the password so that the next case's ConnectTo(second), which passes no password,
        // can log in.
        second->SetPassword("");
    }
}

TEST_F(ConfigFileTest, APlainPasswordFromTheFileLogsInAfterTheRestart) {
    ConnectTo(second);
    EXPECT_EQ(Apply(ReadableFile("Password=n3w pass\n")), 1);
    // Restart, then reconnect within 90000 ms of virtual time. No message means the plain password
    // from the file was accepted.
    ASSERT_TRUE(link.Restart(true));
    EXPECT_TRUE(link.WaitAndReconnect(90000));
    EXPECT_TRUE(prompter.MessageTexts().empty());
}

TEST_F(ConfigFileTest, UniqueNamesComeFromTheListUntilItIsExhausted) {
    // The spaces around alpha are trimmed and the blank line is skipped, so the list yields alpha,
    // then beta.
    WriteBytes(folder.File("names.txt"), "  alpha  \n\nbeta\n");
    const std::string file = ReadableFile("UniqueName=file@names.txt\n");
    const std::string list = folder.File("names.txt");
    ConnectTo(second);
    for (const char* expected : {"alpha", "beta"}) {
        EXPECT_EQ(Apply(file), 1);
        EXPECT_EQ(second->Record().UniqueName, expected);
    }
    EXPECT_TRUE(prompter.MessageTexts().empty());
    // The third apply finds the list used up: the name is sent empty and the exhausted message
    // appears, but the other keys are still sent.
    EXPECT_EQ(Apply(file), 1);
    EXPECT_EQ(second->Record().UniqueName, "");
    EXPECT_EQ(prompter.MessageTexts(),
              std::vector<std::string>{"Configuration file '" + list + "' is exhausted."});
    // The assignment file keeps the last name handed out, which here is beta.
    EXPECT_EQ(ReadBytes(AssignmentFileName(list)), "beta");
    EXPECT_EQ(second->Record().GroupName, "");  // the rest was sent
    // Three sends, the exhausted one included.
    EXPECT_EQ(second->RequestCount(CMD_SET_CONFIG), 3);
}

TEST_F(ConfigFileTest, AnAssignmentNoLongerListedStartsTheListAgain) {
    WriteBytes(folder.File("names.txt"), "alpha\nbeta\n");
    // The recorded assignment is not in the list, so the next name is the list's first.
    WriteBytes(folder.File("names.txt.asg"), "retired");
    ConnectTo(second);
    EXPECT_EQ(Apply(ReadableFile("UniqueName=file@names.txt\n")), 1);
    EXPECT_EQ(second->Record().UniqueName, "alpha");
}

TEST_F(ConfigFileTest, AListThatCannotBeOpenedLeavesTheNameEmpty) {
    ConnectTo(second);
    // The list name is resolved against the configuration file's folder, as the expected message
    // shows. The other keys are still sent.
    EXPECT_EQ(Apply(ReadableFile("UniqueName=file@lists/none.txt\nGroupName=g\n")), 1);
    EXPECT_EQ(second->Record().UniqueName, "");
    EXPECT_EQ(second->Record().GroupName, "g");
    EXPECT_EQ(prompter.MessageTexts(),
              std::vector<std::string>{"Configuration file '" + folder.File("lists/none.txt") +
                                       "' could not be opened."});
}

TEST_F(ConfigFileTest, TheListIsTheOneBesideTheConfigurationFile) {
    // A decoy in the program folder, which must not be used.
    WriteBytes(folder.File("names.txt"), "from-program-folder\n");
    std::filesystem::create_directory(folder.File("site"));
    WriteBytes(folder.File("site/names.txt"), "site-01\nsite-02\n");
    const std::string file = folder.File("site/unit.ini");
    WriteBytes(file, std::string("[") + kSection +
                         "]\nTargetDNSName=results.example.test\nUniqueName=file@names.txt\n");
    ConnectTo(second);
    EXPECT_EQ(Apply(file), 1);
    EXPECT_EQ(second->Record().UniqueName, "site-01");
    // The assignment file is written beside the list that was used, and the program folder's list
    // stays untouched.
    EXPECT_EQ(ReadBytes(folder.File("site/names.txt.asg")), "site-01");
    EXPECT_EQ(ReadBytes(folder.File("names.txt")), "from-program-folder\n");
}

TEST_F(ConfigFileTest, TwoAppliancesInARowGetConsecutiveNames) {
    WriteBytes(folder.File("names.txt"), "unit-01\nunit-02\nunit-03\n");
    // Password= sends an empty password, as in the "empty" password case.
    const std::string file = ReadableFile("UniqueName=file@names.txt\nPassword=\n");
    ConnectTo(first, kFirstPassword);
    EXPECT_EQ(Apply(file), 1);
    ConnectTo(second);
    EXPECT_EQ(Apply(file), 1);
    EXPECT_EQ(first->Record().UniqueName, "unit-01");
    EXPECT_EQ(second->Record().UniqueName, "unit-02");
    // The assignment file is shared by both appliances, so the second continues where the first
    // stopped.
    EXPECT_EQ(ReadBytes(folder.File("names.txt.asg")), "unit-02");
}

}  // namespace
}  // namespace ostrel
