/*
 * Coalesces probes of the same target among concurrent callers. Probe shares the future already
 * registered for the target in running_, or registers one and starts a detached Work thread. Work
 * waits for one of limit_ places, probes, then removes the target, fulfils the future and lowers
 * workers_, which the destructor waits to reach zero. All shared state is kept under mutex_.
 */
#include "app/SharedProbes.h"

#include <exception>
#include <thread>

#include "app/PrometheusText.h"

namespace ostrel::app {

SharedProbes::SharedProbes(ProbeFunction probe, size_t limit, std::chrono::milliseconds wait)
    : probe_(std::move(probe)), limit_(limit == 0 ? 1 : limit), wait_(wait) {}

SharedProbes::~SharedProbes() {
    std::unique_lock lock(mutex_);
    // Blocks until every detached Work thread has handed over its reading, since each still uses
    // mutex_, counters_ and changed_.
    changed_.wait(lock, [&] { return workers_ == 0; });
}

ProbeReading SharedProbes::Down(const std::string& why) {
    ProbeReading reading;
    reading.Failure = why;
    return reading;
}

ProbeReading SharedProbes::Probe(const std::string& target) {
    std::shared_future<ProbeReading> reading;
    const auto start = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(mutex_);
        ++counters_.Scrapes;
        // A target already in running_ is joined, not probed again; the entry stays until its Work
        // ends, so every caller for it until then shares the one reading.
        if (const auto found = running_.find(target); found != running_.end()) {
            ++counters_.Shared;
            reading = found->second.reading;
        } else {
            std::promise<ProbeReading> promise;
            reading = promise.get_future().share();
            running_[target] = Running{reading};
            ++workers_;
            std::thread(&SharedProbes::Work, this, target, std::move(promise)).detach();
        }
    }
    // Each caller waits wait_ from its own arrival, so one that joins a running probe late may
    // still get its reading after the first caller has timed out.
    if (reading.wait_for(wait_) == std::future_status::ready) {
        return reading.get();
    }
    std::lock_guard lock(mutex_);
    ++counters_.TimedOut;
    ProbeReading late = Down("no reading within the probe timeout");
    late.DurationMs = static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                std::chrono::steady_clock::now() - start)
                                                .count());
    return late;
}

void SharedProbes::Work(const std::string& target, std::promise<ProbeReading> promise) {
    bool placed = false;
    {
        std::unique_lock lock(mutex_);
        // With limit_ 2 and three targets asked at once, the third worker waits here until another
        // probe ends and notifies, or for at most wait_.
        placed = changed_.wait_for(lock, wait_, [&] { return probing_ < limit_; });
        if (placed) {
            ++probing_;
            ++counters_.Probes;
        }
    }
    // A worker that found no place still fulfils the future with this reading, and counts in
    // neither Probes nor Down.
    ProbeReading reading = Down("too many probes at once");
    if (placed) {
        try {
            reading = probe_(target);
        } catch (const std::exception& e) {
            // A throwing probe becomes a down reading, so the future is still fulfilled.
            reading = Down(std::string("the probe failed: ") + e.what());
        }
    }
    {
        std::lock_guard lock(mutex_);
        if (placed) {
            --probing_;
            if (!reading.Up) {
                ++counters_.Down;
            }
        }
        // Erasing before set_value means the next Probe for this target starts a fresh probe
        // rather than reusing this reading.
        running_.erase(target);
        // The reading is handed over before the worker counts as gone, so
        // that the destructor never returns under a caller still waiting;
        // and the others are told while the lock is held, because once it is
        // released the destructor may end this object.
        promise.set_value(reading);
        --workers_;
        changed_.notify_all();
    }
}

void SharedProbes::CountRefused() {
    std::lock_guard lock(mutex_);
    ++counters_.Refused;
}

SharedProbes::Counters SharedProbes::Read() const {
    std::lock_guard lock(mutex_);
    Counters counters = counters_;
    // InFlight is filled from probing_ at read time; counters_ never keeps it.
    counters.InFlight = probing_;
    return counters;
}

std::string ExporterMetricsText(const SharedProbes::Counters& c) {
    PrometheusText text;
    const auto count = [](uint64_t value) { return static_cast<int64_t>(value); };
    text.Add("ostrel_exporter_scrapes_total", "counter", "Probe requests answered.",
             count(c.Scrapes));
    text.Add("ostrel_exporter_probes_total", "counter", "Probes made.", count(c.Probes));
    text.Add("ostrel_exporter_shared_probes_total", "counter",
             "Probe requests answered by a probe already running.", count(c.Shared));
    text.Add("ostrel_exporter_probes_down_total", "counter",
             "Probes that found the appliance down.", count(c.Down));
    text.Add("ostrel_exporter_probe_timeouts_total", "counter",
             "Probe requests answered down because the probe timeout ran out.", count(c.TimedOut));
    text.Add("ostrel_exporter_refused_targets_total", "counter",
             "Probe requests refused for their target.", count(c.Refused));
    text.Add("ostrel_exporter_probes_in_flight", "gauge", "Probes running now.", count(c.InFlight));
    return text.Text();
}

}  // namespace ostrel::app
