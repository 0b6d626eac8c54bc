// While the device address is a single host, a login and a loader boot take
// answers only from that host's management port; a broadcast login takes the
// first appliance that answers.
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

}  // namespace
}  // namespace ostrel::linktest
