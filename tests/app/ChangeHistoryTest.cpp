// The history of changes: appended by several programs at once without
// losing a line, never cut, read back past damaged lines, and filtered by
// appliance and date.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/ChangeHistory.h"
#include "config/TempFolder.h"

namespace ostrel::app {
namespace {

namespace fs = std::filesystem;

// Builds an entry with every field set, so a round trip checks each one; Reason is filled only for
// a failed outcome, and FileSha256 has 64 characters, the length of a SHA-256 digest in hex.
HistoryEntry Entry(const std::string& time, const std::string& appliance, const std::string& mac,
                   const std::string& outcome = "complete") {
    HistoryEntry entry;
    entry.Time = time;
    entry.Operator = "ann";
    entry.Host = "desk";
    entry.Appliance = appliance;
    entry.Mac = mac;
    entry.Serial = "17001";
    entry.Command = "upgrade";
    entry.File = "/fw/v5_2/app.bfu";
    entry.FileSha256 = std::string(64, 'a');
    entry.Key = "unsigned (override)";
    entry.VersionBefore = "V5.2.0.17";
    entry.VersionAfter = "V5.2.0.30";
    entry.Outcome = outcome;
    entry.Reason = outcome == "failed" ? "no answer after restart" : "";
    return entry;
}

class ChangeHistoryTest : public ::testing::Test {
  protected:
    // The state and ostrel folders do not exist before the first Append, so Append has to create
    // them.
    fs::path Path() const { return folder.Path() / "state" / "ostrel" / "history.jsonl"; }
    void Append(const HistoryEntry& entry) {
        std::string error;
        // A fresh ChangeHistory per call, so only the file links one append to the next.
        ASSERT_TRUE(ChangeHistory(Path()).Append(entry, error)) << error;
    }
    test::TempFolder folder;
};

TEST_F(ChangeHistoryTest, AnAppendedEntryReadsBackWholeInAnOwnerOnlyFile) {
    const HistoryEntry entry = Entry("2026-12-13T17:05:09Z", "192.168.1.50", "00-1B-7A-01-02-03");
    Append(entry);
    // The second entry has no MAC and a failed outcome, so an empty field and a reason must come
    // back too.
    Append(Entry("2026-12-13T17:06:00Z", "192.168.1.51", "", "failed"));

    const auto reading = ChangeHistory(Path()).Read();
    EXPECT_TRUE(reading.Error.empty());
    EXPECT_TRUE(reading.Warnings.empty());
    ASSERT_EQ(reading.Entries.size(), 2u);
    const HistoryEntry& back = reading.Entries[0];
    EXPECT_EQ(back.Time, entry.Time);
    EXPECT_EQ(back.Operator, "ann");
    EXPECT_EQ(back.Host, "desk");
    EXPECT_EQ(back.Appliance, "192.168.1.50");
    EXPECT_EQ(back.Mac, "00-1B-7A-01-02-03");
    EXPECT_EQ(back.Serial, "17001");
    EXPECT_EQ(back.Command, "upgrade");
    EXPECT_EQ(back.File, "/fw/v5_2/app.bfu");
    EXPECT_EQ(back.FileSha256, entry.FileSha256);
    EXPECT_EQ(back.Key, "unsigned (override)");
    EXPECT_EQ(back.VersionBefore, "V5.2.0.17");
    EXPECT_EQ(back.VersionAfter, "V5.2.0.30");
    EXPECT_EQ(reading.Entries[1].Outcome, "failed");
    EXPECT_EQ(reading.Entries[1].Reason, "no answer after restart");

    // The file must be readable and writable by its owner only (0600), and its folder open to its
    // owner only (0700).
    struct stat info {};
    ASSERT_EQ(::stat(Path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(Path().parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(ChangeHistoryTest, DamagedLinesArePassedOverAndNothingIsCut) {
    Append(Entry("2026-12-13T17:05:09Z", "192.168.1.50", ""));
    // A line cut short by a crash, then one that is not an entry.
    {
        std::ofstream out(Path(), std::ios::app | std::ios::binary);
        // The second write ends without a newline, so the next Append must start a line of its
        // own; otherwise its entry would join the broken line and be lost.
        out << "not json at all\n{\"time\":\"2026-12-13T17:0";
    }
    const auto before = fs::file_size(Path());
    Append(Entry("2026-12-13T18:00:00Z", "192.168.1.51", ""));
    // The append adds to the file and keeps what was already there.
    EXPECT_GT(fs::file_size(Path()), before);

    const auto reading = ChangeHistory(Path()).Read();
    ASSERT_EQ(reading.Entries.size(), 2u);
    EXPECT_EQ(reading.Entries[1].Appliance, "192.168.1.51");
    ASSERT_EQ(reading.Warnings.size(), 2u);
    EXPECT_EQ(reading.Warnings[0], "history.jsonl line 2 is damaged; passed over");
    EXPECT_EQ(reading.Warnings[1], "history.jsonl line 3 is damaged; passed over");
}

TEST_F(ChangeHistoryTest, AMissingHistoryIsEmptyAndAFolderInItsPlaceIsAnError) {
    // A history that does not exist yet reads as empty, with no error.
    EXPECT_TRUE(ChangeHistory(Path()).Read().Entries.empty());
    EXPECT_TRUE(ChangeHistory(Path()).Read().Error.empty());

    // A folder where the file should be makes both reading and appending fail, and the append's
    // error names the path.
    fs::create_directories(Path());
    EXPECT_FALSE(ChangeHistory(Path()).Read().Error.empty());
    std::string error;
    EXPECT_FALSE(ChangeHistory(Path()).Append(Entry("2026-12-13T17:05:09Z", "a", ""), error));
    EXPECT_NE(error.find(Path().string()), std::string::npos) << error;
}

TEST_F(ChangeHistoryTest, ProgramsAppendingAtOnceLoseNoLine) {
    constexpr int kWriters = 3;
    constexpr int kEntries = 150;
    std::vector<pid_t> children;
    for (int writer = 0; writer < kWriters; ++writer) {
        // Separate processes rather than threads, so nothing but the file keeps their appends
        // apart.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            bool ok = true;
            for (int i = 0; i < kEntries; ++i) {
                std::string error;
                HistoryEntry entry =
                    Entry("2026-12-13T17:05:09Z", "10.0.0." + std::to_string(writer), "");
                // Reasons grow from 100 to 1143 characters, so lines of many sizes are written,
                // some over a thousand characters.
                entry.Reason = std::string(static_cast<size_t>(100 + i * 7), 'x');
                ok = ChangeHistory(Path()).Append(entry, error) && ok;
            }
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child exits with 0 only when all 150 of its appends reported success.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const auto reading = ChangeHistory(Path()).Read();
    // 450 entries and no warnings mean no line was lost or mixed with another.
    EXPECT_TRUE(reading.Warnings.empty());
    EXPECT_EQ(reading.Entries.size(), static_cast<size_t>(kWriters * kEntries));
}

// One filter and the times of the entries it must keep, in their order.
struct FilterCase {
    const char* name;
    const char* appliance;
    const char* since;                  // empty: none
    std::vector<std::string> expected;  // the entries' times
};

class HistoryFilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(HistoryFilterTest, ChoosesTheEntriesAsked) {
    // Two entries sit one second apart across a midnight and two share a MAC; the last one's time
    // cannot be read.
    const std::vector<HistoryEntry> entries = {
        Entry("2026-12-12T23:59:59Z", "192.168.1.50", "00-1B-7A-01-02-03"),
        Entry("2026-12-13T00:00:00Z", "192.168.1.51", "00-1B-7A-01-02-04"),
        Entry("2026-12-13T17:05:09Z", "192.168.1.60", "00-1B-7A-01-02-03"),
        Entry("not a time", "192.168.1.50", ""),
    };
    const FilterCase& c = GetParam();
    HistoryFilter filter;
    filter.Appliance = c.appliance;
    // An empty since leaves Since unset.
    if (*c.since) {
        filter.Since = ParseDayOrRfc3339(c.since);
        ASSERT_TRUE(filter.Since);
    }
    std::vector<std::string> times;
    for (const auto& entry : FilterHistory(entries, filter))
        times.push_back(entry.Time);
    EXPECT_EQ(times, c.expected);
}

// Filtering by appliance keeps an entry whose time cannot be read, but any since drops it. A MAC
// matches with dashes or colons, in either case. A day starts at 00:00:00Z and includes that
// second. A time with an offset is compared in UTC and includes an entry at exactly that instant.
// Appliance and since combine.
INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryFilterTest,
    ::testing::Values(
        FilterCase{
            "Everything",
            "",
            "",
            {"2026-12-12T23:59:59Z", "2026-12-13T00:00:00Z", "2026-12-13T17:05:09Z", "not a time"}},
        FilterCase{"ByAddress", "192.168.1.50", "", {"2026-12-12T23:59:59Z", "not a time"}},
        FilterCase{"ByMacWithDashes",
                   "00-1B-7A-01-02-03",
                   "",
                   {"2026-12-12T23:59:59Z", "2026-12-13T17:05:09Z"}},
        FilterCase{"ByMacWithColonsInLowerCase", "00:1b:7a:01:02:04", "", {"2026-12-13T00:00:00Z"}},
        FilterCase{"SinceADay", "", "2026-12-13", {"2026-12-13T00:00:00Z", "2026-12-13T17:05:09Z"}},
        FilterCase{
            "SinceATimeWithAnOffset", "", "2026-12-13T18:05:09+01:00", {"2026-12-13T17:05:09Z"}},
        FilterCase{"ByMacAndDay", "00-1B-7A-01-02-03", "2026-12-13", {"2026-12-13T17:05:09Z"}},
        FilterCase{"UnknownAppliance", "10.9.9.9", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ostrel::app
