// Search and Device recovery as the demo offers them: run by scripts/demo in
// its private network namespace (loopback holding 192.168.0.254/24, the
// appliances of ostrel-sim on 192.168.0.1 to 192.168.0.3 hearing broadcasts),
// in place of the window. Real sockets and the real clock; nothing here
// leaves the namespace.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "link/NetSocket.h"
#include "link/ZelkManager.h"
#include "platform/Clock.h"
#include "platform/ScriptedPrompter.h"

namespace ostrel {
namespace {

const std::vector<std::string> kDemoAppliances = {"192.168.0.1", "192.168.0.2", "192.168.0.3"};

struct DemoLink {
    SocketTransportFactory sockets;
    SteadyClock clock;
    ScriptedPrompter prompter;
    CZelkManager link{sockets, clock, prompter};
};

std::vector<std::string> Sorted(std::vector<std::string> list) {
    std::sort(list.begin(), list.end());
    return list;
}

TEST(DemoSearchTest, SearchFindsEveryApplianceWithAndWithoutThePassword) {
    for (const std::string password : {"secret", ""}) {
        DemoLink demo;
        std::vector<std::string> found = demo.link.Discover("20010", password);
        EXPECT_EQ(Sorted(found), kDemoAppliances) << "password '" << password << "'";
        EXPECT_TRUE(demo.prompter.MessageTexts().empty());
    }
}

TEST(DemoSearchTest, AFoundApplianceAcceptsALogin) {
    DemoLink demo;
    ASSERT_EQ(demo.link.Discover("20010", "secret").size(), kDemoAppliances.size());
    ASSERT_TRUE(demo.link.Connect("192.168.0.2", "20010", "secret", 2000));
    EXPECT_FALSE(demo.link.ModelName.empty());
}

// Last: it returns the demo's appliances to their factory settings, which
// have no password.
TEST(DemoSearchTest, DeviceRecoveryReachesEveryAppliance) {
    DemoLink demo;
    ASSERT_FALSE(demo.link.Connect("192.168.0.1", "20010", "not-the-password", 2000));
    demo.link.BroadcastRecovery("20010");
    // Each appliance restarts (3 s in the demo) and then takes any password.
    for (const std::string& address : kDemoAppliances) {
        EXPECT_TRUE(demo.link.Connect(address, "20010", "not-the-password", 30000)) << address;
    }
}

}  // namespace
}  // namespace ostrel
