#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "link/DeviceRecords.h"

namespace ostrel::app {

// The figures of the status reads of one appliance, one reading per
// refresh, for trend charts: the round-trip time and the four speeds. Only
// the last `Length()` readings are kept. A reading without a figure (a
// negative round-trip time: none measured; a negative speed) leaves a gap in
// that series. A reading from another appliance starts a new history.
class StatusTrend {
  public:
    enum Series { ROUND_TRIP, DOWNLOAD, DOWNLOAD_LINE, UPLOAD, UPLOAD_LINE, SERIES_COUNT };
    static constexpr size_t DEFAULT_LENGTH = 120;  // two hours of minute refreshes

    struct Point {
        uint64_t Reading;  // number of the reading, counted from 0
        double Value;      // milliseconds for the round trip, kbit/s for speeds
        bool operator==(const Point&) const = default;
    };

    explicit StatusTrend(size_t length = DEFAULT_LENGTH);

    // Adds the figures of one status read of the appliance at `address`.
    void Append(const std::string& address, const DeviceStatusRecord& status);
    void Clear();

    const std::deque<Point>& Points(Series series) const { return points_.at(series); }
    // Readings appended since the history started (also those dropped).
    uint64_t Readings() const { return readings_; }
    size_t Length() const { return length_; }
    // The chart title of a series, with its unit ("RTT (ms)").
    static const char* Title(Series series);

  private:
    size_t length_;
    uint64_t readings_ = 0;
    std::string address_;
    std::array<std::deque<Point>, SERIES_COUNT> points_;
};

}  // namespace ostrel::app
