// Reading the status record.
#include "LinkFixture.h"

namespace ostrel::linktest {
namespace {

// Every test starts with each status field set to a known value, with a copy kept in before, so a
// test can see which fields a reply changed and which it left alone.
class StatusTest : public LinkTest {
  protected:
    // The scripted appliance at the fixture's device address that answers the link's requests.
    ScriptedPeer device{network, kDeviceAddress};

    void SetUp() override {
        auto& s = link.DeviceStatus;
        s.StatusVersion = "old";
        s.StatusLoaderVersion = "oldloader";
        s.StatusRunTime = 1;
        s.TestsCompleted = 2;
        s.RoundTripTime = 3;
        s.DownloadSpeed = 4;
        s.DownloadLineSpeed = 5;
        s.UploadSpeed = 6;
        s.UploadLineSpeed = 7;
        before = s;
    }
    // Makes every request get a reply with code 0x800B in the fixture's session, carrying payload,
    // after delayMs of virtual time. GetStatus sends code 0x000B, as checked below.
    void AnswerStatus(const Bytes& payload, uint32_t delayMs = 0) {
        device.AlwaysAnswer(Frame(0x800B, kSession).Raw(payload), delayMs);
    }
    DeviceStatusRecord before;
};

TEST_F(StatusTest, NoSocketFailsAtOnceWithoutARequest) {
    EXPECT_FALSE(link.GetStatus());
    // Without a login there is no socket, so nothing was sent.
    EXPECT_TRUE(network.SentLog().empty());
}

TEST_F(StatusTest, EveryTagReachesItsField) {
    LogIn();
    AnswerStatus(Wire()
                     .TagText(2, "3.2.1.0")
                     .TagText(32, "1.1.0.0")
                     .TagU32(1000, 3600)
                     .TagU32(1001, 12)
                     .TagU32(1002, 0xFFFFFFFF)
                     .TagU32(1003, 95000000)
                     .TagU32(1004, 100000)
                     .TagU32(1005, 18000000)
                     .TagU32(1006, 20000),
                 80);
    EXPECT_TRUE(link.GetStatus());
    // GetStatus returns as soon as the reply sent 80 ms later arrives.
    EXPECT_EQ(clock.Now(), 80u);
    EXPECT_EQ(device.received[0].data, Bytes(Frame(0x000B, kSession)));
    // Tag 1002 carried 0xFFFFFFFF and reads back as -1 in RoundTripTime.
    DeviceStatusRecord e{"3.2.1.0", "1.1.0.0", 3600, 12, -1, 95000000, 100000, 18000000, 20000};
    EXPECT_EQ(link.DeviceStatus, e);
}

TEST_F(StatusTest, UnreportedFieldsKeepTheirValues) {
    LogIn();
    AnswerStatus(Wire().TagText(2, "3.2.1.0").TagU32(1000, 10).TagU32(1001, 5));
    EXPECT_TRUE(link.GetStatus());
    before.StatusVersion = "3.2.1.0";
    before.StatusRunTime = 10;
    before.TestsCompleted = 5;
    EXPECT_EQ(link.DeviceStatus, before);
}

TEST_F(StatusTest, HeaderOnlyReplyIsAcceptedAndChangesNothing) {
    LogIn();
    AnswerStatus({});
    EXPECT_TRUE(link.GetStatus());
    // An empty payload still counts as a reply.
    EXPECT_EQ(link.DeviceStatus, before);
}

// An unknown tag or a cut value makes the reply unusable, but what was read
// before it stays stored; with no other reply the link closes at 2000 ms.
struct BadStatusCase {
    const char* name;
    Bytes payload;
};

// Failure messages and --gtest_list_tests show the case by its name.
void PrintTo(const BadStatusCase& c, std::ostream* os) {
    *os << c.name;
}

class BadStatusTest : public StatusTest, public ::testing::WithParamInterface<BadStatusCase> {};

TEST_P(BadStatusTest, IsNotAccepted) {
    LogIn();
    AnswerStatus(GetParam().payload);
    EXPECT_FALSE(link.GetStatus());
    EXPECT_EQ(clock.Now(), 2000u);
    EXPECT_FALSE(link.IsConnected());
    // Run time 77 came from the tag before the bad one and is kept; TestsCompleted, which came
    // after it or not at all, keeps its old value.
    EXPECT_EQ(link.DeviceStatus.StatusRunTime, 77u);
    EXPECT_EQ(link.DeviceStatus.TestsCompleted, before.TestsCompleted);
}

// Tag 3 is refused in a status reply; CutNumber leaves only three bytes after tag 1001, and
// CutText has tag 2 announce 5 bytes of text with only 2 following. Each case's name becomes its
// parameter name.
INSTANTIATE_TEST_SUITE_P(
    Replies, BadStatusTest,
    ::testing::Values(
        BadStatusCase{"UnknownTag", Wire().TagU32(1000, 77).TagU32(1007, 1).TagU32(1001, 9)},
        BadStatusCase{"ConfigurationTag", Wire().TagU32(1000, 77).TagU32(3, 1)},
        BadStatusCase{"CutNumber", Wire().TagU32(1000, 77).U16(1001).Raw({0, 0, 9})},
        BadStatusCase{"CutText", Wire().TagU32(1000, 77).U16(2).U16(5).Raw({'1', '.'})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StatusTest, AGoodReplyAfterABadOneIsTaken) {
    LogIn();
    // The first reply carries unknown tag 1007 and is thrown away; the second, at 1990 ms, is
    // still inside the wait and is taken.
    device.onReceive = [&](const VirtualDatagram& d) {
        device.Reply(d, Frame(0x800B, kSession).TagU32(1007, 0), 10);
        device.Reply(d, Frame(0x800B, kSession).TagU32(1001, 44), 1990);
    };
    EXPECT_TRUE(link.GetStatus());
    EXPECT_EQ(clock.Now(), 1990u);
    EXPECT_EQ(link.DeviceStatus.TestsCompleted, 44);
}

TEST_F(StatusTest, ReplyFromAnotherApplianceIsIgnored) {
    ScriptedPeer other(network, "192.168.1.21");
    LogIn();
    device.onReceive = [&](const VirtualDatagram& d) {
        // The reply comes from another address, so it is ignored and GetStatus fails with the
        // record untouched.
        other.Reply(d, Frame(0x800B, kSession).TagU32(1001, 44));
    };
    EXPECT_FALSE(link.GetStatus());
    EXPECT_EQ(link.DeviceStatus, before);
}

}  // namespace
}  // namespace ostrel::linktest
