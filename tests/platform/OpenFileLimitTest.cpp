// Raising this process's limit of open files (a batch of many units side by
// side, the simulator's many appliances).
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <string>

#include "platform/OpenFileLimit.h"

namespace ostrel {
namespace {

// Sets the soft limit for the test and puts the one found back afterwards.
class OpenFileLimitTest : public ::testing::Test {
  protected:
    // The limits found at the start are kept, so TearDown can put them back whatever the test
    // changed.
    void SetUp() override { ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before_), 0); }
    void TearDown() override { ::setrlimit(RLIMIT_NOFILE, &before_); }
    // Changes only the soft limit and keeps the hard one, which any process may do while soft
    // stays at or below hard.
    bool SetSoft(rlim_t soft) {
        rlimit lowered = before_;
        lowered.rlim_cur = soft;
        return ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    // Reads the limit through the code under test rather than through getrlimit.
    uint64_t Soft() {
        OpenFileLimits limits;
        std::string error;
        EXPECT_TRUE(ReadOpenFileLimits(limits, error)) << error;
        return limits.Soft;
    }
    uint64_t Hard() {
        OpenFileLimits limits;
        std::string error;
        EXPECT_TRUE(ReadOpenFileLimits(limits, error)) << error;
        return limits.Hard;
    }

    rlimit before_{};
};

TEST_F(OpenFileLimitTest, TheSoftLimitIsRaisedToWhatIsWantedAndNeverLowered) {
    // The test needs room under the hard limit to raise the soft limit to 500.
    if (Hard() < 600) {
        GTEST_SKIP() << "the hard limit is below 600";
    }
    ASSERT_TRUE(SetSoft(100));
    std::string error;
    EXPECT_TRUE(RaiseOpenFileLimit(500, error)) << error;
    EXPECT_EQ(Soft(), 500u);
    // Asking for less than the current soft limit succeeds and leaves it at 500.
    EXPECT_TRUE(RaiseOpenFileLimit(200, error)) << error;
    EXPECT_EQ(Soft(), 500u);
}

TEST_F(OpenFileLimitTest, MoreThanTheHardLimitIsRefusedNamingBothNumbers) {
    const uint64_t hard = Hard();
    // With the hard limit at or next to the largest value there is no finite limit to exceed, and
    // hard + 1 could wrap.
    if (hard >= UINT64_MAX - 1) {
        GTEST_SKIP() << "no hard limit";
    }
    ASSERT_TRUE(SetSoft(64));
    std::string error;
    EXPECT_FALSE(RaiseOpenFileLimit(hard + 1, error));
    EXPECT_EQ(error, "needs " + std::to_string(hard + 1) +
                         " open files, and this system allows at most " + std::to_string(hard) +
                         " (ulimit -Hn)");
    // The refused request leaves the soft limit where it was set.
    EXPECT_EQ(Soft(), 64u);
}

}  // namespace
}  // namespace ostrel
