// The configuration and status records as the appliance sends and accepts them.
#include <gtest/gtest.h>

#include "SimTestSupport.h"

namespace ostrel::sim::test {
namespace {

// The fields every appliance reports, KnownSettings' values, reply encoding.
const Bytes kBaseFields = Cat({
    Hex("0002 0008"),
    Ascii("5.2.0.17"),  // firmware version
    Hex("000E 0002"),
    Ascii("S9"),           // SerialNumber
    Hex("0003 C0A80114"),  // BoardIP 192.168.1.20
    Hex("0004 FFFFFF00"),  // SubnetMask
    Hex("0005 C0A80101"),  // DefGateway
    Hex("0006 08080808"),  // DNSServer
    Hex("0007 00000000"),  // DHCPServer
    Hex("001F 0050"),      // WebserverPort 80
    Hex("0008 0001"),
    Ascii("G"),  // GroupName
    Hex("0009 0002"),
    Ascii("U1"),           // UniqueName
    Hex("000A 0A000005"),  // TargetIP 10.0.0.5
    Hex("000B 0BB8"),      // TargetPort 3000
    Hex("000C 0000"),      // TargetPassword
    Hex("000D 0003"),
    Ascii("srv"),                   // TargetDNSName
    Hex("0010 0000"),               // UseDHCP
    Hex("0011 0006 001122334455"),  // MACAddress, 16-bit count
    Hex("0012 2000"),               // TcpRxWinSize
    Hex("0013 1000"),               // TcpTxWinSize
    Hex("0018 0001"),               // AutoFWUpd
    Hex("0019 0000"),               // ManualMSS
    Hex("0014 0000"),               // Password
});
// The fields that older appliances do not report.
const Bytes kNewerFields = Cat({
    Hex("0017 05B4"),               // TcpMTU 1460
    Hex("001A 0000"),               // NoNetMon
    Hex("0021 0001"),               // DefDuplex
    Hex("0023 0000"),               // SimTesting
    Hex("0024 0000"),               // DisWebConfig
    Hex("0022 002E"),               // DefaultDSCP 46
    Hex("001B 0002"), Ascii("px"),  // ProxyHost
    Hex("001C 1F90"),               // ProxyPort 8080
    Hex("001D 0000"),               // ProxyUser
    Hex("001E 0000"),               // ProxyPassword
});

// A full record as the utility writes it: the MAC address with a 32-bit count.
const Bytes kFullRequest = Cat({
    Hex("0003 C0A80164"),  // BoardIP 192.168.1.100
    Hex("0004 FFFF0000"),  // SubnetMask
    Hex("0005 C0A80001"),  // DefGateway
    Hex("0006 01010101"),  // DNSServer
    Hex("0007 C0A80002"),  // DHCPServer
    Hex("001F 1F90"),      // WebserverPort 8080
    Hex("0008 0005"),
    Ascii("Agent"),  // GroupName
    Hex("0009 0004"),
    Ascii("Lab7"),         // UniqueName
    Hex("000A 0A000009"),  // TargetIP
    Hex("000B 0050"),      // TargetPort 80
    Hex("000C 0028"),
    Ascii(ABC_DIGEST),  // TargetPassword
    Hex("000D 000F"),
    Ascii("http://srv.test"),           // TargetDNSName
    Hex("0010 0001"),                   // UseDHCP
    Hex("0011 00000006 001122334455"),  // MACAddress
    Hex("0012 4000"),                   // TcpRxWinSize
    Hex("0013 4000"),                   // TcpTxWinSize
    Hex("0018 0000"),                   // AutoFWUpd
    Hex("0019 0001"),                   // ManualMSS
    Hex("0014 0028"),
    Ascii(ABC_DIGEST),  // Password
    Hex("0017 0578"),   // TcpMTU 1400
    Hex("001A 0001"),   // NoNetMon
    Hex("0021 0000"),   // DefDuplex
    Hex("0023 0001"),   // SimTesting
    Hex("0024 0001"),   // DisWebConfig
    Hex("0022 0010"),   // DefaultDSCP 16
    Hex("001B 0004"),
    Ascii("prox"),     // ProxyHost
    Hex("001C 0C38"),  // ProxyPort 3128
    Hex("001D 0002"),
    Ascii("pu"),  // ProxyUser
    Hex("001E 0002"),
    Ascii("pp"),  // ProxyPassword
});

class RecordTest : public SimTest {};

TEST_F(RecordTest, TheConfigurationReplyCarriesEveryFieldInTheReplyEncoding) {
    // Sleeping 3500 ms before login makes the run time field at the end of the reply read 3, so
    // run time is reported in whole seconds with the remainder dropped.
    clock.Sleep(3500);
    uint32_t session = Login();
    // The reply is the header with the current session, then every base field, then the newer
    // fields, then the run time under tag 0x03E8 (1000) as the last field. The byte order is
    // fixed, so any reordering in the encoder fails this comparison.
    EXPECT_EQ(client.Exchange(Request(2, session)),
              Cat({Hex("5AA97BDE 8002"), Be32(session), kBaseFields, kNewerFields,
                   Hex("03E8 00000003")}));  // RunTime 3 s
}

// Tag 0x0001 is reported only when Tag1Text is set, and it comes before every base field. With no
// tag text, as in the test above, the reply starts straight at the firmware version.
TEST_F(RecordTest, TagOneIsReportedWhenTheRecordHasIt) {
    DeviceConfigRecord record = KnownSettings().record;
    record.Tag1Text = "T";
    appliance.SetRecord(record);
    uint32_t session = Login();
    EXPECT_EQ(client.Exchange(Request(2, session)),
              Cat({Hex("5AA97BDE 8002"), Be32(session), Hex("0001 0001"), Ascii("T"), kBaseFields,
                   kNewerFields, Hex("03E8 00000000")}));
}

// An older appliance reports the base fields and run time only. Each newer field sent alone in a
// command 3 record gets the 0x9003 refusal. The proxy host and port values sent here differ from
// kNewerFields, so refusal does not depend on the value.
TEST_F(RecordTest, AnOlderApplianceLeavesOutTheNewerFieldsAndRefusesThem) {
    appliance.SetOlderAppliance(true);
    uint32_t session = Login();
    EXPECT_EQ(client.Exchange(Request(2, session)),
              Cat({Hex("5AA97BDE 8002"), Be32(session), kBaseFields, Hex("03E8 00000000")}));
    for (const char* field : {"0017 05B4", "001A 0000", "0021 0001", "0023 0000", "0024 0000",
                              "0022 002E", "001B 0000", "001C 0050", "001D 0000", "001E 0000"}) {
        EXPECT_EQ(client.Exchange(Request(3, session, Hex(field))),
                  Cat({Hex("5AA97BDE 9003"), Be32(session)}))
            << field;
    }
    // The refusals left every stored field unchanged.
    EXPECT_EQ(appliance.Record(), KnownSettings().record);
}

// This record is in the request encoding, where the MAC address count is 32 bits wide. In the
// reply encoding the count is 16 bits; the malformed-record test shows that the 16-bit form is
// refused in a request.
TEST_F(RecordTest, AFullRecordInTheRequestEncodingIsStored) {
    uint32_t session = Login();
    EXPECT_EQ(client.Exchange(Request(3, session, kFullRequest)),
              Cat({Hex("5AA97BDE 8003"), Be32(session)}));
    DeviceConfigRecord r = appliance.Record();
    EXPECT_EQ(r.BoardIP, 0xC0A80164u);
    EXPECT_EQ(r.SubnetMask, 0xFFFF0000u);
    EXPECT_EQ(r.DefGateway, 0xC0A80001u);
    EXPECT_EQ(r.DNSServer, 0x01010101u);
    EXPECT_EQ(r.DHCPServer, 0xC0A80002u);
    EXPECT_EQ(r.WebserverPort, 8080);
    EXPECT_EQ(r.GroupName, "Agent");
    EXPECT_EQ(r.UniqueName, "Lab7");
    EXPECT_EQ(r.TargetIP, 0x0A000009u);
    EXPECT_EQ(r.TargetPort, 80);
    EXPECT_EQ(r.TargetPassword, ABC_DIGEST);
    EXPECT_EQ(r.TargetDNSName, "http://srv.test");
    EXPECT_EQ(r.UseDHCP, 1);
    EXPECT_EQ(r.MACAddress, (std::array<uint8_t, 6>{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}));
    EXPECT_EQ(r.TcpRxWinSize, 0x4000);
    EXPECT_EQ(r.TcpTxWinSize, 0x4000);
    EXPECT_EQ(r.AutoFWUpd, 0);
    EXPECT_EQ(r.ManualMSS, 1);
    EXPECT_EQ(r.Password, ABC_DIGEST);
    EXPECT_EQ(r.TcpMTU, 1400);
    EXPECT_EQ(r.NoNetMon, 1);
    EXPECT_EQ(r.DefDuplex, 0);
    EXPECT_EQ(r.SimTesting, 1);
    EXPECT_EQ(r.DisWebConfig, 1);
    EXPECT_EQ(r.DefaultDSCP, 16);
    EXPECT_EQ(r.ProxyHost, "prox");
    EXPECT_EQ(r.ProxyPort, 3128);
    EXPECT_EQ(r.ProxyUser, "pu");
    EXPECT_EQ(r.ProxyPassword, "pp");
    // Fields the request does not carry stay.
    EXPECT_EQ(r.SerialNumber, "S9");
}

// A record holding only tag 9 (UniqueName) is a valid partial update. Every other field, including
// the optional tags, keeps its KnownSettings value.
TEST_F(RecordTest, ARecordWithoutTheOptionalTagsChangesOnlyWhatItCarries) {
    uint32_t session = Login();
    EXPECT_EQ(CodeOf(client.Exchange(Request(3, session, Hex("0009 0003 4E6577")))), 0x8003);
    DeviceConfigRecord expected = KnownSettings().record;
    expected.UniqueName = "New";
    EXPECT_EQ(appliance.Record(), expected);
}

// Each case follows a valid UniqueName field, yet the record afterwards still equals
// KnownSettings. A bad field therefore rejects the whole record, and fields parsed before it are
// not applied either.
TEST_F(RecordTest, MalformedRecordsAreRefusedAndChangeNothing) {
    uint32_t session = Login();
    const std::pair<const char*, Bytes> cases[] = {
        {"MAC with a 16-bit count", Hex("0011 0006 001122334455")},
        {"MAC count not 6", Hex("0011 00000005 0011223344")},
        {"u32 cut short", Hex("0009 0003 4E6577 0003 C0A8")},
        {"text cut short", Hex("0009 0010 4E6577")},
        {"tag cut short", Hex("0009 0003 4E6577 00")},
        {"unknown tag", Hex("0009 0003 4E6577 0025 0000")},
        {"read-only serial number", Hex("000E 0002 5858")},
        {"read-only run time", Hex("03E8 00000001")},
        {"password in clear", Cat({Hex("0014 0006"), Ascii("secret")})},
        {"agent password in clear", Cat({Hex("000C 0003"), Ascii("abc")})},
    };
    for (const auto& [what, payload] : cases) {
        // The prefix sets UniqueName to the three bytes used in the partial-update test, so any
        // partial apply would show up as a changed name.
        EXPECT_EQ(client.Exchange(Request(3, session, Cat({Hex("0009 0003 4E6577"), payload}))),
                  Cat({Hex("5AA97BDE 9003"), Be32(session)}))
            << what;
    }
    EXPECT_EQ(appliance.Record(), KnownSettings().record);
}

// In reject mode even the well-formed kFullRequest gets 0x9003, and the record stays as it was.
TEST_F(RecordTest, TheRejectModeRefusesEveryRecord) {
    appliance.SetRejectConfig(true);
    uint32_t session = Login();
    EXPECT_EQ(client.Exchange(Request(3, session, kFullRequest)),
              Cat({Hex("5AA97BDE 9003"), Be32(session)}));
    EXPECT_EQ(appliance.Record(), KnownSettings().record);
}

TEST_F(RecordTest, TheStatusReplyCarriesVersionsRunTimeAndResults) {
    // 61000 ms gives run time 0x3D = 61 s. The 0x03EA field holds all ones, which the comment
    // reads as a round trip of -1.
    clock.Sleep(61000);
    uint32_t session = Login();
    EXPECT_EQ(client.Exchange(Request(11, session)),
              Cat({Hex("5AA97BDE 800B"), Be32(session),  //
                   Hex("0002 0008"), Ascii("5.2.0.17"),  // version
                   Hex("0020 0007"), Ascii("1.0.0.9"),   // loader version
                   Hex("03E8 0000003D"),                 // run time 61 s
                   Hex("03E9 00000007"),                 // tests completed
                   Hex("03EA FFFFFFFF"),                 // round trip -1
                   Hex("03EB 000F4240"),                 // download 1000000
                   Hex("03EC 000007D0"),                 // download line 2000
                   Hex("03ED 0007A120"),                 // upload 500000
                   Hex("03EE 000003E8")}));              // upload line 1000
}

TEST_F(RecordTest, StatusTagsCanBeLeftOut) {
    // The tags are in decimal. 2 is the firmware version and 1001 to 1006 are 0x03E9 to 0x03EE.
    // The loader version (0x20) and run time (1000 = 0x03E8) are not in the list, so they are all
    // that remains.
    for (uint16_t tag : {2, 1001, 1002, 1003, 1004, 1005, 1006}) {
        appliance.OmitStatusTag(tag);
    }
    uint32_t session = Login();
    EXPECT_EQ(client.Exchange(Request(11, session)),
              Cat({Hex("5AA97BDE 800B"), Be32(session), Hex("0020 0007"), Ascii("1.0.0.9"),
                   Hex("03E8 00000000")}));
}

// Login, then 20000 ms of uptime, then a restart (command 4), then 7500 ms. With the default 5000
// ms restart, the new start came 2500 ms before the status request, so run time reads 2 s; the
// earlier 20 s is not counted.
TEST_F(RecordTest, RunTimeCountsFromTheLastStart) {
    uint32_t session = Login();
    clock.Sleep(20000);
    client.Exchange(Request(4, session));
    clock.Sleep(5000 + 2500);
    session = Login();
    Bytes reply = client.Exchange(Request(11, session));
    const Bytes runTime = Hex("03E8 00000002");
    // Only the run time field is searched for, so the other status fields do not affect this test.
    EXPECT_NE(std::search(reply.begin(), reply.end(), runTime.begin(), runTime.end()), reply.end());
}

// The appliance takes no request longer than 1024 bytes, and refuses a record
// it could not report back in one datagram.
TEST_F(RecordTest, ARecordWhoseReplyWouldNotFitOneDatagramIsRefused) {
    uint32_t session = Login();
    // Builds a TargetDNSName field: tag 0x000D, a big-endian 16-bit length, then `length` bytes of
    // 'u'.
    auto withUrl = [](size_t length) {
        return Cat({Hex("000D"),
                    Bytes{static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)},
                    Bytes(length, 'u')});
    };
    // A stored record whose reply is 40 bytes short of the largest datagram.
    DeviceConfigRecord record = KnownSettings().record;
    // With HasProxy set and an empty ProxyHost, `base` is the reply size before any padding. The
    // padding then goes into ProxyHost.
    record.HasProxy = 1;
    record.ProxyHost.clear();
    const size_t base = [&] {
        appliance.SetRecord(record);
        return client.Exchange(Request(2, Login())).size();
    }();
    // The padding is chosen so that the reply is exactly 40 bytes below 65507, the largest UDP
    // payload over IPv4.
    record.ProxyHost = std::string(65507 - 40 - base, 'h');
    appliance.SetRecord(record);
    session = Login();
    ASSERT_EQ(client.Exchange(Request(2, session)).size(), 65507u - 40);
    // A URL 41 bytes longer than the stored one would not fit; 40 would.
    EXPECT_EQ(CodeOf(client.Exchange(Request(3, session, withUrl(3 + 41)))), 0x9003);
    // The refused record changed nothing, padding included.
    EXPECT_EQ(appliance.Record(), record);
    EXPECT_EQ(CodeOf(client.Exchange(Request(3, session, withUrl(3 + 40)))), 0x8003);
    EXPECT_EQ(client.Exchange(Request(2, session)).size(), 65507u);
    // A request longer than one frame is refused whatever it holds.
    appliance.SetRecord(KnownSettings().record);
    EXPECT_EQ(CodeOf(client.Exchange(Request(3, session, withUrl(1100)))), 0x9003);
    // The request has a 10-byte header (magic, code, session) plus 4 bytes of tag and length. A
    // 1010-byte URL therefore makes a 1024-byte request, which is accepted, and 1011 bytes makes
    // 1025, which is refused.
    EXPECT_EQ(CodeOf(client.Exchange(Request(3, session, withUrl(1024 - 10 - 4 + 1)))), 0x9003);
    EXPECT_EQ(CodeOf(client.Exchange(Request(3, session, withUrl(1024 - 10 - 4)))), 0x8003);
}

// A 65500-byte ProxyHost pushes the configuration reply past 65507. The appliance then sends
// nothing and counts one oversized reply.
TEST_F(RecordTest, AReplyThatWouldNotFitOneDatagramIsNotSent) {
    DeviceConfigRecord record = KnownSettings().record;
    record.HasProxy = 1;
    record.ProxyHost = std::string(65500, 'h');
    appliance.SetRecord(record);
    uint32_t session = Login();
    EXPECT_TRUE(client.Exchange(Request(2, session)).empty());
    EXPECT_EQ(appliance.OversizedReplies(), 1);
    // Checks every datagram the appliance sent, so no oversized reply was put on the wire in any
    // form.
    for (const auto& entry : appliance.WireLog(WireDirection::Sent)) {
        EXPECT_LE(entry.data.size(), 65507u);
    }
}

// An appliance that silently ignores a field acknowledges the record and
// keeps the field's stored value; the other fields are taken.
TEST_F(RecordTest, AnIgnoredFieldIsAcknowledgedAndKeepsItsValue) {
    // Tag 9 (UniqueName) is set to be ignored, while GroupName in the same record is applied.
    appliance.SetIgnoredConfigTags({9});
    uint32_t session = Login();
    const Bytes request = Cat({Hex("0008 0002"), Ascii("G2"), Hex("0009 0002"), Ascii("U2")});
    // The session bytes here are the big-endian form that Be32 produces elsewhere. The ack is the
    // normal 0x8003, so the client cannot tell that a field was dropped.
    EXPECT_EQ(client.Exchange(Request(3, session, request)),
              Cat({Hex("5AA97BDE 8003"),
                   Bytes{static_cast<uint8_t>(session >> 24), static_cast<uint8_t>(session >> 16),
                         static_cast<uint8_t>(session >> 8), static_cast<uint8_t>(session)}}));
    EXPECT_EQ(appliance.Record().GroupName, "G2");
    EXPECT_EQ(appliance.Record().UniqueName, "U1");
}

}  // namespace
}  // namespace ostrel::sim::test
