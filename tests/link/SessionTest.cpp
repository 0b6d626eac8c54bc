// Logging in, reconnecting, restart and factory defaults.
#include "LinkFixture.h"

namespace ostrel::linktest {
namespace {

// The box text for a silent named address, compared whole, so any change to the link's wording
// must be mirrored here.
constexpr const char* kNoDeviceText =
    "No Ostrel device was found at 192.168.1.20\n\nThis may be because the IP address has "
    "changed or is not accessible on your network\nOr because the device is trying to aquire an "
    "address via DHCP.\nPlease wait for the green LED (link ready) before retrying\n";

// An appliance with a password: accepts its digest (or no password when it
// has none), refuses anything else.
class SessionTest : public LinkTest {
  protected:
    // Installs a handler that compares each received datagram byte for byte with the expected
    // login. That login is a 0x0001 frame with session 0, followed by the password digest text
    // only when a password is set. A match is answered with a 0x8001 ack carrying kSession and
    // ackPayload, anything else with a 0x9001 refusal, each after delayMs.
    void Serve(ScriptedPeer& peer, const std::string& password, const Bytes& ackPayload,
               uint32_t delayMs = 0) {
        // The peer is captured by reference, so it must outlive every datagram the link sends it;
        // the other values are copied into the handler.
        peer.onReceive = [&peer, password, ackPayload, delayMs](const VirtualDatagram& d) {
            Wire expected = Frame(0x0001, 0);
            if (!password.empty()) {
                expected.Text(PasswordDigest(password));
            }
            // Exact comparison means any extra byte, a nonzero session or a wrong digest all count
            // as a wrong password.
            bool right = d.data == expected.bytes();
            peer.Reply(
                d, right ? Bytes(Frame(0x8001, kSession).Raw(ackPayload)) : Bytes(Frame(0x9001, 0)),
                delayMs);
        };
    }
};

// With a 120 ms reply delay, the connect ends at 120 rather than after its 2000 ms window. Tags 2,
// 21, 22 and 32 fill FirmwareVersion, ModelName, RunningImage and LoaderVersion.
TEST_F(SessionTest, RightPasswordLogsInAndFillsTheIdentity) {
    ScriptedPeer device(network, kDeviceAddress);
    Serve(device, "secret",
          Wire()
              .TagText(2, "3.1.4.1")
              .TagText(21, "OstrelCT v2")
              .TagText(22, "Tavrolin")
              .TagText(32, "1.0.0.7"),
          120);
    EXPECT_TRUE(link.Connect(kDeviceAddress, "20010", "secret", 2000));
    EXPECT_EQ(clock.Now(), 120u);  // taken the moment it arrives
    EXPECT_TRUE(link.IsConnected());
    EXPECT_EQ(link.SessionId(), kSession);
    EXPECT_EQ(link.DeviceAddress(), kDeviceAddress);
    EXPECT_EQ(link.FirmwareVersion, "3.1.4.1");
    EXPECT_EQ(link.ModelName, "OstrelCT v2");
    EXPECT_EQ(link.RunningImage, "Tavrolin");
    EXPECT_EQ(link.LoaderVersion, "1.0.0.7");
    EXPECT_EQ(link.LastError, "");
    EXPECT_TRUE(prompter.Messages().empty());
    // Only one login goes out because the first window is answered.
    ASSERT_EQ(device.received.size(), 1u);
    // SHA-1("secret") in uppercase hexadecimal, as a counted text.
    EXPECT_EQ(device.received[0].data,
              Bytes(Frame(0x0001, 0).Text("E5E9FA1BA31ECD1AE84F75CAAA474F3A663F05F4")));
}

TEST_F(SessionTest, NoPasswordSendsNoPayload) {
    ScriptedPeer device(network, kDeviceAddress);
    Serve(device, "", {});
    EXPECT_TRUE(link.Connect(kDeviceAddress, "20010", "", 2000));
    EXPECT_EQ(device.received[0].data, Bytes(Frame(0x0001, 0)));
}

// The refusal arrives at once, but the connect still waits out its 2000 ms window. The earlier
// resumed session does not leave the link connected, and the invalid-password box appears once
// under the application title.
TEST_F(SessionTest, WrongPasswordShowsInvalidPasswordOnceAndFails) {
    ScriptedPeer device(network, kDeviceAddress);
    Serve(device, "secret", {});
    link.ResumeSession(55);
    EXPECT_FALSE(link.Connect(kDeviceAddress, "20010", "guess", 2000));
    EXPECT_EQ(clock.Now(), 2000u);
    EXPECT_FALSE(link.IsConnected());
    EXPECT_EQ(link.LastError, "Invalid password");
    ExpectOnlyBox("Invalid password", APPLICATION_TITLE);
    EXPECT_EQ(device.received.size(), 1u);
}

// With a 5000 ms limit and a 2000 ms window, logins go at 0, 2000 and 4000, and each refusal 10 ms
// later shows its own box. The window opened at 4000 still runs to 6000, so the limit only decides
// whether a new send starts.
TEST_F(SessionTest, LoginIsResentEveryTwoSecondsAndEachRefusalIsShown) {
    ScriptedPeer device(network, kDeviceAddress);
    Serve(device, "secret", {}, 10);
    EXPECT_FALSE(link.Connect(kDeviceAddress, "20010", "guess", 5000));
    EXPECT_EQ(SendTimes(), std::vector<uint64_t>({0, 2000, 4000}));
    EXPECT_EQ(prompter.MessageTexts(), std::vector<std::string>(3, "Invalid password"));
    EXPECT_EQ(clock.Now(), 6000u);  // the last window runs its full length
}

// Port 20011 has no listener, so the second connect is silent rather than refused; the quiet scope
// suppresses boxes in both cases while LastError is still set.
TEST_F(SessionTest, QuietModeShowsNothingButKeepsLastError) {
    ScriptedPeer device(network, kDeviceAddress);
    Serve(device, "secret", {});
    CZelkManager::QuietScope quiet(link);
    EXPECT_FALSE(link.Connect(kDeviceAddress, "20010", "guess", 2000));
    EXPECT_EQ(link.LastError, "Invalid password");
    EXPECT_FALSE(link.Connect(kDeviceAddress, "20011", "", 2000));
    EXPECT_EQ(link.LastError, "Failed To Connect To Ostrel device");
    EXPECT_TRUE(prompter.Messages().empty());
}

// A stale LastError is replaced. After the full 2000 ms of silence, one box shows the no-device
// text under the failure title.
TEST_F(SessionTest, SilentAddressShowsTheNoDeviceMessage) {
    link.LastError = "old";
    EXPECT_FALSE(link.Connect(kDeviceAddress, "20010", "", 2000));
    EXPECT_EQ(clock.Now(), 2000u);
    EXPECT_FALSE(link.IsConnected());
    EXPECT_EQ(link.LastError, "Failed To Connect To Ostrel device");
    ExpectOnlyBox(kNoDeviceText, "Failed To Connect To Ostrel device");
}

// Addresses that are not four dotted numbers with a first number other than 0
// make the login a broadcast, whose failure is silent.
struct BroadcastCase {
    const char* name;
    const char* address;
};

// Failure messages and --gtest_list_tests show the case by its name.
void PrintTo(const BroadcastCase& c, std::ostream* os) {
    *os << c.name;
}

class BroadcastLoginTest : public SessionTest,
                           public ::testing::WithParamInterface<BroadcastCase> {};

// Even a name the network can resolve goes out as one datagram to the limited broadcast address.
// The failure leaves LastError empty and shows no box.
TEST_P(BroadcastLoginTest, GoesToTheLimitedBroadcastAndFailsSilently) {
    network.AddHostName("appliance.local", kDeviceAddress);
    EXPECT_FALSE(link.Connect(GetParam().address, "20010", "", 2000));
    auto sent = SentByLink();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].datagram.destinationAddress, "255.255.255.255");
    EXPECT_EQ(link.LastError, "");
    EXPECT_TRUE(prompter.Messages().empty());
    EXPECT_FALSE(link.IsConnected());
}

INSTANTIATE_TEST_SUITE_P(Addresses, BroadcastLoginTest,
                         ::testing::Values(BroadcastCase{"Empty", ""},
                                           BroadcastCase{"HostName", "appliance.local"},
                                           BroadcastCase{"NetworkZero", "0.1.2.3"},
                                           BroadcastCase{"ThreeNumbers", "192.168.1"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The 30 ms appliance wins over the 300 ms one. Afterwards the slow peer answers restarts at once,
// yet the restart still waits for the quick peer's answer at 40 ms. The slow peer holds only the
// login, and the quick peer holds the login and the restart.
TEST_F(SessionTest, BroadcastLoginTakesTheFirstApplianceThatAnswers) {
    ScriptedPeer slow(network, "192.168.1.30");
    ScriptedPeer quick(network, "10.9.8.7");
    Serve(slow, "", {}, 300);
    Serve(quick, "", {}, 30);
    EXPECT_TRUE(link.Connect("", "20010", "", 2000));
    EXPECT_EQ(link.DeviceAddress(), "10.9.8.7");
    // Later requests go to that appliance alone, and only its replies count.
    slow.AlwaysAnswer(Frame(0x8004, kSession));
    quick.AlwaysAnswer(Frame(0x8004, kSession), 40);
    EXPECT_TRUE(link.Restart(true));
    EXPECT_TRUE(slow.received.size() == 1u);
    EXPECT_EQ(quick.received.size(), 2u);
}

// Text after the fourth number does not make the login a broadcast: the
// address is used as typed, fails to resolve, and the connect fails loudly.
TEST_F(SessionTest, AddressTextAfterTheFourthNumberIsKeptAsTyped) {
    // Nothing is sent and two boxes appear: the resolve failure, then the no-device text naming
    // the address as typed. That text's first 45 characters are the 30-character prefix, the
    // 13-character address and two newlines.
    EXPECT_FALSE(link.Connect("192.168.1.20x", "20010", "", 2000));
    EXPECT_TRUE(SentByLink().empty());
    auto texts = prompter.MessageTexts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "Failed to resolve name (gethostbyname())");
    EXPECT_EQ(texts[1].substr(0, 45), "No Ostrel device was found at 192.168.1.20x\n\n");
    EXPECT_EQ(link.LastError, "Failed To Connect To Ostrel device");
}

// The connect clears RunningImage when tag 22 is missing, but LoaderVersion keeps its old "0.9"
// when tag 32 is missing.
TEST_F(SessionTest, LoginReplyWithoutTags22And32KeepsLoaderVersionAndClearsTheRest) {
    ScriptedPeer device(network, kDeviceAddress);
    link.LoaderVersion = "0.9";
    link.RunningImage = "FlashLoader";
    Serve(device, "", Wire().TagText(2, "2.0.0.1").TagText(21, "OstrelCX"));
    EXPECT_TRUE(link.Connect(kDeviceAddress, "20010", "", 2000));
    EXPECT_EQ(link.FirmwareVersion, "2.0.0.1");
    EXPECT_EQ(link.ModelName, "OstrelCX");
    EXPECT_EQ(link.RunningImage, "");
    EXPECT_EQ(link.LoaderVersion, "0.9");
}

// Tags 7 and 99 are each skipped as a bare two-byte tag, so tag 2 after them is still read. Tag 21
// claims 10 bytes but only 3 follow, so parsing stops there and ModelName stays as the connect
// cleared it.
TEST_F(SessionTest, UnknownLoginTagsAreTwoByteItemsAndACutTextEndsTheReply) {
    ScriptedPeer device(network, kDeviceAddress);
    Serve(device, "",
          Wire().U16(7).TagText(2, "4.5.6.7").U16(99).U16(21).U16(10).Raw({'O', 's', 't'}));
    link.ModelName = "stale";
    EXPECT_TRUE(link.Connect(kDeviceAddress, "20010", "", 2000));
    EXPECT_EQ(link.FirmwareVersion, "4.5.6.7");
    EXPECT_EQ(link.ModelName, "");  // cleared by the connect, cut text not stored
}

// The nine-byte reply is too short to be taken, so the wait goes on. The whole frame arriving at
// 500 ms ends the connect, and its session 77 is kept.
TEST_F(SessionTest, AckWithACutSessionFieldIsNoSuccess) {
    ScriptedPeer device(network, kDeviceAddress);
    device.onReceive = [&](const VirtualDatagram& d) {
        device.Reply(d, Wire().Raw({0x5A, 0xA9, 0x7B, 0xDE, 0x80, 0x01, 0x00, 0x00, 0x01}));
        device.Reply(d, Frame(0x8001, 77), 500);
    };
    EXPECT_TRUE(link.Connect(kDeviceAddress, "20010", "", 2000));
    EXPECT_EQ(clock.Now(), 500u);
    EXPECT_EQ(link.SessionId(), 77u);
}

// SetTarget stores the address, port and password that Reconnect uses. The peer on 20077 accepts
// only the "pw" digest, so a single request shows all three were used.
TEST_F(SessionTest, ReconnectUsesTheStoredAddressPortAndPassword) {
    ScriptedPeer device(network, kDeviceAddress, 20077);
    Serve(device, "pw", {});
    link.SetTarget(kDeviceAddress, "20077", "pw");
    EXPECT_TRUE(link.Reconnect(2000));
    EXPECT_EQ(device.received.size(), 1u);
    EXPECT_EQ(link.ManagementPort(), "20077");
}

// WaitAndReconnect pauses 2000 ms before its first login. It shows the wait cursor once and
// restores the cursor depth to 0 afterwards.
TEST_F(SessionTest, WaitAndReconnectPausesTwoSecondsUnderTheWaitCursor) {
    ScriptedPeer device(network, kDeviceAddress);
    Serve(device, "", {});
    link.SetTarget(kDeviceAddress, "20010", link.LoginPassword());
    EXPECT_TRUE(link.WaitAndReconnect(90000));
    EXPECT_EQ(SendTimes(), std::vector<uint64_t>({2000}));
    EXPECT_EQ(prompter.WaitCursorShows(), 1);
    EXPECT_EQ(prompter.WaitCursorDepth(), 0);
}

// Each unanswered login waits its full 2000 ms window before the next is sent, so sends fall at
// 2000, 4000 and onward. The first answered one is at 30000, well inside the 90000 ms limit.
TEST_F(SessionTest, WaitAndReconnectKeepsTryingUntilTheApplianceIsBack) {
    ScriptedPeer device(network, kDeviceAddress);
    device.onReceive = [&](const VirtualDatagram& d) {
        if (clock.Now() >= 30000) {
            device.Reply(d, Frame(0x8001, kSession));
        }
    };
    link.SetTarget(kDeviceAddress, "20010", link.LoginPassword());
    EXPECT_TRUE(link.WaitAndReconnect(90000));
    EXPECT_EQ(clock.Now(), 30000u);
    EXPECT_EQ(device.received.size(), 15u);  // at 2000, 4000, ... 30000
}

// A restart on a lossy link: the request goes again at even intervals while
// it is unacknowledged, all within the one five-second wait.
TEST_F(SessionTest, RestartResendingSendsAgainWithinTheFiveSecondWait) {
    // Three sends spread over 5000 ms are 5000 / 3 = 1666 ms apart by integer division, giving 0,
    // 1666 and 3332. The wait still ends at 5000 and reports failure.
    ScriptedPeer device(network, kDeviceAddress);
    std::vector<uint64_t> times;
    device.onReceive = [&](const VirtualDatagram&) { times.push_back(clock.Now()); };
    LogIn();
    const uint64_t start = clock.Now();
    EXPECT_FALSE(link.RestartResending(3));
    EXPECT_EQ(clock.Now() - start, 5000u);
    EXPECT_EQ(times, (std::vector<uint64_t>{start, start + 1666, start + 3332}));
    EXPECT_EQ(device.received.back().data, Bytes(Frame(CMD_RESTART, kSession)));
}

// The second request, sent at 1666, is acknowledged 10 ms later, so the call returns at 1676 and
// no third request is sent.
TEST_F(SessionTest, RestartResendingStopsAtTheFirstAcknowledgement) {
    ScriptedPeer device(network, kDeviceAddress);
    LogIn();
    int requests = 0;
    device.onReceive = [&](const VirtualDatagram& d) {
        if (++requests == 2) {
            device.Reply(d, Frame(ACK_BASE | CMD_RESTART, kSession), 10);
        }
    };
    const uint64_t start = clock.Now();
    EXPECT_TRUE(link.RestartResending(3));
    EXPECT_EQ(clock.Now() - start, 1676u);
    EXPECT_EQ(requests, 2);
}

// Pairs a member function that takes the wait flag with the command number expected in its request
// frame; the reply under test is ACK_BASE or NAK_BASE combined with that number.
struct ResetCase {
    const char* name;
    bool (CZelkManager::*operation)(bool);
    uint16_t command;
};

void PrintTo(const ResetCase& c, std::ostream* os) {
    *os << c.name;
}

class ResetCommandTest : public SessionTest, public ::testing::WithParamInterface<ResetCase> {};

// An ack at 4999 ms, one under the five-second limit, is accepted, and only one request is sent.
TEST_P(ResetCommandTest, AckWithinFiveSecondsIsSuccess) {
    const ResetCase& c = GetParam();
    ScriptedPeer device(network, kDeviceAddress);
    device.AlwaysAnswer(Frame(ACK_BASE | c.command, kSession), 4999);
    LogIn();
    EXPECT_TRUE((link.*c.operation)(true));
    EXPECT_EQ(clock.Now(), 4999u);
    ASSERT_EQ(device.received.size(), 1u);
    EXPECT_EQ(device.received[0].data, Bytes(Frame(c.command, kSession)));
}

// The NAK comes at once but does not end the wait, so the call fails only when the 5000 ms run
// out.
TEST_P(ResetCommandTest, SilenceOrANakFailsAtFiveSeconds) {
    const ResetCase& c = GetParam();
    ScriptedPeer device(network, kDeviceAddress);
    device.AlwaysAnswer(Frame(NAK_BASE | c.command, kSession));
    LogIn();
    EXPECT_FALSE((link.*c.operation)(true));
    EXPECT_EQ(clock.Now(), 5000u);
}

// With no wait the request is sent and the call returns true at time 0, even though no reply ever
// comes.
TEST_P(ResetCommandTest, WithoutWaitingItSucceedsAtOnce) {
    const ResetCase& c = GetParam();
    ScriptedPeer device(network, kDeviceAddress);
    LogIn();
    EXPECT_TRUE((link.*c.operation)(false));
    EXPECT_EQ(clock.Now(), 0u);
}

// Restart is checked with command 4, and SetFactoryDefaults with command 5.
INSTANTIATE_TEST_SUITE_P(Commands, ResetCommandTest,
                         ::testing::Values(ResetCase{"Restart", &CZelkManager::Restart, 4},
                                           ResetCase{"FactoryDefaults",
                                                     &CZelkManager::SetFactoryDefaults, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ostrel::linktest
