/*
 * Checks how a status record becomes display texts. FormatRunTime turns seconds into whole days,
 * hours and minutes. FormatStatusTexts prints counts as they are, the round trip in ms and speeds
 * in Kbps, leaving a text blank where nothing was measured.
 */
#include "link/StatusTexts.h"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>

#include "support/StatusResults.h"

namespace ostrel {

// Lets failure messages show every text of a StatusTexts, separated by bars.
void PrintTo(const StatusTexts& t, std::ostream* os) {
    *os << "{" << t.Version << "|" << t.RunTime << "|" << t.TestsCompleted << "|" << t.RoundTripTime
        << "|" << t.DownloadSpeed << "|" << t.DownloadLineSpeed << "|" << t.UploadSpeed << "|"
        << t.UploadLineSpeed << "}";
}

namespace {

struct RunTimeCase {
    const char* name;
    uint32_t seconds;
    const char* text;
};

class RunTimeTextTest : public ::testing::TestWithParam<RunTimeCase> {};

TEST_P(RunTimeTextTest, ShowsDaysHoursAndMinutes) {
    EXPECT_EQ(FormatRunTime(GetParam().seconds), GetParam().text);
}

// Zero gives empty text, but 59 gives all zeros because leftover seconds are dropped. 90061 =
// 86400 + 3600 + 61 gives one of each unit. 4294967295 s = 49710 × 86400 + 23295, which is 6 hours
// and 28 mins with 15 s dropped.
INSTANTIATE_TEST_SUITE_P(
    Seconds, RunTimeTextTest,
    ::testing::Values(RunTimeCase{"Zero", 0, ""},
                      RunTimeCase{"SecondsOnly", 59, "0 days, 0 hours, 0 mins"},
                      RunTimeCase{"ADayAnHourAMinute", 90061, "1 days, 1 hours, 1 mins"},
                      RunTimeCase{"Largest", 4294967295u, "49710 days, 6 hours, 28 mins"}),
    [](const auto& info) { return std::string(info.param.name); });

using ostrel::testsupport::StatusResults;

struct ResultsCase {
    const char* name;
    DeviceStatusRecord status;
    StatusTexts texts;
};

class ResultTextsTest : public ::testing::TestWithParam<ResultsCase> {};

TEST_P(ResultTextsTest, FormatsTheMeasuredValues) {
    EXPECT_EQ(FormatStatusTexts(GetParam().status), GetParam().texts);
}

// Measured speeds are divided by 1000 and rounded half up (1499 → 1, 1500 → 2, 499 → 0, INT_MAX →
// 2147484), while line speeds print as given. A speed of zero or less is blank, the round trip is
// blank only below zero, and the test count is always printed.
INSTANTIATE_TEST_SUITE_P(
    Records, ResultTextsTest,
    ::testing::Values(
        ResultsCase{"Typical", StatusResults(12, 35, 1499, 1500, 1500, 768),
                    StatusTexts{"", "", "12", "35ms", "1Kbps", "1500Kbps", "2Kbps", "768Kbps"}},
        ResultsCase{"NothingMeasured", StatusResults(0, -1, 0, 0, 0, 0),
                    StatusTexts{"", "", "0", "", "", "", "", ""}},
        ResultsCase{"ZeroRoundTripSpeedsRoundingToZero", StatusResults(3, 0, 499, 1, 500, 0),
                    StatusTexts{"", "", "3", "0ms", "0Kbps", "1Kbps", "1Kbps", ""}},
        ResultsCase{"NegativeValues", StatusResults(-2, INT_MIN, -1500, -1, INT_MIN, -7),
                    StatusTexts{"", "", "-2", "", "", "", "", ""}},
        ResultsCase{"LargestSpeeds",
                    StatusResults(INT_MAX, INT_MAX, INT_MAX, INT_MAX, 2147483000, INT_MAX),
                    StatusTexts{"", "", "2147483647", "2147483647ms", "2147484Kbps",
                                "2147483647Kbps", "2147483Kbps", "2147483647Kbps"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StatusTexts, VersionAndRunTimeComeFromTheRecord) {
    DeviceStatusRecord status;
    // Version is copied as it is, and the run time gets the same text as FormatRunTime gives.
    status.StatusVersion = "3.1.4";
    status.StatusRunTime = 90061;
    const StatusTexts texts = FormatStatusTexts(status);
    EXPECT_EQ(texts.Version, "3.1.4");
    EXPECT_EQ(texts.RunTime, "1 days, 1 hours, 1 mins");
}

}  // namespace
}  // namespace ostrel
