// Times as the history writes them and as operators type them.
#include <gtest/gtest.h>

#include "platform/UtcTime.h"

namespace ostrel {
namespace {

using std::chrono::seconds;

// Builds a time point from whole seconds after the epoch, the unit the cases below use for their
// expectations.
SystemTime At(long long secondsSinceEpoch) {
    return SystemTime(seconds(secondsSinceEpoch));
}

TEST(UtcTimeTest, WritesRfc3339InUtc) {
    EXPECT_EQ(Rfc3339Utc(At(0)), "1970-01-01T00:00:00Z");
    EXPECT_EQ(Rfc3339Utc(At(1797181509)), "2026-12-13T17:05:09Z");
}

struct TimeCase {
    const char* name;
    const char* text;
    // Empty when the text must be refused.
    std::optional<long long> expected;  // seconds since the epoch
};

class ParseTimeTest : public ::testing::TestWithParam<TimeCase> {};

TEST_P(ParseTimeTest, ReadsDaysAndRfc3339Times) {
    const auto parsed = ParseDayOrRfc3339(GetParam().text);
    // Presence is compared first, so the dereference below only runs when both sides hold a value.
    ASSERT_EQ(parsed.has_value(), GetParam().expected.has_value());
    if (parsed) {
        EXPECT_EQ(std::chrono::duration_cast<seconds>(parsed->time_since_epoch()).count(),
                  *GetParam().expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseTimeTest,
    ::testing::Values(TimeCase{"Day", "2026-12-13", 1797120000},
                      TimeCase{"Utc", "2026-12-13T17:05:09Z", 1797181509},
                      TimeCase{"Offset", "2026-12-13T18:05:09+01:00", 1797181509},
                      TimeCase{"NegativeOffset", "2026-12-13T12:05:09-05:00", 1797181509},
                      TimeCase{"Fraction", "2026-12-13T17:05:09.75Z", 1797181509},
                      TimeCase{"LeapDay", "2028-02-29", 1835395200},
                      TimeCase{"NoLeapDay", "2026-02-29", std::nullopt},
                      TimeCase{"MonthThirteen", "2026-13-01", std::nullopt},
                      TimeCase{"NoZone", "2026-12-13T17:05:09", std::nullopt},
                      TimeCase{"HourTwentyFour", "2026-12-13T24:00:00Z", std::nullopt},
                      TimeCase{"TrailingText", "2026-12-13T17:05:09Zjunk", std::nullopt},
                      TimeCase{"ShortYear", "26-12-13", std::nullopt},
                      TimeCase{"Empty", "", std::nullopt},
                      TimeCase{"Words", "yesterday", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ostrel
