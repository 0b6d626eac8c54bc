// The exporter's HTTP side over real loopback sockets: metrics of a
// simulated appliance on UDP, refused targets, an appliance that does not
// answer, and scrapes that share one probe.
#include <gmock/gmock.h>
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "CliFixture.h"
#include "app/ApplianceProbe.h"
#include "cli/ExporterServer.h"
#include "link/Frame.h"
#include "link/NetSocket.h"
#include "link/ZelkManager.h"
#include "platform/ScriptedPrompter.h"
#include "sim/UdpApplianceServer.h"

namespace ostrel::cli {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Serves `probes` on a free loopback port until destroyed.
class RunningExporter {
  public:
    RunningExporter(app::SharedProbes& probes, const std::vector<std::string>& allowed)
        : server_(probes, Networks(allowed), {{"lo", 0x7F000001, 0xFF000000, true, true}}) {
        std::string error;
        EXPECT_TRUE(server_.Bind("127.0.0.1", 0, error)) << error;
        thread_ = std::thread([this] { server_.Serve(); });
    }
    // Stop comes first because the thread only ends once Serve returns; joining first would wait
    // forever.
    ~RunningExporter() {
        server_.Stop();
        thread_.join();
    }
    // Retries a failed request up to 200 times 10 ms, about 2 s, then returns one last attempt as
    // it is, failed or not; the 30 s read timeout leaves room for a slow probe.
    httplib::Result Get(const std::string& path) {
        httplib::Client client("127.0.0.1", server_.BoundPort());
        client.set_read_timeout(std::chrono::seconds(30));
        // The listening socket may not be accepting yet.
        for (int i = 0; i < 200; ++i) {
            if (auto result = client.Get(path)) {
                return result;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return client.Get(path);
    }

  private:
    // Parses each allowed text; a bad one fails the test but still adds a default network, so the
    // server is built either way.
    static std::vector<app::Ipv4Network> Networks(const std::vector<std::string>& texts) {
        std::vector<app::Ipv4Network> networks;
        for (const auto& text : texts) {
            app::Ipv4Network network;
            std::string error;
            EXPECT_TRUE(app::ParseIpv4Network(text, network, error)) << error;
            networks.push_back(network);
        }
        return networks;
    }
    ExporterServer server_;
    std::thread thread_;
};

class ExporterServerTest : public ::testing::Test {
  protected:
    ExporterServerTest() {
        sim::Appliance& appliance =
            appliances.Add("127.0.0.1", 0, sim::StandardSettings("127.0.0.1"));
        DeviceStatusRecord status;
        status.TestsCompleted = 17;
        status.RoundTripTime = 8;
        status.DownloadLineSpeed = 1000;
        appliance.SetStatus(status);
        // The simulator's bound port as text, which each probe dials.
        port = std::to_string(appliances.Port(0));
        simulator = std::thread([this] { appliances.Run([this] { return stop.load(); }, 20); });
    }
    ~ExporterServerTest() override {
        stop = true;
        simulator.join();
    }

    // Real probes over UDP, counted.
    app::SharedProbes::ProbeFunction RealProbe() {
        // Each call counts itself and builds its own sockets, clock, prompter and link, so
        // parallel probes share only the atomic counter.
        return [this](const std::string& target) {
            ++probesMade;
            SocketTransportFactory sockets;
            SteadyClock clock;
            ScriptedPrompter prompter;
            CZelkManager link(sockets, clock, prompter);
            return app::ProbeAppliance(link, clock, {target, port, "", 1200});
        };
    }

    sim::UdpApplianceServer appliances;
    std::string port;
    std::atomic<bool> stop{false};
    std::thread simulator;
    // Atomic because probes run on the server's threads while the test reads it.
    std::atomic<int> probesMade{0};
};

TEST_F(ExporterServerTest, AnswersTheAppliancesStatusAsMetrics) {
    app::SharedProbes probes(RealProbe(), 8, std::chrono::seconds(10));
    RunningExporter exporter(probes, {"127.0.0.0/8"});
    auto result = exporter.Get("/probe?target=127.0.0.1");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->get_header_value("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
    // The metric lines are found between newlines, so a name that is only a prefix of another
    // cannot match.
    EXPECT_THAT(result->body, HasSubstr("\nostrel_up 1\n"));
    EXPECT_THAT(result->body, HasSubstr("\nostrel_runtime_seconds "));
    EXPECT_THAT(result->body, HasSubstr("\nostrel_tests_completed_total 17\n"));
    // Units are converted: RoundTripTime 8 becomes 0.008 seconds and DownloadLineSpeed 1000
    // becomes 1000000 bits per second.
    EXPECT_THAT(result->body, HasSubstr("\nostrel_round_trip_time_seconds 0.008\n"));
    EXPECT_THAT(result->body, HasSubstr("\nostrel_download_line_bits_per_second 1000000\n"));
    // A scrape asks for the status once.
    EXPECT_EQ(appliances.At(0).RequestCount(CMD_GET_STATUS), 1);

    // /metrics reports the exporter's own counters; one probe has run so far.
    auto own = exporter.Get("/metrics");
    ASSERT_TRUE(own);
    EXPECT_THAT(own->body, HasSubstr("\nostrel_exporter_probes_total 1\n"));
}

TEST_F(ExporterServerTest, RefusedTargetsSendNothing) {
    app::SharedProbes probes(RealProbe(), 8, std::chrono::seconds(10));
    RunningExporter exporter(probes, {"127.0.0.1/32"});
    struct Refusal {
        const char* path;
        int status;
    };
    // Outside the network or broadcast gets 403, a host name or missing target 400, an unknown
    // path 404; none of them produces metrics.
    for (const Refusal& refusal :
         {Refusal{"/probe?target=127.0.0.2", 403}, Refusal{"/probe?target=255.255.255.255", 403},
          Refusal{"/probe?target=localhost", 400}, Refusal{"/probe", 400},
          Refusal{"/nothing", 404}}) {
        auto result = exporter.Get(refusal.path);
        ASSERT_TRUE(result) << refusal.path;
        EXPECT_EQ(result->status, refusal.status) << refusal.path;
        EXPECT_THAT(result->body, Not(HasSubstr("ostrel_up"))) << refusal.path;
    }
    EXPECT_EQ(probesMade, 0);
    EXPECT_EQ(appliances.At(0).RequestCount(CMD_LOGIN), 0);
    // Four refusals are counted, those of the four /probe requests; the 404 for /nothing is not.
    EXPECT_THAT(exporter.Get("/metrics")->body,
                HasSubstr("\nostrel_exporter_refused_targets_total 4\n"));
}

TEST_F(ExporterServerTest, AnApplianceThatDoesNotAnswerIsDown) {
    app::SharedProbes probes(RealProbe(), 8, std::chrono::seconds(10));
    RunningExporter exporter(probes, {"127.0.0.0/8"});
    // Nothing answers at .3, yet the scrape succeeds with 200: the outage shows as ostrel_up 0 and
    // the info metric is left out.
    auto result = exporter.Get("/probe?target=127.0.0.3");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_THAT(result->body, HasSubstr("\nostrel_up 0\n"));
    EXPECT_THAT(result->body, Not(HasSubstr("ostrel_info")));
}

TEST_F(ExporterServerTest, OverlappingScrapesOfOneTargetMakeOneProbe) {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    app::SharedProbes probes(
        [&](const std::string& target) {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return released; });
            return RealProbe()(target);
        },
        8, std::chrono::seconds(30));
    RunningExporter exporter(probes, {"127.0.0.0/8"});
    std::string first;
    std::string second;
    std::thread a([&] {
        if (auto result = exporter.Get("/probe?target=127.0.0.1")) {
            first = result->body;
        }
    });
    std::thread b([&] {
        if (auto result = exporter.Get("/probe?target=127.0.0.1")) {
            second = result->body;
        }
    });
    // Releases only after SharedProbes has counted both scrapes; releasing earlier could let the
    // first probe end before the second scrape arrived, and that one would start a probe of its
    // own.
    while (probes.Read().Scrapes < 2) {
        std::this_thread::yield();
    }
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    a.join();
    b.join();
    EXPECT_THAT(first, HasSubstr("\nostrel_up 1\n"));
    EXPECT_EQ(first, second);
    // Both scrapes got the body of one probe that logged in once.
    EXPECT_EQ(probesMade, 1);
    EXPECT_EQ(appliances.At(0).RequestCount(CMD_LOGIN), 1);
}

TEST(ListenAddressTest, ParsesAddressAndPort) {
    std::string address;
    // Starts at 1 so that reading 0 afterwards shows the parser wrote the port.
    uint16_t port = 1;
    std::string error;
    ASSERT_TRUE(ParseListenAddress("127.0.0.1:0", address, port, error));
    EXPECT_EQ(address, "127.0.0.1");
    EXPECT_EQ(port, 0);
    // Refused in turn: no port, a host name, a port above 65535, an empty port, an empty address,
    // a port with a non-digit and an octet with a leading zero.
    for (const char* bad : {"127.0.0.1", "localhost:9877", "127.0.0.1:65536", "127.0.0.1:", ":9877",
                            "127.0.0.1:9x", "0127.0.0.1:80"}) {
        EXPECT_FALSE(ParseListenAddress(bad, address, port, error)) << bad;
    }
}

}  // namespace
}  // namespace ostrel::cli

namespace ostrel::clitest {
namespace {

// Name becomes the test's name, args follow "exporter" on the command line, and error is a part of
// the message expected.
struct BadExporterOptions {
    const char* name;
    std::vector<std::string> args;
    const char* error;
};

class ExporterOptionsTest : public CliTest,
                            public ::testing::WithParamInterface<BadExporterOptions> {};

TEST_P(ExporterOptionsTest, AreRefusedBeforeListening) {
    // --json makes the refusal the last line of output, where the error is looked for.
    std::vector<std::string> args = {"--json", "exporter"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    EXPECT_EQ(Run(args), 2);
    EXPECT_THAT(LastLine(), ::testing::HasSubstr(GetParam().error));
    // Nothing is sent, so the options are refused before anything listens or probes.
    EXPECT_TRUE(Sent().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Exporter, ExporterOptionsTest,
    ::testing::Values(
        BadExporterOptions{
            "HostNameToListenOn", {"--listen", "localhost:9877"}, "is not a listening address"},
        BadExporterOptions{"NetworkWithoutPrefix",
                           {"--allow", "10.0.0.0/"},
                           "--allow: '10.0.0.0/' is not an IPv4 network"},
        BadExporterOptions{"NoProbesAtAll", {"--max-probes", "0"}, "--max-probes needs"},
        BadExporterOptions{"EndlessTimeout", {"--timeout", "1000"}, "--timeout needs"}),
    [](const ::testing::TestParamInfo<BadExporterOptions>& info) { return info.param.name; });

}  // namespace
}  // namespace ostrel::clitest
