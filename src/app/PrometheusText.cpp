/*
 * Collects metrics text in a single string. Each Add writes its own HELP and TYPE lines followed
 * by one sample, so every call forms a family of one sample. ProbeMetricsText fills one
 * PrometheusText per probe: ostrel_up and the probe duration come first, and the status figures
 * and info labels follow only when the appliance answered.
 */
#include "app/PrometheusText.h"

#include <charconv>
#include <cmath>

namespace ostrel::app {

namespace {

// to_chars writes the shortest round-trip form, whatever the locale. NaN and the infinities are
// spelled the way the exposition format expects them.
std::string Number(double value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value > 0 ? "+Inf" : "-Inf";
    }
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Backslash, double quote and line feed are escaped in a label value.
std::string LabelValue(const std::string& value) {
    // Reserving the input's size covers the common case where nothing needs escaping.
    std::string escaped;
    escaped.reserve(value.size());
    for (const char c : value) {
        switch (c) {
            case '\\':
                escaped += "\\\\";
                break;
            case '"':
                escaped += "\\\"";
                break;
            case '\n':
                escaped += "\\n";
                break;
            default:
                // Every other byte, other control bytes included, is copied unchanged.
                escaped += c;
        }
    }
    return escaped;
}

constexpr double MS_PER_SECOND = 1000.0;
constexpr int64_t BITS_PER_KBIT = 1000;

}  // namespace

void PrometheusText::Family(const std::string& name, const std::string& type,
                            const std::string& help) {
    // The help text is written as it is given.
    text_ += "# HELP " + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

void PrometheusText::Sample(const std::string& name, const Labels& labels,
                            const std::string& value) {
    text_ += name;
    if (!labels.empty()) {
        text_ += '{';
        for (size_t i = 0; i < labels.size(); ++i) {
            // Labels keep the order they are given in. {{"model","A\"1"}} becomes
            // name{model="A\"1"} followed by the value.
            text_ +=
                (i == 0 ? "" : ",") + labels[i].first + "=\"" + LabelValue(labels[i].second) + "\"";
        }
        text_ += '}';
    }
    // No timestamp is written, so the time of the scrape applies.
    text_ += " " + value + "\n";
}

void PrometheusText::Add(const std::string& name, const std::string& type, const std::string& help,
                         double value, const Labels& labels) {
    Family(name, type, help);
    Sample(name, labels, Number(value));
}

void PrometheusText::Add(const std::string& name, const std::string& type, const std::string& help,
                         int64_t value, const Labels& labels) {
    Family(name, type, help);
    // Integers go through to_string, so counters print with no decimal point.
    Sample(name, labels, std::to_string(value));
}

std::string ProbeMetricsText(const ProbeReading& reading) {
    PrometheusText text;
    text.Add("ostrel_up", "gauge", "Whether the appliance answered the login and the status read.",
             int64_t{reading.Up ? 1 : 0});
    // A duration of 1250 ms becomes 1.25.
    text.Add("ostrel_probe_duration_seconds", "gauge", "How long the probe took.",
             reading.DurationMs / MS_PER_SECOND);
    // An appliance that did not answer still yields ostrel_up 0 and the duration.
    if (!reading.Up) {
        return text.Text();
    }
    const DeviceStatusRecord& s = reading.Status;
    text.Add("ostrel_runtime_seconds", "gauge", "Time since the appliance started.",
             int64_t{s.StatusRunTime});
    text.Add("ostrel_tests_completed_total", "counter", "Tests the appliance has completed.",
             int64_t{s.TestsCompleted});
    if (s.RoundTripTime >= 0) {
        text.Add("ostrel_round_trip_time_seconds", "gauge", "Round-trip time of the last test.",
                 s.RoundTripTime / MS_PER_SECOND);
    }
    text.Add("ostrel_download_bits_per_second", "gauge", "Download speed of the last test.",
             int64_t{s.DownloadSpeed});
    // The multiply happens in 64 bits: 100000 kbit/s becomes 100000000.
    text.Add("ostrel_download_line_bits_per_second", "gauge", "Download line speed.",
             int64_t{s.DownloadLineSpeed} * BITS_PER_KBIT);
    text.Add("ostrel_upload_bits_per_second", "gauge", "Upload speed of the last test.",
             int64_t{s.UploadSpeed});
    text.Add("ostrel_upload_line_bits_per_second", "gauge", "Upload line speed.",
             int64_t{s.UploadLineSpeed} * BITS_PER_KBIT);
    // The value is always 1; the information sits in the labels.
    text.Add("ostrel_info", "gauge", "The appliance's model and versions.", int64_t{1},
             {{"model", reading.Model},
              {"firmware", reading.Firmware},
              {"loader", reading.Loader},
              {"image", reading.Image}});
    return text.Text();
}

}  // namespace ostrel::app
