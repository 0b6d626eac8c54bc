// Sending frames, receiving replies, and the reply waits.
#include "LinkFixture.h"

namespace ostrel::linktest {
namespace {

// ExchangeTest adds nothing to LinkTest; it only gives these tests their own suite name on the
// shared fixture of virtual clock, network, prompter and link.
class ExchangeTest : public LinkTest {};

// The fixture's link starts without a socket, and only OpenSocket makes IsConnected true.
TEST_F(ExchangeTest, OpenAndCloseSocketSwitchBetweenConnectedAndIdle) {
    EXPECT_FALSE(link.IsConnected());
    EXPECT_TRUE(link.OpenSocket());
    EXPECT_TRUE(link.IsConnected());
    link.CloseSocket();
    EXPECT_FALSE(link.IsConnected());
    link.CloseSocket();  // harmless when idle
}

TEST_F(ExchangeTest, InitialStateAndProgramFolder) {
    // A link built while the clock already reads 123456 starts with that time as its LastSendTick,
    // not zero.
    VirtualClock later(123456);
    CZelkManager fresh(host, later, prompter);
    EXPECT_EQ(fresh.LastSendTick, 123456u);
    EXPECT_EQ(fresh.SessionId(), 0u);
    EXPECT_EQ(fresh.AbortRequested, 0);
    EXPECT_FALSE(fresh.IsQuiet());
    EXPECT_TRUE(fresh.DeviceList.empty());
    EXPECT_FALSE(fresh.IsConnected());
    // ProgramFolder is filled in at construction even though nothing else is set up yet.
    EXPECT_FALSE(fresh.ProgramFolder.empty());
}

TEST_F(ExchangeTest, SendFrameWithoutSocketFailsAndLeavesLastSendTick) {
    // The clock reads 700 when the send is tried, yet LastSendTick stays 0: a send with no socket
    // fails without recording the time, and nothing reaches the network log.
    clock.Sleep(700);
    CDataStream stream(FRAME_CAPACITY);
    PutFrameHeader(stream, CMD_RESTART, 1);
    EXPECT_FALSE(link.SendFrame(stream));
    EXPECT_EQ(link.LastSendTick, 0u);
    EXPECT_TRUE(network.SentLog().empty());
}

TEST_F(ExchangeTest, SendFrameGoesToDeviceAddressAndManagementPort) {
    // The peer listens on the management port 20010, the same port LogIn passes to SetTarget.
    ScriptedPeer device(network, kDeviceAddress, 20010);
    LogIn();
    clock.Sleep(40);
    CDataStream stream(FRAME_CAPACITY);
    PutFrameHeader(stream, CMD_RESTART, kSession);
    EXPECT_TRUE(link.SendFrame(stream));
    // LastSendTick takes the clock's time at the send, 40 ms after the start.
    EXPECT_EQ(link.LastSendTick, 40u);
    // One millisecond of virtual time lets the network deliver the datagram before the peer's list
    // is read.
    clock.Sleep(1);
    ASSERT_EQ(device.received.size(), 1u);
    // The sent bytes are only the ten-byte header: magic, 0x0004 for CMD_RESTART and the session,
    // with no body.
    EXPECT_EQ(device.received[0].data, Bytes(Frame(0x0004, kSession)));
}

TEST_F(ExchangeTest, SendFailureIsShownAndStillMovesLastSendTick) {
    // "no-such-host" cannot be resolved, so the send fails inside the socket; unlike the
    // socketless case, LastSendTick still moves to 25, and the resolver's text is shown once under
    // the application title.
    LogIn("no-such-host");
    clock.Sleep(25);
    CDataStream stream(FRAME_CAPACITY);
    PutFrameHeader(stream, CMD_RESTART, kSession);
    EXPECT_FALSE(link.SendFrame(stream));
    EXPECT_EQ(link.LastSendTick, 25u);
    ExpectOnlyBox("Failed to resolve name (gethostbyname())", APPLICATION_TITLE);
}

TEST_F(ExchangeTest, ReceiveDatagramWithoutSocketIsZero) {
    CDataStream stream(FRAME_CAPACITY);
    std::string from;
    uint16_t port = 0;
    // With no socket open, ReceiveDatagram gives 0 bytes instead of failing.
    EXPECT_EQ(link.ReceiveDatagram(stream, from, port), 0);
}

// Which datagrams count as replies: right magic, current session, and (the
// device address being unicast) sent from the device's management port.
struct ReplyCase {
    // name becomes the test's suffix and its printed form; accepted is what ReceiveReply must
    // return for this datagram.
    const char* name;
    const char* sender;
    uint16_t senderPort;
    Bytes datagram;
    bool accepted;
};

// Failure messages and --gtest_list_tests show the case by its name.
void PrintTo(const ReplyCase& c, std::ostream* os) {
    *os << c.name;
}

// JudgesTheDatagram runs once for each ReplyCase listed in INSTANTIATE_TEST_SUITE_P below.
class ReceiveReplyTest : public ExchangeTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ReceiveReplyTest, JudgesTheDatagram) {
    const ReplyCase& c = GetParam();
    // The peer is opened at the case's own address and port, so the datagram arrives from exactly
    // that sender.
    ScriptedPeer sender(network, c.sender, c.senderPort);
    LogIn();
    // The link's socket is the first one opened on this network, so it listens at kFirstLinkPort
    // on the utility's address.
    sender.SendTo(kUtilityAddress, kFirstLinkPort, c.datagram);
    clock.Sleep(1);
    CDataStream stream(FRAME_CAPACITY);
    uint16_t code = 0;
    std::string from;
    uint16_t fromPort = 0;
    // When accepted, the code, sender and port are handed back and the stream is left just past
    // the 10-byte header (4 magic, 2 code, 4 session).
    EXPECT_EQ(link.ReceiveReply(stream, code, &from, &fromPort), c.accepted);
    if (c.accepted) {
        EXPECT_EQ(code, 0x8004);
        EXPECT_EQ(from, c.sender);
        EXPECT_EQ(fromPort, c.senderPort);
        EXPECT_EQ(stream.ReadPosition(), 10);
    }
    // A rejected datagram is dropped silently: no case shows a message box.
    EXPECT_TRUE(prompter.Messages().empty());
}

// Each rejected case changes one thing from the accepted frame: the last magic byte, the session
// plus one, a header cut to nine bytes, the sender host or the sender port.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReceiveReplyTest,
    ::testing::Values(
        ReplyCase{"FromTheDevice", kDeviceAddress, 20010, Frame(0x8004, kSession), true},
        ReplyCase{"WrongMagic", kDeviceAddress, 20010,
                  Wire().Raw({0x5A, 0xA9, 0x7B, 0xDF}).U16(0x8004).U32(kSession), false},
        ReplyCase{"OtherSession", kDeviceAddress, 20010, Frame(0x8004, kSession + 1), false},
        ReplyCase{"ShortHeader", kDeviceAddress, 20010,
                  Wire().Raw({0x5A, 0xA9, 0x7B, 0xDE, 0x80, 0x04, 0x01, 0x02, 0x03}), false},
        ReplyCase{"FromAnotherHost", "192.168.1.21", 20010, Frame(0x8004, kSession), false},
        ReplyCase{"FromAnotherPort", kDeviceAddress, 20011, Frame(0x8004, kSession), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExchangeTest, WhileTheDeviceAddressIsABroadcastAnyApplianceMayAnswer) {
    ScriptedPeer device(network, "192.168.1.77", 20010);
    device.AlwaysAnswer(Frame(0x8004, kSession));
    for (const char* target : {"255.255.255.255", "192.168.1.255"}) {
        LogIn(target);
        EXPECT_TRUE(link.Restart(true)) << target;
    }
    // The peer answers at once, so neither restart uses any virtual time.
    EXPECT_EQ(clock.Now(), 0u);
}

TEST_F(ExchangeTest, WaitAnyReplyTakesTheReplyTheMomentItArrives) {
    ScriptedPeer device(network, kDeviceAddress);
    LogIn();
    // The reply is scheduled at 333 ms, and WaitAnyReply returns right then instead of at its 2000
    // ms limit.
    device.SendTo(kUtilityAddress, kFirstLinkPort, Frame(0x8002, kSession), 333);
    CDataStream stream(FRAME_CAPACITY);
    uint16_t code = 0;
    EXPECT_TRUE(link.WaitAnyReply(stream, code, 2000));
    EXPECT_EQ(code, 0x8002);
    EXPECT_EQ(clock.Now(), 333u);
}

TEST_F(ExchangeTest, WaitAnyReplySkipsStraysAndTimesOutExactly) {
    ScriptedPeer device(network, kDeviceAddress);
    ScriptedPeer stranger(network, "192.168.1.99");
    LogIn();
    // Two strays: the device with a wrong session at 100 ms and another host with the right
    // session at 200 ms; both are skipped and the wait runs to exactly 1500.
    device.SendTo(kUtilityAddress, kFirstLinkPort, Frame(0x8002, kSession + 1), 100);
    stranger.SendTo(kUtilityAddress, kFirstLinkPort, Frame(0x8002, kSession), 200);
    CDataStream stream(FRAME_CAPACITY);
    uint16_t code = 0;
    EXPECT_FALSE(link.WaitAnyReply(stream, code, 1500));
    EXPECT_EQ(clock.Now(), 1500u);
}

TEST_F(ExchangeTest, WaitAnyReplyWithoutSocketStillLastsItsTimeOut) {
    CDataStream stream(FRAME_CAPACITY);
    uint16_t code = 0;
    // Without a socket the wait still sleeps its whole 777 ms before returning false.
    EXPECT_FALSE(link.WaitAnyReply(stream, code, 777));
    EXPECT_EQ(clock.Now(), 777u);
}

TEST_F(ExchangeTest, WaitForReplyIgnoresANakAndFailsAtTheTimeOut) {
    ScriptedPeer device(network, kDeviceAddress);
    device.AlwaysAnswer(Frame(0x9004, kSession));
    LogIn();
    // Restart waits for 0x8004; the 0x9004 answer does not end the wait, so the call fails at 5000
    // ms after a single request.
    EXPECT_FALSE(link.Restart(true));
    EXPECT_EQ(clock.Now(), 5000u);
    EXPECT_EQ(device.Commands(), std::vector<uint16_t>({4}));
}

TEST_F(ExchangeTest, SendRequestCarriesThePasswordDigestOnlyWhenAPasswordIsSet) {
    ScriptedPeer device(network, kDeviceAddress);
    LogIn();
    // With no password set, the request is the bare header.
    link.SendRequest(CMD_BOOT_LOADER);
    link.UsePassword("secret");
    link.SendRequest(CMD_BOOT_LOADER);
    link.UsePassword("   ");  // not empty, but its digest is
    link.SendLogin();
    clock.Sleep(1);
    ASSERT_EQ(device.received.size(), 3u);
    EXPECT_EQ(device.received[0].data, Bytes(Frame(0x0006, kSession)));
    // SHA-1("secret") = E5E9FA1B A31ECD1A E84F75CA AA474F3A 663F05F4
    EXPECT_EQ(device.received[1].data,
              Bytes(Frame(0x0006, kSession).Text("E5E9FA1BA31ECD1AE84F75CAAA474F3A663F05F4")));
    // The login goes out with session 0 and a text field of length 0, the empty digest of the
    // blank password.
    EXPECT_EQ(device.received[2].data, Bytes(Frame(0x0001, 0).U16(0)));
    // Sending the login resets SessionId to 0.
    EXPECT_EQ(link.SessionId(), 0u);
}

}  // namespace
}  // namespace ostrel::linktest
