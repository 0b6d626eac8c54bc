/*
 * Checks that StatusTrend turns each appended status reading into one point per series, keyed by
 * the reading's number, and keeps a window of the latest readings for one appliance address at a
 * time. Each test appends readings made by Reading to a trend. It then copies a series out with
 * Points and compares it with literal (index, value) pairs.
 */
#include "app/StatusTrend.h"
#include "support/StatusResults.h"

#include <gtest/gtest.h>

#include <vector>

namespace ostrel::app {
namespace {

using Point = StatusTrend::Point;

// Speeds are given in bits per second and come back divided by 1000: 2000000 becomes 2000 and
// 500000 becomes 500. The line rates 8000 and 1000 come back unchanged.
DeviceStatusRecord Reading(int32_t roundTrip, int32_t download = 2000000,
                           int32_t downloadLine = 8000, int32_t upload = 500000,
                           int32_t uploadLine = 1000) {
    return testsupport::StatusResults(0, roundTrip, download, downloadLine, upload, uploadLine);
}

// Copies the series into a vector, so that EXPECT_EQ can compare it with a vector literal whatever
// container Points returns.
std::vector<Point> Points(const StatusTrend& trend, StatusTrend::Series series) {
    const auto& points = trend.Points(series);
    return {points.begin(), points.end()};
}

TEST(StatusTrend, EachReadingAddsAPointToEverySeriesInKilobitsPerSecond) {
    StatusTrend trend;
    trend.Append("192.168.1.50", Reading(25));
    trend.Append("192.168.1.50", Reading(30, 3000000, 8000, 750000, 1000));
    EXPECT_EQ(trend.Readings(), 2u);
    EXPECT_EQ(Points(trend, StatusTrend::ROUND_TRIP), (std::vector<Point>{{0, 25}, {1, 30}}));
    EXPECT_EQ(Points(trend, StatusTrend::DOWNLOAD), (std::vector<Point>{{0, 2000}, {1, 3000}}));
    EXPECT_EQ(Points(trend, StatusTrend::DOWNLOAD_LINE),
              (std::vector<Point>{{0, 8000}, {1, 8000}}));
    EXPECT_EQ(Points(trend, StatusTrend::UPLOAD), (std::vector<Point>{{0, 500}, {1, 750}}));
    EXPECT_EQ(Points(trend, StatusTrend::UPLOAD_LINE), (std::vector<Point>{{0, 1000}, {1, 1000}}));
}

TEST(StatusTrend, ANegativeRoundTripTimeLeavesAGapOnlyInItsSeries) {
    StatusTrend trend;
    trend.Append("192.168.1.50", Reading(25));
    // A round trip of -1 gives no round-trip point. Index 1 is skipped rather than reused, so x
    // stays the reading number, and DOWNLOAD still gets all three points.
    trend.Append("192.168.1.50", Reading(-1));
    trend.Append("192.168.1.50", Reading(40));
    EXPECT_EQ(Points(trend, StatusTrend::ROUND_TRIP), (std::vector<Point>{{0, 25}, {2, 40}}));
    EXPECT_EQ(trend.Points(StatusTrend::DOWNLOAD).size(), 3u);
}

TEST(StatusTrend, KeepsOnlyTheLastReadingsOfItsLength) {
    // With a length of 3, five readings leave indices 2 to 4. Readings still counts all five, so
    // indices go on counting from the first reading of the history.
    StatusTrend trend(3);
    for (int32_t rtt = 10; rtt <= 50; rtt += 10) {
        trend.Append("192.168.1.50", Reading(rtt));
    }
    EXPECT_EQ(trend.Readings(), 5u);
    EXPECT_EQ(Points(trend, StatusTrend::ROUND_TRIP),
              (std::vector<Point>{{2, 30}, {3, 40}, {4, 50}}));
    // A gap that slides out of the window takes nothing else with it.
    trend.Append("192.168.1.50", Reading(-1));
    // The sixth reading (index 5) has no round-trip point, and reading 2 has left the window. That
    // leaves only {3,40} and {4,50}, while UPLOAD keeps three points.
    EXPECT_EQ(Points(trend, StatusTrend::ROUND_TRIP), (std::vector<Point>{{3, 40}, {4, 50}}));
    EXPECT_EQ(trend.Points(StatusTrend::UPLOAD).size(), 3u);
}

TEST(StatusTrend, AnotherApplianceStartsANewHistory) {
    StatusTrend trend;
    trend.Append("192.168.1.50", Reading(25));
    trend.Append("192.168.1.50", Reading(26));
    // A reading from a different address resets the history. Readings drops to 1 and the new
    // reading takes index 0.
    trend.Append("192.168.1.51", Reading(90));
    EXPECT_EQ(trend.Readings(), 1u);
    EXPECT_EQ(Points(trend, StatusTrend::ROUND_TRIP), (std::vector<Point>{{0, 90}}));
}

}  // namespace
}  // namespace ostrel::app
