/*
 * Checks ParseSimOptions, which fills a SimOptions from argument strings or returns false with a
 * message. It also checks the helpers that use the result: ApplyFieldOptions writes --fill and
 * --ignore-field into an appliance's settings, SimAddresses expands the listen address and count
 * into one loopback address per appliance, and SimHelpText describes the options. Options are
 * accepted both as "--name value" and as "--name=value", and a value may itself contain "=".
 */
#include "sim/SimOptions.h"

#include <gtest/gtest.h>

namespace ostrel::sim {
namespace {

TEST(SimOptionsTest, DefaultsServeOneApplianceOnTheLoopbackManagementPort) {
    SimOptions options;
    std::string error;
    ASSERT_TRUE(ParseSimOptions({}, options, error));
    EXPECT_EQ(options.listenAddress, "127.0.0.1");
    EXPECT_EQ(options.listenPort, 20010);
    EXPECT_EQ(options.count, 1);
    EXPECT_FALSE(options.allowLan);
    EXPECT_FALSE(options.hearBroadcasts);
}

TEST(SimOptionsTest, EveryOptionIsRead) {
    SimOptions options;
    std::string error;
    // --count=3 exercises the joined form. Port 0 is accepted and kept as 0.
    ASSERT_TRUE(ParseSimOptions({"--listen",
                                 "127.0.0.5:0",
                                 "--count=3",
                                 "--password",
                                 "abc",
                                 "--model",
                                 "OstrelCX1 Lab",
                                 "--firmware",
                                 "4.1.0.2",
                                 "--loader",
                                 "1.0.0.3",
                                 "--next-firmware",
                                 "4.1.0.3",
                                 "--next-loader",
                                 "1.0.0.4",
                                 "--restart-ms",
                                 "250",
                                 "--loss",
                                 "0.2",
                                 "--duplicate",
                                 "0.05",
                                 "--seed",
                                 "42",
                                 "--state",
                                 "s.json",
                                 "--allow-lan",
                                 "--hear-broadcasts"},
                                options, error))
        << error;
    EXPECT_EQ(options.listenAddress, "127.0.0.5");
    EXPECT_EQ(options.listenPort, 0);
    EXPECT_EQ(options.count, 3);
    EXPECT_EQ(options.password, "abc");
    EXPECT_EQ(options.model, "OstrelCX1 Lab");
    EXPECT_EQ(options.firmware, "4.1.0.2");
    EXPECT_EQ(options.loader, "1.0.0.3");
    EXPECT_EQ(options.nextFirmware, "4.1.0.3");
    EXPECT_EQ(options.nextLoader, "1.0.0.4");
    EXPECT_EQ(options.restartMs, 250u);
    EXPECT_DOUBLE_EQ(options.loss, 0.2);
    EXPECT_DOUBLE_EQ(options.duplicate, 0.05);
    EXPECT_EQ(options.seed, 42u);
    EXPECT_EQ(options.stateFile, "s.json");
    EXPECT_TRUE(options.allowLan);
    EXPECT_TRUE(options.hearBroadcasts);
}

TEST(SimOptionsTest, BadOptionsAreRefused) {
    // Each entry must be refused with a non-empty error. The list covers an unknown option, a
    // missing value or port, a port above 65535, a two-part version, --loss or --duplicate outside
    // 0 to 1, a seed outside 32 bits, and a negative restart time. It also covers a --fill without
    // "=", with a length of 65536 or on a field it does not take, and an --ignore-field name it
    // does not take, including a lower-case spelling of a field that --fill accepts.
    const std::vector<std::vector<std::string>> bad = {
        {"--what"},
        {"--count"},
        {"--count", "0"},
        {"--count", "x"},
        {"--listen", "host"},
        {"--listen", "127.0.0.1:70000"},
        {"--firmware", "5.2"},
        {"--loss", "1.5"},
        {"--loss", "-0.1"},
        {"--duplicate", "2"},
        {"--seed", "-1"},
        {"--seed", "4294967296"},
        {"--restart-ms", "-1"},
        {"--fill", "TargetDNSName"},
        {"--fill", "TargetDNSName=65536"},
        {"--fill", "BoardIP=10"},
        {"--fill", "Nothing=10"},
        {"--ignore-field", "SerialNumber"},
        {"--ignore-field", "targetdnsname"},
    };
    for (const auto& args : bad) {
        SimOptions options;
        std::string error;
        EXPECT_FALSE(ParseSimOptions(args, options, error)) << args[0];
        EXPECT_FALSE(error.empty());
    }
}

// Long texts and ignored fields, for records and answers up to one datagram
// and appliances that do not take a field.
TEST(SimOptionsTest, FillAndIgnoreFieldChangeTheSettings) {
    SimOptions options;
    std::string error;
    ASSERT_TRUE(ParseSimOptions(
        {"--fill", "TargetDNSName=65000", "--fill=ProxyHost=3", "--fill", "LoaderVersion=30",
         "--ignore-field", "UniqueName", "--ignore-field=BoardIP",
         "--unreachable-after-address-change"},
        options, error))
        << error;
    // A --fill of N gives the field N characters: 65000 matches FillText(65000), 3 gives abc, and
    // 30 runs through the alphabet and starts again after z. HasProxy is 1 afterwards, and the two
    // ignored fields end up as tags {3, 9}.
    ApplianceSettings settings = StandardSettings("127.0.0.1");
    ApplyFieldOptions(options, settings);
    EXPECT_EQ(settings.record.TargetDNSName, FillText(65000));
    EXPECT_EQ(settings.record.ProxyHost, "abc");
    EXPECT_EQ(settings.record.HasProxy, 1);
    EXPECT_EQ(settings.identity.LoaderVersion, "abcdefghijklmnopqrstuvwxyzabcd");
    EXPECT_EQ(settings.ignoredConfigTags, (std::set<uint16_t>{3, 9}));
    EXPECT_EQ(settings.addressChangeReach, AddressChangeReach::StaysAtOldAddress);
}

TEST(SimOptionsTest, AppliancesTakeConsecutiveLoopbackAddresses) {
    SimOptions options;
    options.count = 3;
    std::vector<std::string> addresses;
    std::string error;
    ASSERT_TRUE(SimAddresses(options, addresses, error));
    EXPECT_EQ(addresses, (std::vector<std::string>{"127.0.0.1", "127.0.0.2", "127.0.0.3"}));
}

TEST(SimOptionsTest, AThousandAppliancesSkipAddressesEndingInZeroOr255) {
    SimOptions options;
    std::string error;
    ASSERT_TRUE(ParseSimOptions({"--count", "1000"}, options, error)) << error;
    std::vector<std::string> addresses;
    ASSERT_TRUE(SimAddresses(options, addresses, error)) << error;
    ASSERT_EQ(addresses.size(), 1000u);
    // Each third octet supplies 254 addresses, .1 to .254. Index 253 is the last address in
    // 127.0.0 and index 254 the first in 127.0.1. Since 1000 = 3 * 254 + 238, the last address is
    // 127.0.3.238.
    EXPECT_EQ(addresses[253], "127.0.0.254");
    EXPECT_EQ(addresses[254], "127.0.1.1");
    EXPECT_EQ(addresses[507], "127.0.1.254");
    EXPECT_EQ(addresses[508], "127.0.2.1");
    EXPECT_EQ(addresses.back(), "127.0.3.238");
    for (const auto& address : addresses) {
        const std::string last = address.substr(address.rfind('.') + 1);
        EXPECT_NE(last, "0") << address;
        EXPECT_NE(last, "255") << address;
    }
    // The first is the listen address as given.
    options.listenAddress = "127.0.0.254";
    options.count = 3;
    ASSERT_TRUE(SimAddresses(options, addresses, error)) << error;
    EXPECT_EQ(addresses, (std::vector<std::string>{"127.0.0.254", "127.0.1.1", "127.0.1.2"}));
}

TEST(SimOptionsTest, TheCountIsOneToAThousand) {
    // Zero, counts above 1000, negative counts and an empty value are all refused.
    for (const char* count : {"0", "1001", "5000", "-1", ""}) {
        SimOptions options;
        std::string error;
        EXPECT_FALSE(ParseSimOptions({"--count", count}, options, error)) << count;
        EXPECT_FALSE(error.empty()) << count;
    }
    SimOptions options;
    std::string error;
    EXPECT_TRUE(ParseSimOptions({"--count", "1"}, options, error)) << error;
    EXPECT_EQ(options.count, 1);
}

TEST(SimOptionsTest, AddressesOutsideLoopbackNeedAllowLan) {
    std::vector<std::string> addresses;
    std::string error;
    // Each of these addresses needs --allow-lan, the all-zero address included.
    for (const char* address : {"192.168.1.20", "0.0.0.0", "10.0.0.1"}) {
        SimOptions options;
        options.listenAddress = address;
        EXPECT_FALSE(SimAddresses(options, addresses, error)) << address;
        options.allowLan = true;
        EXPECT_TRUE(SimAddresses(options, addresses, error)) << address;
    }
    // The top address of 127/8 with a count of two is refused.
    SimOptions edge;
    edge.listenAddress = "127.255.255.255";
    edge.count = 2;
    EXPECT_FALSE(SimAddresses(edge, addresses, error));
}

TEST(SimOptionsTest, TheHelpNamesEveryOption) {
    std::string help = SimHelpText();
    for (const char* option :
         {"--listen",        "--count",        "--password",
          "--model",         "--firmware",     "--loader",
          "--next-firmware", "--next-loader",  "--restart-ms",
          "--loss",          "--duplicate",    "--seed",
          "--state",         "--allow-lan",    "--hear-broadcasts",
          "--fill",          "--ignore-field", "--unreachable-after-address-change",
          "--help",          "listening on"}) {
        // The help text must also contain "listening on", the line the process tests parse.
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
}

}  // namespace
}  // namespace ostrel::sim
