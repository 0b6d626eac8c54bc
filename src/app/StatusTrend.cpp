// The history of status figures behind the trend charts.
#include "app/StatusTrend.h"

namespace ostrel::app {

StatusTrend::StatusTrend(size_t length) : length_(length == 0 ? 1 : length) {}

void StatusTrend::Clear() {
    readings_ = 0;
    address_.clear();
    for (auto& series : points_) {
        series.clear();
    }
}

void StatusTrend::Append(const std::string& address, const DeviceStatusRecord& status) {
    if (address != address_) {
        Clear();
        address_ = address;
    }
    // Measured speeds come in bit/s, line speeds in kbit/s: all are charted
    // in kbit/s so that a speed and its line speed compare.
    const double figures[SERIES_COUNT] = {
        static_cast<double>(status.RoundTripTime),     status.DownloadSpeed / 1000.0,
        static_cast<double>(status.DownloadLineSpeed), status.UploadSpeed / 1000.0,
        static_cast<double>(status.UploadLineSpeed),
    };
    const uint64_t reading = readings_++;
    for (int s = 0; s < SERIES_COUNT; ++s) {
        auto& series = points_[static_cast<size_t>(s)];
        if (figures[s] >= 0) {
            series.push_back({reading, figures[s]});
        }
        while (!series.empty() && series.front().Reading + length_ <= reading) {
            series.pop_front();
        }
    }
}

const char* StatusTrend::Title(Series series) {
    switch (series) {
        case ROUND_TRIP:
            return "RTT (ms)";
        case DOWNLOAD:
            return "Download Speed (kbit/s)";
        case DOWNLOAD_LINE:
            return "Download Line Speed (kbit/s)";
        case UPLOAD:
            return "Upload Speed (kbit/s)";
        case UPLOAD_LINE:
            return "Upload Line Speed (kbit/s)";
        case SERIES_COUNT:
            break;
    }
    return "";
}

}  // namespace ostrel::app
