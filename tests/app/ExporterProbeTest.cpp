// The exporter's readers: a probe of one appliance on virtual time, its
// metrics text pinned literally, which targets may be probed, and probes
// shared between callers and limited in number.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/ApplianceProbe.h"
#include "app/ProbeTargets.h"
#include "app/PrometheusText.h"
#include "app/SharedProbes.h"
#include "link/Frame.h"
#include "platform/DottedDecimal.h"
#include "sim/VirtualAppliance.h"
#include "support/LinkWorld.h"
#include "support/TestAppliance.h"

namespace ostrel::app {
namespace {

using testsupport::APPLIANCE;

// Units as the metrics text shows them: RoundTripTime in ms (25 gives 0.025 s), line speeds in
// kbit/s (100000 gives 100000000 bit/s), speeds in bit/s.
DeviceStatusRecord SampleStatus() {
    DeviceStatusRecord status;
    status.StatusVersion = "V5.2.0.17";
    status.StatusLoaderVersion = "V1.3";
    status.StatusRunTime = 86400;
    status.TestsCompleted = 42;
    status.RoundTripTime = 25;
    status.DownloadSpeed = 94000000;
    status.DownloadLineSpeed = 100000;
    status.UploadSpeed = 41000000;
    status.UploadLineSpeed = 50000;
    return status;
}

class ApplianceProbeTest : public ::testing::Test, protected testsupport::LinkWorld {
  protected:
    // Holds the standard settings for APPLIANCE; tests add a password and a status on top.
    sim::VirtualAppliance appliance{network, APPLIANCE, sim::StandardSettings(APPLIANCE)};
};

TEST_F(ApplianceProbeTest, ReadsTheStatusAndTheVersionsOfTheLogin) {
    appliance->SetPassword("secret");
    appliance->SetStatus(SampleStatus());
    // The last field is the probe's timeout in ms, as GivesUpWithinTheTimeout checks against the
    // clock.
    const ProbeReading reading =
        ProbeAppliance(link, clock, {APPLIANCE, MANAGEMENT_PORT, "secret", 10000});
    // If the probe is not up, its failure text is printed alongside the assertion.
    ASSERT_TRUE(reading.Up) << reading.Failure;
    // The appliance reports its own versions and run time; the test figures
    // are those it was given.
    const DeviceStatusRecord expected = SampleStatus();
    EXPECT_EQ(reading.Status.TestsCompleted, expected.TestsCompleted);
    EXPECT_EQ(reading.Status.RoundTripTime, expected.RoundTripTime);
    EXPECT_EQ(reading.Status.DownloadSpeed, expected.DownloadSpeed);
    EXPECT_EQ(reading.Status.UploadLineSpeed, expected.UploadLineSpeed);
    // The firmware reported is the version string the status read returns.
    EXPECT_EQ(reading.Firmware, reading.Status.StatusVersion);
    EXPECT_FALSE(reading.Model.empty());
    EXPECT_FALSE(reading.Firmware.empty());
}

TEST_F(ApplianceProbeTest, GivesUpWithinTheTimeout) {
    const uint64_t start = clock.Now();
    // Nothing answers at this address, so the probe ends with the connect failure, within 10000 ms
    // of virtual time.
    const ProbeReading silent =
        ProbeAppliance(link, clock, {"192.168.1.77", MANAGEMENT_PORT, "", 10000});
    EXPECT_FALSE(silent.Up);
    EXPECT_EQ(silent.Failure, "Failed To Connect To Ostrel device");
    EXPECT_LE(clock.Now() - start, 10000u);
    // DurationMs is the virtual time the probe took, to the millisecond.
    EXPECT_EQ(silent.DurationMs, clock.Now() - start);

    appliance->SetPassword("secret");
    const ProbeReading refused =
        ProbeAppliance(link, clock, {APPLIANCE, MANAGEMENT_PORT, "wrong", 10000});
    // A wrong password ends the probe at the login, before any status is read.
    EXPECT_FALSE(refused.Up);
    EXPECT_EQ(refused.Failure, "Invalid password");
}

TEST(PrometheusTextTest, AnApplianceThatIsUp) {
    ProbeReading reading;
    reading.Up = true;
    reading.DurationMs = 12;
    reading.Model = "Ostrel 3000";
    reading.Firmware = "V5.2.0.17";
    reading.Loader = "V1.3";
    reading.Image = "Application";
    reading.Status = SampleStatus();
    // Pinned literally: DurationMs 12 becomes 0.012 s, run time stays 86400 s, and each line speed
    // in kbit/s is multiplied by 1000.
    EXPECT_EQ(ProbeMetricsText(reading),
              "# HELP ostrel_up Whether the appliance answered the login and the status read.\n"
              "# TYPE ostrel_up gauge\n"
              "ostrel_up 1\n"
              "# HELP ostrel_probe_duration_seconds How long the probe took.\n"
              "# TYPE ostrel_probe_duration_seconds gauge\n"
              "ostrel_probe_duration_seconds 0.012\n"
              "# HELP ostrel_runtime_seconds Time since the appliance started.\n"
              "# TYPE ostrel_runtime_seconds gauge\n"
              "ostrel_runtime_seconds 86400\n"
              "# HELP ostrel_tests_completed_total Tests the appliance has completed.\n"
              "# TYPE ostrel_tests_completed_total counter\n"
              "ostrel_tests_completed_total 42\n"
              "# HELP ostrel_round_trip_time_seconds Round-trip time of the last test.\n"
              "# TYPE ostrel_round_trip_time_seconds gauge\n"
              "ostrel_round_trip_time_seconds 0.025\n"
              "# HELP ostrel_download_bits_per_second Download speed of the last test.\n"
              "# TYPE ostrel_download_bits_per_second gauge\n"
              "ostrel_download_bits_per_second 94000000\n"
              "# HELP ostrel_download_line_bits_per_second Download line speed.\n"
              "# TYPE ostrel_download_line_bits_per_second gauge\n"
              "ostrel_download_line_bits_per_second 100000000\n"
              "# HELP ostrel_upload_bits_per_second Upload speed of the last test.\n"
              "# TYPE ostrel_upload_bits_per_second gauge\n"
              "ostrel_upload_bits_per_second 41000000\n"
              "# HELP ostrel_upload_line_bits_per_second Upload line speed.\n"
              "# TYPE ostrel_upload_line_bits_per_second gauge\n"
              "ostrel_upload_line_bits_per_second 50000000\n"
              "# HELP ostrel_info The appliance's model and versions.\n"
              "# TYPE ostrel_info gauge\n"
              "ostrel_info{model=\"Ostrel 3000\",firmware=\"V5.2.0.17\",loader=\"V1.3\","
              "image=\"Application\"} 1\n");
}

TEST(PrometheusTextTest, DownNoRoundTripAndHostileLabels) {
    ProbeReading down;
    down.DurationMs = 5000;
    // A down reading gives only ostrel_up and the duration; 5000 ms prints as "5", with no
    // trailing zeros.
    EXPECT_EQ(ProbeMetricsText(down),
              "# HELP ostrel_up Whether the appliance answered the login and the status read.\n"
              "# TYPE ostrel_up gauge\n"
              "ostrel_up 0\n"
              "# HELP ostrel_probe_duration_seconds How long the probe took.\n"
              "# TYPE ostrel_probe_duration_seconds gauge\n"
              "ostrel_probe_duration_seconds 5\n");

    ProbeReading up;
    up.Up = true;
    up.Status = SampleStatus();
    // A round-trip time of -1 leaves that metric out altogether.
    up.Status.RoundTripTime = -1;
    up.Status.UploadLineSpeed = INT32_MAX;  // kbit/s: beyond 32 bits once in bit/s
    up.Model = "a\"b\\c\nd";
    const std::string text = ProbeMetricsText(up);
    EXPECT_EQ(text.find("ostrel_round_trip_time_seconds"), std::string::npos);
    // 2147483647 × 1000 = 2147483647000, so the product must not be kept in 32 bits.
    EXPECT_NE(text.find("ostrel_upload_line_bits_per_second 2147483647000\n"), std::string::npos);
    EXPECT_NE(text.find("ostrel_info{model=\"a\\\"b\\\\c\\nd\","), std::string::npos);
}

struct TargetCase {
    const char* name;
    const char* target;
    bool allowed;
    // Whether the target is refused as a malformed request rather than just outside the allowed
    // networks.
    bool badRequest;
};

class ProbeTargetTest : public ::testing::TestWithParam<TargetCase> {};

TEST_P(ProbeTargetTest, OnlyOneApplianceWithinTheAllowedNetworks) {
    std::vector<NetworkInterface> interfaces = {
        {"lo", 0x7F000001, 0xFF000000, true, true},
        {"eth0", 0xC0A80A05, 0xFFFFFF00, true, false},  // 192.168.10.5/24
    };
    std::vector<Ipv4Network> allowed = LocalNetworks(interfaces);
    Ipv4Network lab;
    std::string error;
    ASSERT_TRUE(ParseIpv4Network("10.20.0.0/16", lab, error));
    allowed.push_back(lab);
    // The interfaces are passed as well as the allowed networks.
    const TargetCheck check = CheckProbeTarget(GetParam().target, allowed, interfaces);
    EXPECT_EQ(check.Allowed, GetParam().allowed) << check.Reason;
    EXPECT_EQ(check.BadRequest, GetParam().badRequest);
    // A reason is given exactly when the target is refused.
    EXPECT_EQ(check.Reason.empty(), GetParam().allowed);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, ProbeTargetTest,
    ::testing::Values(TargetCase{"Loopback", "127.0.0.1", true, false},
                      TargetCase{"LocalNetwork", "192.168.10.77", true, false},
                      TargetCase{"AllowedNetwork", "10.20.3.4", true, false},
                      TargetCase{"OutsideEveryNetwork", "10.21.0.1", false, false},
                      TargetCase{"PublicAddress", "8.8.8.8", false, false},
                      TargetCase{"LocalBroadcast", "192.168.10.255", false, false},
                      TargetCase{"AllowedNetworkBroadcast", "10.20.255.255", false, false},
                      TargetCase{"LimitedBroadcast", "255.255.255.255", false, false},
                      TargetCase{"Multicast", "224.0.0.1", false, false},
                      TargetCase{"ZeroNetwork", "0.0.0.0", false, false},
                      TargetCase{"HostName", "appliance.example", false, true},
                      TargetCase{"LeadingZero", "010.20.3.4", false, true},
                      TargetCase{"Empty", "", false, true}),
    [](const ::testing::TestParamInfo<TargetCase>& info) { return info.param.name; });

TEST(Ipv4NetworkTest, ParsesNetworksAndRefusesTheRest) {
    Ipv4Network network;
    std::string error;
    ASSERT_TRUE(ParseIpv4Network("10.1.2.3/8", network, error));
    EXPECT_EQ(network.Text(), "10.0.0.0/8");
    ASSERT_TRUE(ParseIpv4Network("10.1.2.3", network, error));
    EXPECT_EQ(network.Text(), "10.1.2.3/32");
    // An address given without a prefix is a /32, and its Broadcast() is 0.
    EXPECT_EQ(network.Broadcast(), 0u);
    ASSERT_TRUE(ParseIpv4Network("0.0.0.0/0", network, error));
    // /0 contains every address, including a public one.
    EXPECT_TRUE(network.Contains(0x08080808));
    for (const char* bad : {"10.0.0.0/33", "10.0.0.0/", "10.0.0/8", "10.0.0.0/08", "x/8",
                            "10.0.0.0/8/8", "10.0.0.0/-1"}) {
        EXPECT_FALSE(ParseIpv4Network(bad, network, error)) << bad;
        // Each error message quotes the rejected text.
        EXPECT_NE(error.find(bad), std::string::npos);
    }
}

// A probe that holds until released, counting how often it ran.
class HeldProbe {
  public:
    ProbeReading operator()(const std::string& target) {
        std::unique_lock lock(mutex_);
        // Counted and announced under the lock before blocking, so WaitUntilStarted sees the
        // start.
        ++started_;
        changed_.notify_all();
        // released_ is never reset, so once Release is called, later calls return at once.
        changed_.wait(lock, [&] { return released_; });
        ProbeReading reading;
        reading.Up = true;
        // The target comes back as the model, so a caller can tell which target's reading it got.
        reading.Model = target;
        return reading;
    }
    void WaitUntilStarted(int count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return started_ >= count; });
    }
    void Release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    int Started() {
        std::lock_guard lock(mutex_);
        return started_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int started_ = 0;
    bool released_ = false;
};

TEST(SharedProbesTest, CallersOfOneTargetShareOneProbe) {
    HeldProbe held;
    // A limit of 8 probes at once and a one-hour wait, so neither limit plays a part here.
    SharedProbes probes([&](const std::string& t) { return held(t); }, 8, std::chrono::hours(1));
    ProbeReading first;
    ProbeReading second;
    std::thread a([&] { first = probes.Probe("10.0.0.1"); });
    // The first probe must already be running, so that the second caller joins it instead of
    // starting another.
    held.WaitUntilStarted(1);
    std::thread b([&] { second = probes.Probe("10.0.0.1"); });
    // The second caller has joined the running probe before it is released.
    while (probes.Read().Shared == 0) {
        std::this_thread::yield();
    }
    held.Release();
    a.join();
    b.join();
    EXPECT_EQ(held.Started(), 1);
    EXPECT_TRUE(first.Up);
    EXPECT_EQ(second.Model, "10.0.0.1");
    const auto counters = probes.Read();
    // Two callers (Scrapes) were served by one probe (Probes), one of them as a shared caller
    // (Shared).
    EXPECT_EQ(counters.Scrapes, 2u);
    EXPECT_EQ(counters.Probes, 1u);
    EXPECT_EQ(counters.Shared, 1u);
    // Once it ended, the next caller gets a probe of its own.
    EXPECT_TRUE(probes.Probe("10.0.0.1").Up);
    EXPECT_EQ(held.Started(), 2);
}

TEST(SharedProbesTest, NoMoreThanTheLimitRunAtOnce) {
    HeldProbe held;
    // Limit 2: three callers, different targets, so none can share.
    SharedProbes probes([&](const std::string& t) { return held(t); }, 2, std::chrono::hours(1));
    std::vector<std::thread> callers;
    for (const char* target : {"10.0.0.1", "10.0.0.2", "10.0.0.3"}) {
        callers.emplace_back([&probes, target] { probes.Probe(target); });
    }
    held.WaitUntilStarted(2);
    // The third waits for a place while two run.
    EXPECT_EQ(probes.Read().InFlight, 2u);
    EXPECT_EQ(held.Started(), 2);
    held.Release();
    for (auto& caller : callers) {
        caller.join();
    }
    EXPECT_EQ(held.Started(), 3);
    EXPECT_EQ(probes.Read().Probes, 3u);
}

TEST(SharedProbesTest, ACallerIsAnsweredDownWhenTheWaitRunsOut) {
    HeldProbe held;
    ProbeReading reading;
    {
        // One place and a 1 ms wait: the held probe cannot finish in time, so the caller is
        // answered down and TimedOut counts it.
        SharedProbes probes([&](const std::string& t) { return held(t); }, 1,
                            std::chrono::milliseconds(1));
        reading = probes.Probe("10.0.0.1");
        EXPECT_EQ(probes.Read().TimedOut, 1u);
        const std::string own = ExporterMetricsText(probes.Read());
        // The exporter's own metrics text carries the timeout count.
        EXPECT_NE(own.find("ostrel_exporter_probe_timeouts_total 1\n"), std::string::npos);
        held.Release();  // the probe still running ends before the destructor returns
    }
    EXPECT_FALSE(reading.Up);
    // The timed-out caller gets a down reading with this failure text.
    EXPECT_EQ(reading.Failure, "no reading within the probe timeout");
}

}  // namespace
}  // namespace ostrel::app
