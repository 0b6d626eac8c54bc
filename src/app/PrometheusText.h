#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/ApplianceProbe.h"

namespace ostrel::app {

// Builds text in the Prometheus exposition format (version 0.0.4): each
// family once with its HELP and TYPE lines, numbers written the same way in
// every locale, label values escaped.
class PrometheusText {
  public:
    using Labels = std::vector<std::pair<std::string, std::string>>;

    // A family of one sample; `type` is "gauge" or "counter".
    void Add(const std::string& name, const std::string& type, const std::string& help,
             double value, const Labels& labels = {});
    void Add(const std::string& name, const std::string& type, const std::string& help,
             int64_t value, const Labels& labels = {});
    const std::string& Text() const { return text_; }

  private:
    void Family(const std::string& name, const std::string& type, const std::string& help);
    void Sample(const std::string& name, const Labels& labels, const std::string& value);
    std::string text_;
};

// The metrics of one probe: ostrel_up and ostrel_probe_duration_seconds
// always; while it is up also the status figures and ostrel_info. The
// round-trip time is left out while the appliance reports a negative one
// (none measured); line speeds, reported in kbit/s, are given in bit/s.
std::string ProbeMetricsText(const ProbeReading& reading);

}  // namespace ostrel::app
