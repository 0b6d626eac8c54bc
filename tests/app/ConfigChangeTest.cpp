// A configuration change against a simulated appliance: its failures come
// back as typed results with the reason the operator is given, whichever
// front presents them.
#include <gtest/gtest.h>

#include <functional>

#include "app/ConfigChange.h"
#include "config/ConfigFields.h"
#include "link/Frame.h"
#include "link/Sha.h"
#include "link/ZelkManager.h"
#include "platform/ScriptedPrompter.h"
#include "platform/VirtualClock.h"
#include "platform/VirtualNetwork.h"
#include "sim/VirtualAppliance.h"
#include "support/LinkWorld.h"

namespace ostrel {
namespace {

constexpr const char* kAddress = "192.168.1.50";

class ConfigChangeTest : public ::testing::Test, protected testsupport::LinkWorld {
  protected:
    // SetUp runs after the fixture is built, so the simulated appliance member already listens at
    // kAddress when the link connects; a failed connect is fatal here, and gtest then skips the
    // test body.
    void SetUp() override { ASSERT_TRUE(link.Connect(kAddress, "20010", "", 2000)); }

    // A change of the unique name, read and assigned.
    ConfigChange UniqueNameChange(const std::string& name) {
        ConfigChange change(link);
        // EXPECT rather than ASSERT because this helper returns a value, and gtest's fatal
        // assertions only compile in functions returning void.
        EXPECT_TRUE(change.Read().Ok());
        // Read must come first: Assign and Differences work against the record just read, so a
        // name equal to the read one gives no difference.
        std::vector<ConfigAssignment> assignments;
        EXPECT_TRUE(ParseAssignments({"UniqueName=" + name}, assignments).Ok());
        EXPECT_TRUE(change.Assign(assignments).Ok());
        return change;
    }

    // Built after the LinkWorld base, whose network it joins; every test talks to this one
    // appliance.
    sim::VirtualAppliance appliance{network, kAddress};
};

TEST_F(ConfigChangeTest, ARecordTheApplianceTakesIsSent) {
    ConfigChange change = UniqueNameChange("lab");
    // Only UniqueName was assigned, so exactly one difference is expected, carrying the new value.
    ASSERT_EQ(change.Differences().size(), 1u);
    EXPECT_EQ(change.Differences()[0].New, "lab");
    EXPECT_TRUE(change.Send().Ok());
    EXPECT_EQ(appliance->Record().UniqueName, "lab");
}

TEST_F(ConfigChangeTest, ARefusedRecordComesBackWithTheAppliancesReason) {
    // Set before the change is sent; the refusal comes back as NotSent, not as an input error,
    // with the appliance's own text as the reason.
    appliance->SetRejectConfig(true);
    ConfigChange change = UniqueNameChange("lab");
    const ConfigResult sent = change.Send();
    EXPECT_EQ(sent.Failure, ConfigFailure::NotSent);
    EXPECT_FALSE(sent.IsInputError());
    EXPECT_EQ(sent.Reason, "Configuration rejected by Ostrel device - contact technical support");
}

TEST_F(ConfigChangeTest, AnUnansweredRecordComesBackWithNoResponse) {
    sim::CommandFaults faults;
    // A count this large leaves every CMD_SET_CONFIG request unanswered for the whole test.
    faults.ignoreFirst = 1000000;
    appliance->SetFaults(CMD_SET_CONFIG, faults);
    // Queued before the change, so any question the scripted prompter is asked while no reply
    // comes is answered with Cancel.
    prompter.QueueAnswer(MessageAnswer::Cancel);
    ConfigChange change = UniqueNameChange("lab");
    const ConfigResult sent = change.Send();
    EXPECT_EQ(sent.Failure, ConfigFailure::NotSent);
    EXPECT_EQ(sent.Reason, "No response from Ostrel device");
}

// Verify after write: the record read back once after the acknowledgement
// shows whether every key sent as changed took.
TEST_F(ConfigChangeTest, AVerifiedChangeThatTookIsDone) {
    ConfigChange change = UniqueNameChange("lab");
    ASSERT_TRUE(change.Send().Ok());
    EXPECT_TRUE(change.Verify().Ok());
    // Two reads: one made by UniqueNameChange before assigning, and the single read back made by
    // Verify.
    EXPECT_EQ(appliance->RequestCount(CMD_GET_CONFIG), 2);
}

TEST_F(ConfigChangeTest, AKeyTheApplianceSilentlyIgnoresIsNamedByTheReadBack) {
    // The simulator drops tag 9 silently; the expected reason shows it is UniqueName's, while
    // GroupName, sent alongside, still takes.
    appliance->SetIgnoredConfigTags({9});
    ConfigChange change(link);
    ASSERT_TRUE(change.Read().Ok());
    std::vector<ConfigAssignment> assignments;
    ASSERT_TRUE(ParseAssignments({"UniqueName=lab", "GroupName=agents"}, assignments).Ok());
    ASSERT_TRUE(change.Assign(assignments).Ok());
    ASSERT_TRUE(change.Send().Ok());
    const ConfigResult verified = change.Verify();
    EXPECT_EQ(verified.Failure, ConfigFailure::NotTaken);
    EXPECT_FALSE(verified.IsInputError());
    // One key not taken gives the singular "this value"; NotTakenText below shows the plural form
    // for two.
    EXPECT_EQ(verified.Reason,
              "The Ostrel device acknowledged the configuration but did not take this value: "
              "UniqueName");
    EXPECT_EQ(appliance->Record().GroupName, "agents");
}

TEST_F(ConfigChangeTest, ARecordThatCannotBeReadBackIsNotDone) {
    ConfigChange change = UniqueNameChange("lab");
    ASSERT_TRUE(change.Send().Ok());
    // Faults are set only after Send, so the send is acknowledged but the read back gets no
    // answer.
    sim::CommandFaults faults;
    faults.ignoreFirst = 1000000;
    appliance->SetFaults(CMD_GET_CONFIG, faults);
    const ConfigResult verified = change.Verify();
    EXPECT_EQ(verified.Failure, ConfigFailure::ReadFailed);
    EXPECT_EQ(verified.Reason,
              "The configuration was sent, but it could not be read back to check it");
}

// The comparison rule, on records as the link reads them.
struct NotTakenCase {
    const char* name;
    // Edits the sent and read-back copies of one base record; the base itself stays as it was
    // before the change.
    std::function<void(DeviceConfigRecord& sent, DeviceConfigRecord& readBack)> change;
    // Key names expected from KeysNotTaken, in the order it returns them.
    std::vector<std::string> notTaken;
};

// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const NotTakenCase& c, std::ostream* out) {
    *out << c.name;
}

class KeysNotTakenTest : public ::testing::TestWithParam<NotTakenCase> {};

TEST_P(KeysNotTakenTest, ComparesTheChangedKeysAsAReadLeavesThem) {
    DeviceConfigRecord before;
    before.TargetIP = 0x0A000002;
    before.TargetDNSName = "old.example";
    before.UniqueName = "unit";
    before.Password = PasswordDigest("old");
    before.TcpMTU = 1400;
    DeviceConfigRecord sent = before;
    DeviceConfigRecord readBack = before;
    GetParam().change(sent, readBack);
    std::vector<std::string> names;
    // Only keys that differ between before and sent are compared against the read back.
    for (const ConfigKey* key : KeysNotTaken(before, sent, readBack)) {
        names.push_back(key->Name);
    }
    EXPECT_EQ(names, GetParam().notTaken);
}

const NotTakenCase kNotTakenCases[] = {
    {"NothingChanged", [](DeviceConfigRecord&, DeviceConfigRecord&) {}, {}},
    {"ChangeTook",
     [](DeviceConfigRecord& s, DeviceConfigRecord& r) { s.UniqueName = r.UniqueName = "lab"; },
     {}},
    {"ChangeIgnored",
     [](DeviceConfigRecord& s, DeviceConfigRecord&) { s.UniqueName = "lab"; },
     {"UniqueName"}},
    {"UnchangedKeyIsNotCompared",
     [](DeviceConfigRecord&, DeviceConfigRecord& r) { r.GroupName = "other"; },
     {}},
    {"UrlIsComparedTrimmed",
     [](DeviceConfigRecord& s, DeviceConfigRecord& r) {
         // Surrounding spaces on the sent URL do not count as a difference from the trimmed read
         // back.
         s.TargetDNSName = "  new.example ";
         r.TargetDNSName = "new.example";
     },
     {}},
    {"EmptyUrlReadsAsTheDottedTarget",
     [](DeviceConfigRecord& s, DeviceConfigRecord& r) {
         s.TargetDNSName = "";
         r.TargetDNSName = "10.0.0.2";
     },
     {}},
    {"UrlIgnored",
     [](DeviceConfigRecord& s, DeviceConfigRecord&) { s.TargetDNSName = "new.example"; },
     {"TargetDNSName"}},
    {"PasswordReportedAsItsDigest",
     [](DeviceConfigRecord& s, DeviceConfigRecord& r) {
         s.Password = PasswordDigest("new");
         r.Password = PasswordDigest("new");
     },
     {}},
    {"PasswordReportedAsAnotherDigest",
     [](DeviceConfigRecord& s, DeviceConfigRecord&) { s.Password = PasswordDigest("new"); },
     {"Password"}},
    {"PasswordNotReportedAsADigest",
     [](DeviceConfigRecord& s, DeviceConfigRecord& r) {
         s.Password = PasswordDigest("new");
         // A masked read back does not report the password, so it cannot show the change failed
         // and nothing is named.
         r.Password = "********";
     },
     {}},
    {"SettingUnreportedBeforeIsNotCompared",
     [](DeviceConfigRecord& s, DeviceConfigRecord&) { s.DefaultDSCP = 0; },
     {}},
    {"SettingLeftUnreportedIsNotWritten",
     [](DeviceConfigRecord& s, DeviceConfigRecord&) { s.TcpMTU = 0; },
     {}},
    {"TwoIgnoredInCatalogueOrder",
     [](DeviceConfigRecord& s, DeviceConfigRecord&) {
         // Neither change reaches the read back; both are named in catalogue order, BoardIP first,
         // whatever order they were set in.
         s.TcpMTU = 1500;
         s.BoardIP = 0x0A000009;
     },
     {"BoardIP", "TcpMTU"}},
};

// Case names become test names, so each must be unique and made only of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, KeysNotTakenTest, ::testing::ValuesIn(kNotTakenCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NotTakenTextTest, NamesKeysOrTheirLabels) {
    const std::vector<const ConfigKey*> keys = {FindConfigKey("TargetDNSName"),
                                                FindConfigKey("TargetIP")};
    EXPECT_EQ(NotTakenText(keys, false),
              "The Ostrel device acknowledged the configuration but did not take these values: "
              "TargetDNSName, TargetIP");
    // TargetIP has no label of its own.
    EXPECT_EQ(NotTakenText(keys, true),
              "The Ostrel device acknowledged the configuration but did not take these values: "
              "URL, TargetIP");
}

}  // namespace
}  // namespace ostrel
