// Login, sessions, restart, factory defaults and the recovery broadcast, driven
// by hand-built datagrams.
#include <gtest/gtest.h>

#include "SimTestSupport.h"

namespace ostrel::sim::test {
namespace {

class SessionTest : public SimTest {
  protected:
    // The login reply of KnownSettings for `session`, with the running image's field.
    static Bytes LoginAck(uint32_t session,
                          const Bytes& image = Cat({Hex("0016 0008"), Ascii("Tavrolin")})) {
        // Field order is firmware version, model name, running image, loader version. The `image`
        // parameter defaults to the normal running image, and the flash-loader test replaces it.
        return Cat({Hex("5AA97BDE 8001"), Be32(session),     //
                    Hex("0002 0008"), Ascii("5.2.0.17"),     // FirmwareVersion
                    Hex("0015 000B"), Ascii("OstrelCT1 X"),  // ModelName
                    image,                                   // RunningImage
                    Hex("0020 0007"), Ascii("1.0.0.9")});    // LoaderVersion
    }
    // Lets the appliance finish a restart that began at `began`.
    void PassRestart(uint64_t began) {
        // Sleeps until 5000 ms, the default restart time, after `began`. It assumes no more than
        // that has already passed on the clock.
        clock.Sleep(static_cast<uint32_t>(began + 5000 - clock.Now()));
    }
};

// Login is command 1 with a zero session field. Its payload is a 16-bit length, 0x28 = 40,
// followed by the digest text, with no tag in front.
const Bytes kLoginAbc = Cat({Hex("5AA97BDE 0001 00000000 0028"), Ascii(ABC_DIGEST)});
// A refused login echoes session 0 rather than the current session.
const Bytes kRefused = Hex("5AA97BDE 9001 00000000");

TEST_F(SessionTest, TheRightDigestGetsAFreshSessionAndTheIdentityTags) {
    // SetPassword takes the clear password. The record then holds ABC_DIGEST, which is what
    // kLoginAbc carries.
    appliance.SetPassword("abc");
    Bytes reply = client.Exchange(kLoginAbc);
    uint32_t session = SessionOf(reply);
    EXPECT_NE(session, 0u);
    EXPECT_EQ(session, appliance.SessionId());
    EXPECT_EQ(reply, LoginAck(session));
    EXPECT_EQ(appliance.Record().Password, ABC_DIGEST);
}

// Refusals cover a missing payload, an empty digest, a wrong digest of full length and a truncated
// digest. None of them replaces the session issued before.
TEST_F(SessionTest, AWrongOrMissingDigestIsRefusedAndTheSessionStays) {
    appliance.SetPasswordDigest(ABC_DIGEST);
    uint32_t session = SessionOf(client.Exchange(kLoginAbc));
    const Bytes refused[] = {
        Hex("5AA97BDE 0001 00000000"),       // no payload
        Hex("5AA97BDE 0001 00000000 0000"),  // empty digest
        Cat({Hex("5AA97BDE 0001 00000000 0028"),
             Ascii("B9993E364706816ABA3E25717850C26C9CD0D89D")}),        // wrong
        Cat({Hex("5AA97BDE 0001 00000000 0028"), Ascii("A9993E3647")}),  // cut short
    };
    for (const Bytes& request : refused) {
        EXPECT_EQ(client.Exchange(request), kRefused);
    }
    EXPECT_EQ(appliance.SessionId(), session);
}

// With no password set, every login form is accepted, including one with a nonzero session field
// and a 3-byte payload.
TEST_F(SessionTest, AnApplianceWithoutPasswordAcceptsEveryLogin) {
    const Bytes logins[] = {
        Hex("5AA97BDE 0001 00000000"),
        Hex("5AA97BDE 0001 00000000 0000"),
        kLoginAbc,
        Hex("5AA97BDE 0001 12345678 0003 414243"),
    };
    for (const Bytes& request : logins) {
        EXPECT_EQ(CodeOf(client.Exchange(request)), 0x8001);
    }
}

// A stale session gets silence, not a refusal code.
TEST_F(SessionTest, EveryLoginIssuesANewSessionAndOnlyTheCurrentOneIsObeyed) {
    uint32_t first = Login();
    uint32_t second = Login();
    EXPECT_NE(first, second);
    EXPECT_TRUE(client.Exchange(Request(2, first)).empty());
    EXPECT_EQ(CodeOf(client.Exchange(Request(2, second))), 0x8002);
}

// Session 0 is never valid, even before the first login. A wrong session is ignored for every
// command, so the BoardIP payload is not stored and command 4 does not restart.
TEST_F(SessionTest, RequestsWithoutTheCurrentSessionAreIgnored) {
    // Before any login, session 0 is no session.
    for (uint16_t command : {2, 3, 4, 5, 6, 7, 8, 9, 11}) {
        EXPECT_TRUE(client.Exchange(Request(command, 0)).empty()) << command;
    }
    uint32_t session = Login();
    for (uint16_t command : {2, 3, 4, 5, 6, 7, 8, 9, 11}) {
        EXPECT_TRUE(client.Exchange(Request(command, session + 1, Hex("0003 01020304"))).empty())
            << command;
    }
    EXPECT_FALSE(appliance.Restarting());
    EXPECT_EQ(appliance.Record(), KnownSettings().record);
}

// The received log holds the one login plus each ignored datagram. Each datagram therefore reached
// the appliance and was dropped without a reply.
TEST_F(SessionTest, DatagramsThatAreNotRequestsAreIgnored) {
    uint32_t session = Login();
    const Bytes ignored[] = {
        Hex("5AA97BDF 0001 00000000"),               // another magic
        Hex("5AA97BDE 0001 000000"),                 // header cut short
        Hex(""),                                     // empty
        Cat({Hex("5AA97BDE 0102"), Be32(session)}),  // high byte of the code set
        Cat({Hex("5AA97BDE 8002"), Be32(session)}),  // a reply code
        Cat({Hex("5AA97BDE 000A"), Be32(session)}),  // unused command 10
        Cat({Hex("5AA97BDE 000C"), Be32(session)}),  // unused command 12
    };
    for (const Bytes& datagram : ignored) {
        EXPECT_TRUE(client.Exchange(datagram).empty());
    }
    EXPECT_EQ(appliance.WireLog(WireDirection::Received).size(), 1u + std::size(ignored));
}

TEST_F(SessionTest, IdentityTagsCanBeLeftOutOfTheLoginReply) {
    // 22 is 0x16 (running image) and 32 is 0x20 (loader version), so the model name and firmware
    // version remain.
    appliance.OmitLoginTag(22);
    appliance.OmitLoginTag(32);
    Bytes reply = client.Exchange(Hex("5AA97BDE 0001 00000000"));
    EXPECT_EQ(reply, Cat({Hex("5AA97BDE 8001"), Be32(SessionOf(reply)), Hex("0002 0008"),
                          Ascii("5.2.0.17"), Hex("0015 000B"), Ascii("OstrelCT1 X")}));
    // 2 is the firmware version and 21 is 0x15 (model name). With all four tags omitted, the login
    // reply is the bare header.
    for (uint16_t tag : {2, 21}) {
        appliance.OmitLoginTag(tag);
    }
    reply = client.Exchange(Hex("5AA97BDE 0001 00000000"));
    EXPECT_EQ(reply, Cat({Hex("5AA97BDE 8001"), Be32(SessionOf(reply))}));
}

// The restart is acknowledged with the old session, and then the session is cleared at once.
TEST_F(SessionTest, RestartAcknowledgesForgetsTheSessionAndIsSilentForTheRestartTime) {
    uint32_t session = Login();
    uint64_t began = clock.Now();
    EXPECT_EQ(client.Exchange(Request(4, session)), Cat({Hex("5AA97BDE 8004"), Be32(session)}));
    EXPECT_TRUE(appliance.Restarting());
    EXPECT_EQ(appliance.SessionId(), 0u);

    // A login sent 4999 ms after `began` gets no reply. When that exchange ends, the restart is
    // over, so the appliance starts answering right at the 5000 ms mark.
    clock.Sleep(static_cast<uint32_t>(began + 4999 - clock.Now()));
    EXPECT_TRUE(client.Exchange(Hex("5AA97BDE 0001 00000000")).empty());
    EXPECT_FALSE(appliance.Restarting());
    EXPECT_EQ(appliance.RestartCount(), 1);

    // The session from before the restart is not honoured afterwards; only a new login works.
    EXPECT_TRUE(client.Exchange(Request(2, session)).empty());
    uint32_t fresh = Login();
    EXPECT_NE(fresh, 0u);
}

TEST_F(SessionTest, TheRestartTimeIsSettable) {
    appliance.SetRestartMs(90000);
    uint32_t session = Login();
    client.Exchange(Request(4, session));
    // Time is counted from the end of the command 4 exchange. 89990 ms in, the appliance is still
    // restarting, and 10 ms later it has finished.
    clock.Sleep(89990);
    EXPECT_TRUE(appliance.Restarting());
    clock.Sleep(10);
    EXPECT_FALSE(appliance.Restarting());
}

// A new BoardIP is stored at once, but the appliance keeps its old address and session until it
// restarts.
TEST_F(SessionTest, ANewBoardIPTakesEffectAtTheRestart) {
    uint32_t session = Login();
    EXPECT_EQ(client.Exchange(Request(3, session, Hex("0003 C0A8014D"))),
              Cat({Hex("5AA97BDE 8003"), Be32(session)}));
    EXPECT_EQ(appliance.Record().BoardIP, 0xC0A8014Du);
    EXPECT_EQ(appliance.Address(), "192.168.1.20");
    EXPECT_EQ(CodeOf(client.Exchange(Request(2, session))), 0x8002);

    uint64_t began = clock.Now();
    client.Exchange(Request(4, session));
    PassRestart(began);
    EXPECT_EQ(appliance.Address(), "192.168.1.77");
    // After the restart the old address is silent. The reply to the new address comes from
    // 192.168.1.77.
    EXPECT_TRUE(client.Exchange(Hex("5AA97BDE 0001 00000000"), "192.168.1.20").empty());
    client.Send(Hex("5AA97BDE 0001 00000000"), "192.168.1.77");
    auto replies = client.Receive();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].sourceAddress, "192.168.1.77");
    EXPECT_EQ(CodeOf(replies[0].data), 0x8001);
}

// With UseDHCP set to 1, the restart moves the appliance to the address given by SetDhcpAddress,
// not to BoardIP.
TEST_F(SessionTest, UseDhcpMovesTheApplianceToItsLeaseAtTheRestart) {
    appliance.SetDhcpAddress("192.168.1.150");
    uint32_t session = Login();
    client.Exchange(Request(3, session, Hex("0010 0001")));
    uint64_t began = clock.Now();
    client.Exchange(Request(4, session));
    PassRestart(began);
    EXPECT_EQ(appliance.Address(), "192.168.1.150");
    EXPECT_EQ(CodeOf(client.Exchange(Hex("5AA97BDE 0001 00000000"), "192.168.1.150")), 0x8001);
}

// The stored password does not guard logins until the restart. Before it, the empty login is still
// accepted and issues a new session, so the session is read again.
TEST_F(SessionTest, ANewPasswordTakesEffectAtTheRestart) {
    uint32_t session = Login();
    client.Exchange(Request(3, session, Cat({Hex("0014 0028"), Ascii(ABC_DIGEST)})));
    EXPECT_EQ(CodeOf(client.Exchange(Hex("5AA97BDE 0001 00000000"))), 0x8001);
    session = appliance.SessionId();
    uint64_t began = clock.Now();
    client.Exchange(Request(4, session));
    PassRestart(began);
    // After the restart the empty login is refused and the matching digest is accepted.
    EXPECT_EQ(client.Exchange(Hex("5AA97BDE 0001 00000000")), kRefused);
    EXPECT_EQ(CodeOf(client.Exchange(kLoginAbc)), 0x8001);
}

TEST_F(SessionTest, FactoryDefaultsRestoreTheDefaultRecordAfterTheSilence) {
    DeviceConfigRecord defaults = KnownSettings().record;
    defaults.UniqueName = "Factory";
    appliance.SetFactoryDefaults(defaults);
    appliance.SetPasswordDigest(ABC_DIGEST);
    uint32_t session = SessionOf(client.Exchange(kLoginAbc));

    uint64_t began = clock.Now();
    // Command 5 is acknowledged, replaces the record with the defaults at once and starts a
    // restart. The appliance is silent until the restart time has passed.
    EXPECT_EQ(client.Exchange(Request(5, session)), Cat({Hex("5AA97BDE 8005"), Be32(session)}));
    EXPECT_TRUE(appliance.Restarting());
    EXPECT_EQ(appliance.Record(), defaults);
    EXPECT_TRUE(client.Exchange(Hex("5AA97BDE 0001 00000000")).empty());
    PassRestart(began);
    // Once the restart is over, the empty login is accepted, although a digest had been set before
    // command 5.
    EXPECT_EQ(CodeOf(client.Exchange(Hex("5AA97BDE 0001 00000000"))), 0x8001);
}

// When no factory defaults are set, the defaults are the starting record with both password
// digests cleared. The "New" name is discarded, and the starting BoardIP stays.
TEST_F(SessionTest, UnlessSetTheFactoryDefaultsAreTheStartingRecordWithoutPasswords) {
    ApplianceSettings settings = KnownSettings();
    settings.record.Password = ABC_DIGEST;
    settings.record.TargetPassword = ABC_DIGEST;
    settings.record.BoardIP = 0xC0A80115;
    VirtualAppliance other(network, "192.168.1.21", settings);
    uint32_t session = SessionOf(client.Exchange(kLoginAbc, "192.168.1.21"));
    client.Exchange(Request(3, session, Hex("0009 0003 4E6577")), "192.168.1.21");  // "New"
    client.Exchange(Request(5, session), "192.168.1.21");
    DeviceConfigRecord expected = KnownSettings().record;
    expected.BoardIP = 0xC0A80115;
    EXPECT_EQ(other->Record(), expected);
}

TEST_F(SessionTest, TheRecoveryBroadcastWithTheGuardActsAsFactoryDefaults) {
    // The second appliance is on another subnet, and the broadcast reaches it too.
    VirtualAppliance elsewhere(network, "10.1.2.3");
    DeviceConfigRecord defaults = KnownSettings().record;
    defaults.UniqueName = "Recovered";
    appliance.SetFactoryDefaults(defaults);
    appliance.SetPasswordDigest(ABC_DIGEST);

    // Another guard, or none, changes nothing.
    client.Send(Hex("5AA97BDE 000D 00000000 0DE7C0DF"), "255.255.255.255");
    client.Send(Hex("5AA97BDE 000D 00000000 0DE7"), "255.255.255.255");
    EXPECT_TRUE(client.Receive().empty());
    EXPECT_FALSE(appliance.Restarting());
    EXPECT_FALSE(elsewhere->Restarting());

    // The guard obeys with any session field, and nothing answers.
    client.Send(Hex("5AA97BDE 000D 0000BEEF 0DE7C0DE"), "255.255.255.255");
    EXPECT_TRUE(client.Receive().empty());
    EXPECT_TRUE(appliance.Restarting());
    EXPECT_TRUE(elsewhere->Restarting());
    EXPECT_EQ(appliance.Record(), defaults);
    // After the default 5000 ms restart, a login without a digest is accepted.
    clock.Sleep(5000);
    EXPECT_EQ(CodeOf(client.Exchange(Hex("5AA97BDE 0001 00000000"))), 0x8001);
}

TEST_F(SessionTest, TheFlashLoaderNamesItselfAtLogin) {
    ApplianceSettings settings = KnownSettings();
    // An appliance started in the loader fills the running image field with "FlashLoader". The
    // other identity fields match the normal login reply.
    settings.startInLoader = true;
    VirtualAppliance loader(network, "192.168.1.21", settings);
    Bytes reply = client.Exchange(Hex("5AA97BDE 0001 00000000"), "192.168.1.21");
    EXPECT_EQ(reply, LoginAck(SessionOf(reply), Cat({Hex("0016 000B"), Ascii("FlashLoader")})));
}

}  // namespace
}  // namespace ostrel::sim::test
