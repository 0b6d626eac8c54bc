// ostrel history: the changes on record, filtered by appliance and date.
#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "CliFixture.h"
#include "app/ChangeHistory.h"
#include "cli/ExitStatus.h"

namespace ostrel::clitest {
namespace {

using ::testing::HasSubstr;

class HistoryCommandTest : public CliTest {
  protected:
    void Record(const std::string& time, const std::string& appliance, const std::string& mac) {
        app::HistoryEntry entry = app::NewHistoryEntry("upgrade", appliance);
        entry.Time = time;
        entry.Mac = mac;
        entry.Outcome = "complete";
        entry.VersionBefore = "V5.2.0.17";
        entry.VersionAfter = "V5.2.0.30";
        std::string error;
        ASSERT_TRUE(
            app::ChangeHistory(folder / "state" / "ostrel" / "history.jsonl").Append(entry, error))
            << error;
    }
};

TEST_F(HistoryCommandTest, ListsTheEntriesOfOneApplianceFromADayOn) {
    Record("2026-12-12T10:00:00Z", "192.168.1.50", "00-1B-7A-01-02-03");
    Record("2026-12-13T10:00:00Z", "192.168.1.51", "00-1B-7A-01-02-04");
    Record("2026-12-13T11:00:00Z", "192.168.1.60", "00-1B-7A-01-02-03");

    // The MAC is given with colons and in lower case, yet matches entries stored with hyphens in
    // upper case.
    ASSERT_EQ(
        Run({"--json", "history", "--appliance", "00:1b:7a:01:02:03", "--since", "2026-12-13"}),
        cli::EXIT_DONE);
    const auto result = nlohmann::json::parse(LastLine());
    EXPECT_EQ(result["ok"], true);
    // Only the third entry passes: the first has the MAC but an earlier day, the second has the
    // day but another MAC. The match is by MAC alone, as its address differs from the first
    // entry's.
    ASSERT_EQ(result["entries"].size(), 1u);
    EXPECT_EQ(result["entries"][0]["appliance"], "192.168.1.60");
    EXPECT_EQ(result["entries"][0]["versionAfter"], "V5.2.0.30");

    // Filtering by address instead finds the one entry at that address, printed as one line.
    ASSERT_EQ(Run({"history", "--appliance", "192.168.1.51"}), cli::EXIT_DONE);
    EXPECT_EQ(OutLines().size(), 1u);
    EXPECT_THAT(Out(), HasSubstr("2026-12-13T10:00:00Z 192.168.1.51 (00-1B-7A-01-02-04) upgrade "
                                 "complete; V5.2.0.17 -> V5.2.0.30"));
}

TEST_F(HistoryCommandTest, NoHistoryIsAnEmptyListAndABadDateIsAUsageError) {
    // With no entries on record the list is empty and the command still succeeds.
    ASSERT_EQ(Run({"--json", "history"}), cli::EXIT_DONE);
    EXPECT_TRUE(nlohmann::json::parse(LastLine())["entries"].empty());

    // Text that is not a day is refused as a usage error before anything is sent.
    EXPECT_EQ(Run({"history", "--since", "last week"}), cli::EXIT_USAGE);
    EXPECT_THAT(Err(), HasSubstr("--since needs a day"));
    EXPECT_TRUE(Sent().empty());
}

}  // namespace
}  // namespace ostrel::clitest
