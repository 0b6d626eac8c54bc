#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "app/ApplianceProbe.h"

namespace ostrel::app {

// Probes of appliances asked for by many callers at once (scrapes of an
// exporter). A probe of a target that is already being probed is not made
// again: the caller waits for the running probe's reading. At most `limit`
// probes run at once; a probe that finds no free place within the wait is
// not made. Every caller has its reading within the wait: when the probe
// has not ended by then, the caller is answered "down" and the probe ends on
// its own (its reading then serves whoever asks for it meanwhile).
class SharedProbes {
  public:
    using ProbeFunction = std::function<ProbeReading(const std::string& target)>;

    SharedProbes(ProbeFunction probe, size_t limit, std::chrono::milliseconds wait);
    // Waits for the probes still running.
    ~SharedProbes();
    SharedProbes(const SharedProbes&) = delete;
    SharedProbes& operator=(const SharedProbes&) = delete;

    ProbeReading Probe(const std::string& target);
    // A target refused before any probe (counted for the exporter's own
    // metrics).
    void CountRefused();

    struct Counters {
        uint64_t Scrapes = 0;   // readings asked for
        uint64_t Probes = 0;    // probes made
        uint64_t Shared = 0;    // readings taken from a probe already running
        uint64_t Down = 0;      // probes that found the appliance down
        uint64_t TimedOut = 0;  // readings answered "down" because the wait ran out
        uint64_t Refused = 0;   // targets refused
        uint64_t InFlight = 0;  // probes running now
    };
    Counters Read() const;

  private:
    struct Running {
        std::shared_future<ProbeReading> reading;
    };
    // Runs on a thread of its own: waits for a free place, probes, hands
    // the reading to every waiting caller.
    void Work(const std::string& target, std::promise<ProbeReading> promise);
    static ProbeReading Down(const std::string& why);

    ProbeFunction probe_;
    size_t limit_;
    std::chrono::milliseconds wait_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, Running> running_;
    size_t workers_ = 0;  // threads still working, probing or waiting for a place
    size_t probing_ = 0;
    Counters counters_;
};

// The exporter's own metrics (ostrel_exporter_...), in the exposition format.
std::string ExporterMetricsText(const SharedProbes::Counters& counters);

}  // namespace ostrel::app
