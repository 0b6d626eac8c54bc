// Reading and writing the configuration record.
#include <algorithm>
#include <functional>

#include "LinkFixture.h"
#include "link/DeviceText.h"

namespace ostrel::linktest {
namespace {

// Tests of GetConfiguration and SetConfiguration against one scripted appliance. Tests that need a
// connected link call LogIn first; the tests that skip it check that nothing is sent.
class ConfigTest : public LinkTest {
  protected:
    ScriptedPeer device{network, kDeviceAddress};

    // The device answers CMD_GET_CONFIG with the header and `payload`.
    void AnswerGet(const Bytes& payload, uint32_t delayMs = 0) {
        // Reply code 0x8002 answers request 0x0002. The optional delay lets a test check that the
        // call returns exactly when the reply arrives, as the 250 ms of the two-tag test shows.
        device.AlwaysAnswer(Frame(0x8002, kSession).Raw(payload), delayMs);
    }
};

TEST_F(ConfigTest, NoSocketFailsAtOnceWithoutARequest) {
    // Without LogIn there is no socket. The call fails without sending and without any virtual
    // time passing.
    EXPECT_FALSE(link.GetConfiguration());
    EXPECT_TRUE(network.SentLog().empty());
    EXPECT_EQ(clock.Now(), 0u);
}

// Every field holds a value unlike the defaults the reader fills in, so a field lost or swapped in
// reading or writing shows as a difference. Tests use it both as the link's starting record and as
// the expected one.
DeviceConfigRecord FullRecord() {
    DeviceConfigRecord r;
    r.Tag1Text = "kept";  // read, never written
    r.ConfigVersion = "3.1.0.2";
    r.SerialNumber = "SN-42";
    r.RunTime = 99;
    r.BoardIP = 0xC0A80114;
    r.SubnetMask = 0xFFFFFF00;
    r.DefGateway = 0xC0A80101;
    r.DNSServer = 0x08080808;
    r.DHCPServer = 0;
    r.WebserverPort = 8080;
    r.GroupName = "agents";
    r.UniqueName = "unit-7";
    r.TargetIP = 0x0A000002;
    r.TargetPort = 3000;
    r.TargetPassword = "TPDIGEST";
    r.TargetDNSName = "results.example";
    r.UseDHCP = 1;
    r.MACAddress = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    r.TcpRxWinSize = 8192;
    r.TcpTxWinSize = 4096;
    r.AutoFWUpd = 1;
    r.ManualMSS = 0;
    r.Password = "PWDIGEST";
    r.TcpMTU = 1400;
    r.NoNetMon = 0;
    r.DefDuplex = 1;
    r.SimTesting = 0;
    r.DisWebConfig = 1;
    r.DefaultDSCP = 46;
    r.HasProxy = 1;
    r.ProxyHost = "proxy";
    r.ProxyPort = 8081;
    r.ProxyUser = "u";
    r.ProxyPassword = "p";
    return r;
}

TEST_F(ConfigTest, ReplyWithTwoTagsSetsTheDefaultsAndKeepsTheOtherFields) {
    link.DeviceConfig = FullRecord();
    DeviceConfigRecord expected = FullRecord();

    LogIn();
    AnswerGet(Wire().TagU32(3, 0x0A000005).TagU32(4, 0xFF000000), 250);
    EXPECT_TRUE(link.GetConfiguration());
    EXPECT_EQ(clock.Now(), 250u);
    // The request is the bare header of command 0x0002 with the session, carrying no payload.
    EXPECT_EQ(device.received[0].data, Bytes(Frame(0x0002, kSession)));

    // Fields whose tags were not reported are reset to their not-reported values: TcpMTU 0, the
    // four flags -1, DefaultDSCP 0xFFFF, both ports 80, the proxy off and empty, and RunTime 0.
    // Names, passwords, the MAC and the other addresses keep what the record held before.
    expected.BoardIP = 0x0A000005;
    expected.SubnetMask = 0xFF000000;
    expected.TcpMTU = 0;
    expected.NoNetMon = expected.DefDuplex = expected.SimTesting = expected.DisWebConfig = -1;
    expected.DefaultDSCP = 0xFFFF;
    expected.WebserverPort = 80;
    expected.HasProxy = 0;
    expected.ProxyHost = expected.ProxyUser = expected.ProxyPassword = "";
    expected.ProxyPort = 80;
    expected.RunTime = 0;
    EXPECT_EQ(link.DeviceConfig, expected);
    EXPECT_TRUE(link.IsConnected());
}

// A reply carrying every tag of the record, with FullRecord()'s values, the
// never-written ones and tag 15 included.
TEST_F(ConfigTest, EveryTagReachesItsField) {
    LogIn();
    // Tag 13 has white space around it, and tag 15 carries a text that no field takes. Tags 21, 22
    // and 32 are absent, since they would end the record. Tag 17 is built by hand: the tag, a
    // 16-bit length of 6, then the six bytes.
    AnswerGet(Wire()
                  .TagText(1, "kept")
                  .TagText(2, "3.1.0.2")
                  .TagU32(3, 0xC0A80114)
                  .TagU32(4, 0xFFFFFF00)
                  .TagU32(5, 0xC0A80101)
                  .TagU32(6, 0x08080808)
                  .TagU32(7, 0)
                  .TagText(8, "agents")
                  .TagText(9, "unit-7")
                  .TagU32(10, 0x0A000002)
                  .TagU16(11, 3000)
                  .TagText(12, "TPDIGEST")
                  .TagText(13, "  results.example ")
                  .TagText(14, "SN-42")
                  .TagText(15, "dropped")
                  .TagU16(16, 1)
                  .U16(17)
                  .U16(6)
                  .Raw({0x00, 0x11, 0x22, 0x33, 0x44, 0x55})
                  .TagU16(18, 8192)
                  .TagU16(19, 4096)
                  .TagText(20, "PWDIGEST")
                  .TagU16(23, 1400)
                  .TagU16(24, 1)
                  .TagU16(25, 0)
                  .TagU16(26, 0)
                  .TagText(27, "proxy")
                  .TagU16(28, 8081)
                  .TagText(29, "u")
                  .TagText(30, "p")
                  .TagU16(31, 8080)
                  .TagU16(33, 1)
                  .TagU16(34, 46)
                  .TagU16(35, 0)
                  .TagU16(36, 1)
                  .TagU32(1000, 99));
    ASSERT_TRUE(link.GetConfiguration());
    EXPECT_EQ(link.DeviceConfig, FullRecord());  // TargetDNSName trimmed
}

TEST_F(ConfigTest, SignedFieldsAreReadAsSigned) {
    LogIn();
    // The 16-bit values of tags 26, 33, 35 and 36 are sign-extended: 0xFFFF gives -1, 0x8000 gives
    // -32768 and 0xFFFE gives -2.
    AnswerGet(Wire().TagU16(26, 0xFFFF).TagU16(33, 0x8000).TagU16(35, 2).TagU16(36, 0xFFFE));
    ASSERT_TRUE(link.GetConfiguration());
    EXPECT_EQ(link.DeviceConfig.NoNetMon, -1);
    EXPECT_EQ(link.DeviceConfig.DefDuplex, -32768);
    EXPECT_EQ(link.DeviceConfig.SimTesting, 2);
    EXPECT_EQ(link.DeviceConfig.DisWebConfig, -2);
}

TEST_F(ConfigTest, AReplyCutInAValueIsPassedOverAndTheLinkClosesAtTwoSeconds) {
    LogIn();
    // Tag 3 is followed by only three of its four value bytes.
    AnswerGet(Wire().TagU32(4, 0xFFFFFF00).U16(3).Raw({0xC0, 0xA8, 0x01}));
    // The cut reply is not taken, the wait runs its 2000 ms and the link is closed. The subnet
    // mask read before the cut still lands in the record.
    EXPECT_FALSE(link.GetConfiguration());
    EXPECT_EQ(clock.Now(), 2000u);
    EXPECT_FALSE(link.IsConnected());
    EXPECT_EQ(link.DeviceConfig.SubnetMask, 0xFFFFFF00u);  // stored as it was read
}

TEST_F(ConfigTest, ACompleteReplyAfterACutOneIsTaken) {
    LogIn();
    device.onReceive = [&](const VirtualDatagram& d) {
        // The first reply claims 20 bytes for tag 13 but carries only one; the second, at 700 ms,
        // is complete.
        device.Reply(d, Frame(0x8002, kSession).U16(13).U16(20).Raw({'x'}), 100);
        device.Reply(d, Frame(0x8002, kSession).TagU32(3, 0x01020304), 700);
    };
    // Returning at 700 ms shows that the cut reply was passed over and the wait went on.
    EXPECT_TRUE(link.GetConfiguration());
    EXPECT_EQ(clock.Now(), 700u);
    EXPECT_EQ(link.DeviceConfig.BoardIP, 0x01020304u);
}

TEST_F(ConfigTest, RepliesFromElsewhereOrForAnotherCommandAreIgnored) {
    ScriptedPeer stranger(network, "192.168.1.66");
    LogIn();
    // Each reply differs from a good one in a single respect. BoardIP still 0 afterwards shows
    // that none of their payloads was parsed.
    device.onReceive = [&](const VirtualDatagram& d) {
        device.Reply(d, Frame(0x8003, kSession));                     // other code
        device.Reply(d, Frame(0x8002, kSession + 1).TagU32(3, 1));    // other session
        stranger.Reply(d, Frame(0x8002, kSession).TagU32(3, 2), 10);  // other sender
    };
    EXPECT_FALSE(link.GetConfiguration());
    EXPECT_EQ(link.DeviceConfig.BoardIP, 0u);
    EXPECT_FALSE(link.IsConnected());
}

// Tags that do not belong to the record end it; what follows is ignored.
class ConfigEndTagTest : public ConfigTest, public ::testing::WithParamInterface<uint16_t> {};

// After tag 3, a bare tag number outside the record's set stops parsing. The call still succeeds,
// but the tag 4 after it is never read. Tag 15, by contrast, does not end the record.
TEST_P(ConfigEndTagTest, EndsTheRecord) {
    LogIn();
    AnswerGet(Wire().TagU32(3, 0xC0A80114).U16(GetParam()).TagU32(4, 0xFFFFFF00));
    EXPECT_TRUE(link.GetConfiguration());
    EXPECT_EQ(link.DeviceConfig.BoardIP, 0xC0A80114u);
    EXPECT_EQ(link.DeviceConfig.SubnetMask, 0u);
}

// The cases cover gaps in the tag set (21, 22, 32), the first tag past 36, the neighbours of tag
// 1000, zero and the largest 16-bit value.
INSTANTIATE_TEST_SUITE_P(Tags, ConfigEndTagTest,
                         ::testing::Values(0, 21, 22, 32, 37, 500, 999, 1001, 0xFFFF),
                         [](const auto& info) { return "Tag" + std::to_string(info.param); });

TEST_F(ConfigTest, AStrayByteAfterTheLastValueEndsTheRecordCleanly) {
    LogIn();
    // One byte cannot hold a tag number, so it ends the record without failing the call.
    AnswerGet(Wire().TagU32(3, 7).U8(0));
    EXPECT_TRUE(link.GetConfiguration());
    EXPECT_EQ(link.DeviceConfig.BoardIP, 7u);
}

// reported is the tag 13 text in the reply; expected is what TargetDNSName holds afterwards.
struct DnsCase {
    const char* name;
    const char* reported;
    const char* expected;
};

// Failure messages and --gtest_list_tests show the case by its name.
void PrintTo(const DnsCase& c, std::ostream* os) {
    *os << c.name;
}

class TargetDnsNameTest : public ConfigTest, public ::testing::WithParamInterface<DnsCase> {};

TEST_P(TargetDnsNameTest, IsTrimmedAndFallsBackToTheTargetAddress) {
    LogIn();
    // Tag 10 arrives in the same reply, so an empty or blank name falls back to it in dotted form:
    // 0x0A000102 gives 10.0.1.2.
    AnswerGet(Wire().TagU32(10, 0x0A000102).TagText(13, GetParam().reported));
    ASSERT_TRUE(link.GetConfiguration());
    EXPECT_EQ(link.DeviceConfig.TargetDNSName, GetParam().expected);
}

// Trimming removes spaces, tabs, CR and LF at both ends only; an inner space is kept.
INSTANTIATE_TEST_SUITE_P(Names, TargetDnsNameTest,
                         ::testing::Values(DnsCase{"Empty", "", "10.0.1.2"},
                                           DnsCase{"OnlyWhiteSpace", " \t ", "10.0.1.2"},
                                           DnsCase{"WhiteSpaceAround", " srv.example\r\n",
                                                   "srv.example"},
                                           DnsCase{"InnerSpaceKept", "http://a b", "http://a b"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConfigTest, TargetDnsNameNotReportedAndEmptyBecomesTheTargetAddress) {
    // TargetIP is set before the reply, which reports neither tag 10 nor tag 13. The empty name
    // then takes the kept address.
    link.DeviceConfig.TargetIP = 0xC0A80001;
    LogIn();
    AnswerGet(Wire().TagU32(3, 1));
    ASSERT_TRUE(link.GetConfiguration());
    EXPECT_EQ(link.DeviceConfig.TargetDNSName, "192.168.0.1");
}

// A MAC address value of another length than six: a longer one gives its
// first six bytes (the rest skipped, parsing goes on); a shorter one makes
// the reply unusable.
TEST_F(ConfigTest, LongMacValueGivesItsFirstSixBytes) {
    LogIn();
    // Tag 17 comes with a length of 8. Bytes 7 and 8 are skipped, and the tag 3 after them is
    // still read.
    AnswerGet(Wire().U16(17).U16(8).Raw({1, 2, 3, 4, 5, 6, 7, 8}).TagU32(3, 9));
    ASSERT_TRUE(link.GetConfiguration());
    EXPECT_EQ(link.DeviceConfig.MACAddress, (std::array<uint8_t, 6>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(link.DeviceConfig.BoardIP, 9u);
}

TEST_F(ConfigTest, ShortMacValueMakesTheReplyUnusable) {
    // The preset lets the test see that the MAC stays as it was. The tag 3 after the short value
    // is not taken either.
    link.DeviceConfig.MACAddress = {9, 9, 9, 9, 9, 9};
    LogIn();
    AnswerGet(Wire().U16(17).U16(4).Raw({1, 2, 3, 4}).TagU32(3, 9));
    EXPECT_FALSE(link.GetConfiguration());
    EXPECT_EQ(link.DeviceConfig.MACAddress, (std::array<uint8_t, 6>{9, 9, 9, 9, 9, 9}));
    EXPECT_EQ(link.DeviceConfig.BoardIP, 0u);
}

TEST_F(ConfigTest, MacValueCutShortMakesTheReplyUnusable) {
    LogIn();
    // The length says 6, but only 3 bytes follow, so the reply is cut.
    AnswerGet(Wire().U16(17).U16(6).Raw({1, 2, 3}));
    EXPECT_FALSE(link.GetConfiguration());
}

// --- Writing ---

// The always-written part of FullRecord(), in order.
Wire AlwaysWritten() {
    // The tags are not in numeric order: 31 follows 7, and 20 comes last. The read-only tags 1, 2,
    // 14, 15 and 1000 never appear. Tag 17 carries a 32-bit count here, where the reply gives a
    // 16-bit length.
    return Frame(0x0003, kSession)
        .TagU32(3, 0xC0A80114)
        .TagU32(4, 0xFFFFFF00)
        .TagU32(5, 0xC0A80101)
        .TagU32(6, 0x08080808)
        .TagU32(7, 0)
        .TagU16(31, 8080)
        .TagText(8, "agents")
        .TagText(9, "unit-7")
        .TagU32(10, 0x0A000002)
        .TagU16(11, 3000)
        .TagText(12, "TPDIGEST")
        .TagText(13, "results.example")
        .TagU16(16, 1)
        // tag 17, a 32-bit count of 6, the address 00-11-22-33-44-55
        .Raw({0x00, 0x11, 0x00, 0x00, 0x00, 0x06, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55})
        .TagU16(18, 8192)
        .TagU16(19, 4096)
        .TagU16(24, 1)
        .TagU16(25, 0)
        .TagText(20, "PWDIGEST");
}

TEST_F(ConfigTest, FullRecordIsWrittenInTagOrder) {
    link.DeviceConfig = FullRecord();
    LogIn();
    // The appliance acknowledges with 0x8003 after 40 ms, so one send suffices.
    device.AlwaysAnswer(Frame(0x8003, kSession), 40);
    EXPECT_TRUE(link.SetConfiguration(false));
    EXPECT_EQ(clock.Now(), 40u);
    ASSERT_EQ(device.received.size(), 1u);
    // The conditional tags follow the always-written ones, with 34 after 36. The four proxy tags
    // come last because HasProxy is 1.
    Bytes expected = AlwaysWritten()
                         .TagU16(23, 1400)
                         .TagU16(26, 0)
                         .TagU16(33, 1)
                         .TagU16(35, 0)
                         .TagU16(36, 1)
                         .TagU16(34, 46)
                         .TagText(27, "proxy")
                         .TagU16(28, 8081)
                         .TagText(29, "u")
                         .TagText(30, "p");
    EXPECT_EQ(device.received[0].data, expected);
}

TEST_F(ConfigTest, UnreportedFieldsAndTheProxyAreLeftOut) {
    DeviceConfigRecord r = FullRecord();
    // These are the values the reader leaves for unreported tags, so a record read without those
    // tags is written back without them.
    r.TcpMTU = 0;
    r.NoNetMon = r.DefDuplex = r.SimTesting = r.DisWebConfig = -1;
    r.DefaultDSCP = 0xFFFF;
    r.HasProxy = 0;
    link.DeviceConfig = r;
    LogIn();
    device.AlwaysAnswer(Frame(0x8003, kSession));
    EXPECT_TRUE(link.SetConfiguration(false));
    EXPECT_EQ(device.received[0].data, AlwaysWritten().bytes());
}

TEST_F(ConfigTest, ARefusalIsReportedOnceAndNotResent) {
    link.DeviceConfig = FullRecord();
    LogIn();
    // 0x9003 refuses command 3. It arrives at 300 ms, and the request is not sent again.
    device.AlwaysAnswer(Frame(0x9003, kSession), 300);
    EXPECT_FALSE(link.SetConfiguration(false));
    EXPECT_EQ(clock.Now(), 300u);
    EXPECT_EQ(device.received.size(), 1u);
    ExpectOnlyBox("Configuration rejected by Ostrel device - contact technical support",
                  "Configuration update");
}

TEST_F(ConfigTest, SilenceSendsThreeTimesThenOffersRetry) {
    LogIn();
    device.onReceive = [&](const VirtualDatagram& d) {
        // Only the fifth request is answered, 1999 ms after it, one millisecond inside the wait.
        if (device.received.size() == 5) {
            device.Reply(d, Frame(0x8003, kSession), 1999);
        }
    };
    prompter.QueueAnswer(MessageAnswer::Retry);
    EXPECT_TRUE(link.SetConfiguration(false));
    // The sends at 0, 2000 and 4000 go unanswered, and the box comes at 6000. After Retry, the
    // fourth and fifth sends go out at 6000 and 8000; the fifth is answered at 8000 + 1999 = 9999.
    EXPECT_EQ(SendTimes(), std::vector<uint64_t>({0, 2000, 4000, 6000, 8000}));
    EXPECT_EQ(clock.Now(), 9999u);
    ExpectOnlyBox("No response from Ostrel device", "Configuration update",
                  MessageButtons::RetryCancel);
}

TEST_F(ConfigTest, CancelAfterSilenceFails) {
    LogIn();
    EXPECT_FALSE(link.SetConfiguration(false));  // the script answers Cancel
    // Three sends 2000 ms apart, then the box at 6000; Cancel ends the call there.
    EXPECT_EQ(device.received.size(), 3u);
    EXPECT_EQ(clock.Now(), 6000u);
    EXPECT_EQ(prompter.MessageTexts(),
              std::vector<std::string>({"No response from Ostrel device"}));
}

TEST_F(ConfigTest, WithoutSocketTheAttemptsPassAtOnce) {
    prompter.QueueAnswer(MessageAnswer::Retry);
    // Retry, then the script's Cancel, gives two boxes. With no socket there is no send and no
    // wait between attempts.
    EXPECT_FALSE(link.SetConfiguration(false));
    EXPECT_EQ(clock.Now(), 0u);
    EXPECT_TRUE(network.SentLog().empty());
    EXPECT_EQ(prompter.Messages().size(), 2u);
}

// --- Records that fit, and texts in the appliance's code page ---

class LongUrlTest : public ConfigTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(LongUrlTest, ARecordThatCannotFitOneDatagramIsRefusedBeforeAnythingIsSent) {
    // As the pages leave it: both passwords as digests.
    link.DeviceConfig = FullRecord();
    link.DeviceConfig.Password = std::string(PASSWORD_DIGEST_BYTES, 'A');
    link.DeviceConfig.TargetPassword = std::string(PASSWORD_DIGEST_BYTES, 'B');
    // The prefix is 23 bytes, so the URL is exactly GetParam() bytes long. With the 245 bytes of
    // the rest of the record, 800 gives 1045 bytes, 21 over the 1024 that fit.
    link.DeviceConfig.TargetDNSName = "http://results.example/" + std::string(GetParam() - 23, 'u');
    LogIn();
    device.AlwaysAnswer(Frame(0x8003, kSession));
    EXPECT_FALSE(link.SetConfiguration(false));
    EXPECT_TRUE(device.received.empty());
    EXPECT_EQ(clock.Now(), 0u);
    auto shown = prompter.Messages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "Configuration update");
    EXPECT_NE(shown[0].text.find("too long"), std::string::npos) << shown[0].text;
}

INSTANTIATE_TEST_SUITE_P(UrlLengths, LongUrlTest, ::testing::Values(800, 801, 850, 920, 70000),
                         [](const auto& info) { return "Length" + std::to_string(info.param); });

TEST_F(ConfigTest, ARecordWithEveryTextAtItsLimitFitsAndGoesOutWhole) {
    DeviceConfigRecord r = FullRecord();
    r.GroupName = std::string(GROUP_NAME_BYTES, 'g');
    // In UTF-8 the name is one byte over its limit, but once é becomes the single byte 0xE9 it is
    // exactly at the limit. So the limit counts bytes after conversion.
    r.UniqueName = std::string(UNIQUE_NAME_BYTES - 1, 'n') + "\xC3\xA9";
    r.TargetDNSName = std::string(TARGET_DNS_NAME_BYTES, 'd');
    r.ProxyHost = std::string(PROXY_HOST_BYTES, 'h');
    r.ProxyUser = std::string(PROXY_USER_BYTES, 'u');
    r.ProxyPassword = std::string(PROXY_PASSWORD_BYTES, 'p');
    r.Password = std::string(PASSWORD_DIGEST_BYTES, 'A');
    r.TargetPassword = std::string(PASSWORD_DIGEST_BYTES, 'B');
    link.DeviceConfig = r;
    LogIn();
    device.AlwaysAnswer(Frame(0x8003, kSession));
    EXPECT_TRUE(link.SetConfiguration(false));
    ASSERT_EQ(device.received.size(), 1u);
    // With every text at its limit, the request is 909 bytes, within the 1024 that fit.
    EXPECT_EQ(device.received[0].data.size(), 909u);
    // The unique name went out in the appliance's code page: 0xE9 for é.
    Bytes unique = Wire().TagText(9, std::string(UNIQUE_NAME_BYTES - 1, 'n') + "\xE9");
    // Searching for the whole tag 9 encoding checks the converted byte and the length that goes
    // with it.
    EXPECT_NE(std::search(device.received[0].data.begin(), device.received[0].data.end(),
                          unique.begin(), unique.end()),
              device.received[0].data.end());
}

TEST_F(ConfigTest, ATextTheApplianceCannotStoreIsRefusedByName) {
    link.DeviceConfig = FullRecord();
    // A character the code page cannot hold is refused before anything is sent, and the box names
    // the field by its label.
    link.DeviceConfig.UniqueName = "unit-\xE6\x97\xA5";  // 日
    LogIn();
    EXPECT_FALSE(link.SetConfiguration(false));
    EXPECT_TRUE(device.received.empty());
    ExpectOnlyBox(DeviceTextRefusal("Unique Name"), "Configuration update");
}

TEST_F(ConfigTest, TextsArriveAsUtf8) {
    LogIn();
    // The bytes 0xE9, 0x80 and 0xF6 from the appliance each become their multi-byte UTF-8 form.
    AnswerGet(Wire().TagText(9, "caf\xE9 \x80").TagText(27, "h\xF6st"));
    ASSERT_TRUE(link.GetConfiguration());
    EXPECT_EQ(link.DeviceConfig.UniqueName, "caf\xC3\xA9 \xE2\x82\xAC");
    EXPECT_EQ(link.DeviceConfig.ProxyHost, "h\xC3\xB6st");
}

// A reply longer than any datagram can only arrive cut (the virtual network
// carries one, a real one cannot): it fills the buffer, one byte larger than
// the largest datagram, and may have lost its end (here: the proxy user and
// password after a long proxy host). It is read as cut, so a record missing
// them is never taken and sent back.
TEST_F(ConfigTest, AReplyThatFillsTheBufferIsReadAsCut) {
    link.DeviceConfig = FullRecord();
    DeviceConfigRecord before = link.DeviceConfig;
    LogIn();
    // 10 + 6 + 4 + host + 4 = REPLY_CAPACITY
    const std::string host(REPLY_CAPACITY - 24, 'h');
    Bytes reply = Frame(0x8002, kSession)
                      .TagU32(3, 0x0A000005)
                      .TagText(27, host)
                      .TagU16(28, 3128)
                      .TagText(29, "user")
                      .TagText(30, "secret");
    ASSERT_GT(reply.size(), size_t{REPLY_CAPACITY});
    // The cut falls just after tag 28's value, so the bytes received would parse as a whole
    // record. Only the full buffer shows that the end is missing.
    ASSERT_EQ(
        Bytes(reply.begin(), reply.begin() + REPLY_CAPACITY),
        Bytes(Frame(0x8002, kSession).TagU32(3, 0x0A000005).TagText(27, host).TagU16(28, 3128)));
    device.AlwaysAnswer(reply);
    EXPECT_FALSE(link.GetConfiguration());
    // As with other unusable replies, the wait runs out at 2000 ms and the link closes.
    EXPECT_EQ(clock.Now(), 2000u);
    // Nothing of the cut reply was taken (the proxy reads as not reported).
    EXPECT_EQ(link.DeviceConfig.BoardIP, before.BoardIP);
    EXPECT_EQ(link.DeviceConfig.HasProxy, 0);
    EXPECT_TRUE(link.DeviceConfig.ProxyHost.empty());
    EXPECT_FALSE(link.IsConnected());
}

// A request keeps its limit of one FRAME_CAPACITY datagram; the refusal names
// the texts to shorten, longest first, as many as it takes to cover the
// excess.
struct TooLongCase {
    const char* name;
    // lengthen changes the record after the digests are set; refusal is the exact text expected
    // both in the box and in LastError.
    std::function<void(DeviceConfigRecord&)> lengthen;
    std::string refusal;
};

void PrintTo(const TooLongCase& c, std::ostream* out) {
    *out << c.name;
}

class TooLongRequestTest : public ConfigTest, public ::testing::WithParamInterface<TooLongCase> {};

TEST_P(TooLongRequestTest, IsRefusedNamingTheTextsToShorten) {
    // FullRecord with both passwords as digests: 245 bytes and the URL.
    link.DeviceConfig = FullRecord();
    link.DeviceConfig.Password = std::string(PASSWORD_DIGEST_BYTES, 'A');
    link.DeviceConfig.TargetPassword = std::string(PASSWORD_DIGEST_BYTES, 'B');
    GetParam().lengthen(link.DeviceConfig);
    LogIn();
    device.AlwaysAnswer(Frame(0x8003, kSession));
    EXPECT_FALSE(link.SetConfiguration(false));
    EXPECT_TRUE(device.received.empty());
    ExpectOnlyBox(GetParam().refusal, "Configuration update");
    EXPECT_EQ(link.LastError, GetParam().refusal);
}

INSTANTIATE_TEST_SUITE_P(
    Records, TooLongRequestTest,
    ::testing::Values(
        TooLongCase{"LongUrl",
                    [](DeviceConfigRecord& r) { r.TargetDNSName = std::string(1200, 'u'); },
                    "The configuration is too long to send to the Ostrel device (1445 bytes; at "
                    "most 1024 fit in one message).\nShorten TargetDNSName (URL, 1200 bytes)."},
        TooLongCase{"ThreeLongTexts",
                    [](DeviceConfigRecord& r) {
                        // GroupName grows by 494, ProxyHost by 495 and the URL is 500: 245 + 494 +
                        // 495 + 500 = 1734, which is 710 over. GroupName's 500 alone do not cover
                        // that, GroupName and the URL together do, so ProxyHost is not named.
                        r.GroupName = std::string(500, 'g');
                        r.TargetDNSName = std::string(500, 'u');
                        r.ProxyHost = std::string(500, 'h');
                    },
                    "The configuration is too long to send to the Ostrel device (1734 bytes; at "
                    "most 1024 fit in one message).\nShorten GroupName (Agent Name, 500 bytes) "
                    "and TargetDNSName (URL, 500 bytes)."},
        TooLongCase{"LongPassword",
                    [](DeviceConfigRecord& r) { r.Password = std::string(900, 'p'); },
                    "The configuration is too long to send to the Ostrel device (1120 bytes; at "
                    "most 1024 fit in one message).\nShorten Password (Password, 900 bytes)."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ostrel::linktest
