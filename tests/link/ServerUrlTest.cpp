/*
 * Checks how server web addresses are built. A host is lowercased, any scheme or path is dropped,
 * and a port of zero or less becomes 80. An empty host gives an empty URL. The results address
 * uses the configured name when it has text beyond blanks, and otherwise the stored server IP.
 */
#include "link/ServerUrl.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

struct UrlCase {
    const char* name;
    const char* host;
    int port;
    const char* url;
};

class ServerUrlTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(ServerUrlTest, BuildsTheServersWebAddress) {
    EXPECT_EQ(BuildServerUrl(GetParam().host, GetParam().port), GetParam().url);
}

// "OwnPortKept" shows that a port already in the host text stays, and the given port is still
// appended after it.
INSTANTIATE_TEST_SUITE_P(
    Hosts, ServerUrlTest,
    ::testing::Values(UrlCase{"Empty", "", 80, ""},
                      UrlCase{"PathDroppedPortZero", "Server7/x/y", 0, "http://server7:80"},
                      UrlCase{"NegativePort", "HTTP://Srv/a", -3, "http://srv:80"},
                      UrlCase{"OwnPortKept", "http://server7:8080", 80, "http://server7:8080:80"},
                      UrlCase{"Address", "10.1.2.3", 8080, "http://10.1.2.3:8080"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ServerResultsUrl, FallsBackToTheServerAddress) {
    DeviceConfigRecord config;
    config.TargetDNSName = " \t ";
    config.TargetIP = 0x0A010203;
    config.TargetPort = 0;
    EXPECT_EQ(ServerResultsUrl(config), "http://10.1.2.3:80");
    config.TargetDNSName = "  Results7/anything ";
    config.TargetPort = 8080;
    EXPECT_EQ(ServerResultsUrl(config), "http://results7:8080");
}

}  // namespace
}  // namespace ostrel
