// While the device address is a single host, a login and a loader boot take
// answers only from that host's management port; a broadcast login takes the
// first appliance that answers. When one appliance is named (a changing
// operation), an address ending in .255 is a single host too.
#include "LinkFixture.h"

namespace ostrel::linktest {
namespace {

constexpr const char* kIntruder = "192.168.1.66";

class SenderCheckTest : public LinkTest {
  protected:
    ScriptedPeer device{network, kDeviceAddress};
    ScriptedPeer intruder{network, kIntruder};
    // The device's address, answering from another port.
    ScriptedPeer otherPort{network, kDeviceAddress, 20011};

    // Both strangers answer `bytes` to the link's port before the device does.
    void StrangersAnswer(const Bytes& bytes) {
        device.onReceive = [this, bytes](const VirtualDatagram& d) {
            intruder.SendTo(d.sourceAddress, d.sourcePort, bytes, 10);
            otherPort.SendTo(d.sourceAddress, d.sourcePort, bytes, 20);
        };
    }
};

TEST_F(SenderCheckTest, LoginToAnAddressIgnoresAnswersFromAnywhereElse) {
    StrangersAnswer(Frame(0x8001, 0x66).TagText(21, "Intruder"));
    EXPECT_FALSE(link.Connect(kDeviceAddress, "20010", "", 2000));
    EXPECT_EQ(link.LastError, "Failed To Connect To Ostrel device");

    // A refusal from a stranger is no refusal either.
    prompter.Clear();
    StrangersAnswer(Frame(0x9001, 0));
    EXPECT_FALSE(link.Connect(kDeviceAddress, "20010", "", 2000));
    EXPECT_EQ(link.LastError, "Failed To Connect To Ostrel device");

    auto strangers = device.onReceive;
    device.onReceive = [&](const VirtualDatagram& d) {
        strangers(d);
        device.Reply(d, Frame(0x8001, kSession).TagText(21, "OstrelCT"), 50);
    };
    EXPECT_TRUE(link.Connect(kDeviceAddress, "20010", "", 2000));
    EXPECT_EQ(link.DeviceAddress(), kDeviceAddress);
    EXPECT_EQ(link.SessionId(), kSession);
    EXPECT_EQ(link.ModelName, "OstrelCT");
}

TEST_F(SenderCheckTest, BroadcastLoginStillTakesTheFirstAnswer) {
    device.AlwaysAnswer(Frame(0x8001, kSession), 50);
    intruder.AlwaysAnswer(Frame(0x8001, 0x66), 10);
    EXPECT_TRUE(link.Connect("", "20010", "", 2000));
    EXPECT_EQ(link.DeviceAddress(), kIntruder);
}

TEST_F(SenderCheckTest, LoaderBootTakesOnlyTheApplianceItWasSentTo) {
    LogIn();
    device.onReceive = [&](const VirtualDatagram& d) {
        intruder.SendTo(d.sourceAddress, d.sourcePort, Frame(0x8006, 0x66), 10);
        otherPort.SendTo(d.sourceAddress, d.sourcePort, Frame(0x8006, 0x67), 4000);
        device.Reply(d, Frame(0x8006, 0x0BADF00D), 300);
        intruder.SendTo(d.sourceAddress, d.sourcePort, Frame(0x8006, 0x68), 5000);
    };
    EXPECT_TRUE(link.BootLoader());
    // Only the device's answer renewed the window.
    EXPECT_EQ(clock.Now(), 5300u);
    EXPECT_EQ(link.DeviceAddress(), kDeviceAddress);
    EXPECT_EQ(link.SessionId(), 0x0BADF00Du);
}

TEST_F(SenderCheckTest, ALoaderAnsweringForEverIsGivenUpFifteenSecondsAfterTheRequest) {
    LogIn();
    std::function<void()> answer = [&] {
        device.SendTo(kUtilityAddress, kFirstLinkPort, Frame(0x8006, 7));
        clock.Schedule(1000, answer);
    };
    clock.Schedule(1000, answer);
    EXPECT_TRUE(link.BootLoader());
    EXPECT_EQ(clock.Now(), 15000u);
    EXPECT_EQ(link.SessionId(), 7u);
}

// An appliance whose own address ends in .255 (a network wider than /24),
// and a stranger on the same /24 that hears that address as a broadcast.
class DeviceAddressOnlyTest : public LinkTest {
  protected:
    static constexpr const char* kDot255 = "10.1.0.255";
    static constexpr const char* kStranger = "10.1.0.7";
    ScriptedPeer dot255{network, kDot255};
    ScriptedPeer stranger{network, kStranger};
};

TEST_F(DeviceAddressOnlyTest, ADot255LoginTakesOnlyThatAddressWhenOneApplianceIsNamed) {
    stranger.AlwaysAnswer(Frame(0x8001, 0x66).TagText(21, "Stranger"), 10);
    dot255.AlwaysAnswer(Frame(0x8001, kSession).TagText(21, "OstrelCT"), 50);
    // Reading: the .255 address is a subnet broadcast; the first answer wins.
    EXPECT_TRUE(link.Connect(kDot255, "20010", "", 2000));
    EXPECT_EQ(link.DeviceAddress(), kStranger);

    link.SetAnswerRule(CZelkManager::AnswerRule::DeviceAddressOnly);
    EXPECT_TRUE(link.Connect(kDot255, "20010", "", 2000));
    EXPECT_EQ(link.DeviceAddress(), kDot255);
    EXPECT_EQ(link.SessionId(), kSession);
    EXPECT_EQ(link.ModelName, "OstrelCT");
    EXPECT_EQ(link.TurnedAwaySender(), kStranger);

    // Only the stranger answers: no answer, and the failure names it.
    dot255.onReceive = nullptr;
    {
        CZelkManager::QuietScope quiet(link);
        EXPECT_FALSE(link.Connect(kDot255, "20010", "", 2000));
    }
    EXPECT_EQ(link.LastError, "No answer from 10.1.0.255 (10.1.0.7 answered instead)");
}

TEST_F(DeviceAddressOnlyTest, RepliesFromAStrangerWithTheSessionAreIgnored) {
    LogIn(kDot255);
    CZelkManager::OneApplianceScope oneAppliance(link);
    stranger.AlwaysAnswer(Frame(0x8004, kSession));
    EXPECT_FALSE(link.Restart(true));
    dot255.AlwaysAnswer(Frame(0x8004, kSession), 100);
    EXPECT_TRUE(link.Restart(true));
}

TEST_F(DeviceAddressOnlyTest, TargetsThatAreNoOneHostAreRefusedBeforeSending) {
    stranger.AlwaysAnswer(Frame(0x8001, 0x66));
    link.SetAnswerRule(CZelkManager::AnswerRule::DeviceAddressOnly);
    for (const std::string target :
         {"", "appliance.local", "0.1.2.3", "224.0.0.1", "255.255.255.255"}) {
        prompter.Clear();
        EXPECT_FALSE(link.Connect(target, "20010", "", 2000)) << target;
        EXPECT_EQ(link.LastError, "'" + target +
                                      "' does not name one appliance: a command that changes an "
                                      "appliance needs the appliance's own IPv4 address. Nothing "
                                      "has been sent.");
        EXPECT_EQ(prompter.MessageTexts(), std::vector<std::string>{link.LastError});
        EXPECT_FALSE(link.IsConnected());
    }
    EXPECT_TRUE(SentByLink().empty());
    EXPECT_TRUE(stranger.received.empty());
}

TEST_F(DeviceAddressOnlyTest, AScopeNamesOneApplianceWhateverWasSetAndNests) {
    EXPECT_EQ(link.GetAnswerRule(), CZelkManager::AnswerRule::AnyOnBroadcast);
    {
        CZelkManager::OneApplianceScope outer(link);
        {
            CZelkManager::OneApplianceScope inner(link);
            link.SetAnswerRule(CZelkManager::AnswerRule::AnyOnBroadcast);
            EXPECT_EQ(link.GetAnswerRule(), CZelkManager::AnswerRule::DeviceAddressOnly);
        }
        EXPECT_EQ(link.GetAnswerRule(), CZelkManager::AnswerRule::DeviceAddressOnly);
    }
    EXPECT_EQ(link.GetAnswerRule(), CZelkManager::AnswerRule::AnyOnBroadcast);
}

}  // namespace
}  // namespace ostrel::linktest
